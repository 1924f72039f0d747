include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-gnu-unique KV_HAVE_NO_GNU_UNIQUE)

# kv_plugin(target FILE_NAME <file without .so> [OUTPUT_DIR dir] SOURCES ... [LIBS ...])
# A plug-in is a shared object named exactly as its device family requires ("brisklinkPCI.so", no "lib"),
# with hidden visibility and explicit exports, every symbol resolved at link time and its own functions
# bound inside it, and no GNU-unique symbols so that dlclose really unloads it.
function(kv_plugin target)
  cmake_parse_arguments(P "" "FILE_NAME;OUTPUT_DIR" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${P_FILE_NAME} SUFFIX ".so"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(P_OUTPUT_DIR)
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/plugins/common/include)
  target_compile_definitions(${target} PRIVATE ${P_DEFINES})
  target_link_libraries(${target} PRIVATE kv_warnings ${P_LIBS})
  target_link_options(${target} PRIVATE -Wl,-z,defs -Wl,-Bsymbolic-functions)
  if(KV_HAVE_NO_GNU_UNIQUE)
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()

include(GNUInstallDirs)
# Where `cmake --install` puts the plug-ins; the programs search it after their own folder.
set(KV_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/kvc601)

# kv_program(target [NO_INSTALL]): programs carry their own folder, then the installed plug-in folder, as
# run-time search path, so a plug-in lying beside them (in the build tree, or on a bench) is found.
# Programs of sim/ and the tests pass NO_INSTALL: an installation holds only the product.
function(kv_program target)
  cmake_parse_arguments(P "NO_INSTALL" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN:\$ORIGIN/../${KV_INSTALL_PLUGINDIR}"
    BUILD_WITH_INSTALL_RPATH ON)
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  # AddressSanitizer's XDR interceptors look up libtirpc's functions once, when the program starts: a
  # program that meets libtirpc only through a plug-in it loads later (brisklinkBB) brings it in from
  # the start, or those interceptors call through a null pointer. Test equipment runs without them
  # (and loading libtirpc costs each start more than the rest of kvsim's work).
  if(KV_SANITIZE AND KV_TIRPC_LIB AND NOT KV_TEST_EQUIPMENT)
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" ${KV_TIRPC_LIB} "-Wl,--pop-state")
  endif()
  if(NOT P_NO_INSTALL)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY KV_PRODUCT_TARGETS ${target})
  endif()
endfunction()

# kv_install_plugin(target): a real plug-in of the product, installed for the programs to find.
function(kv_install_plugin target)
  install(TARGETS ${target} LIBRARY DESTINATION ${KV_INSTALL_PLUGINDIR})
  set_property(GLOBAL APPEND PROPERTY KV_PRODUCT_TARGETS ${target})
endfunction()
