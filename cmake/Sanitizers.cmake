set(KV_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
set(KV_SANITIZER_COMPILE_FLAGS ${KV_SANITIZER_LINK_FLAGS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
if(KV_SANITIZE)
  add_compile_options(${KV_SANITIZER_COMPILE_FLAGS})
  add_link_options(${KV_SANITIZER_LINK_FLAGS})
endif()

# kv_test_equipment(): the code of the calling folder (and the folders it adds) is test equipment, not
# product: the controller model and the stand-ins. In the sanitizer build it is compiled optimised and
# without the sanitizers, so that a tool test spends its time in the sanitized program under test
# rather than in the model; a sanitized program may load or link it. A program made of it alone runs
# without the sanitizers' run-time; one that also links sanitized code calls kv_link_sanitizers.
macro(kv_test_equipment)
  if(KV_SANITIZE)
    get_property(kv_options DIRECTORY PROPERTY COMPILE_OPTIONS)
    list(REMOVE_ITEM kv_options ${KV_SANITIZER_COMPILE_FLAGS})
    set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${kv_options} -O2)
    get_property(kv_options DIRECTORY PROPERTY LINK_OPTIONS)
    list(REMOVE_ITEM kv_options ${KV_SANITIZER_LINK_FLAGS})
    set_property(DIRECTORY PROPERTY LINK_OPTIONS ${kv_options})
    set(KV_TEST_EQUIPMENT ON)
  endif()
endmacro()

# kv_link_sanitizers(target): a program of test equipment that links sanitized libraries as well.
function(kv_link_sanitizers target)
  if(KV_SANITIZE)
    target_link_options(${target} PRIVATE ${KV_SANITIZER_LINK_FLAGS})
  endif()
endfunction()
