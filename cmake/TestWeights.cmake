# kv_weigh_tests(): the calling folder's tests that keep a core busy take two of ctest's job slots;
# those labelled slow, which mostly wait out real time-outs, take one. make check gives ctest twice
# as many slots as cores: the waits overlap while the busy tests still get a core each.
function(kv_weigh_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    if(NOT "slow" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES PROCESSORS 2)
    endif()
  endforeach()
endfunction()
