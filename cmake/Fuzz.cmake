# kv_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target with its seed corpus in fuzz/corpus/<name>.
# In the fuzz build (clang) it is a real fuzzer; in every other build the same entry point is linked
# with a small driver that replays the corpus, and CTest runs that replay.
set(KV_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)
if(KV_FUZZ)
  # KV_FUZZ_BUILD marks the few bounds that the fuzz build sets lower (fixed poll counts).
  add_compile_definitions(KV_FUZZ_BUILD)
  # A report of undefined behaviour ends the input as a crash does (a crash-* file, a failed session),
  # as in the check build: a recovered report would print one line and let the session go on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
function(kv_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  if(KV_FUZZ)
    add_executable(${target} ${F_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    add_executable(${target} ${F_SOURCES})
    target_link_libraries(${target} PRIVATE kv_fuzz_replay)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE kv_warnings ${F_LIBS})
  if(KV_FUZZ)
    add_test(NAME fuzz_replay.${name} COMMAND ${target} -runs=0 ${KV_FUZZ_DIR}/corpus/${name})
  else()
    add_test(NAME fuzz_replay.${name} COMMAND ${target} ${KV_FUZZ_DIR}/corpus/${name})
  endif()
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
endfunction()
