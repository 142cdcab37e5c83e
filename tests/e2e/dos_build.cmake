# The end-to-end cases run against both builds: as they are for zelkov-sim
# itself, and again, named dos.* and labelled "dos", for ZELKOV.COM run by
# zelkov-sim --exe.  ctest -L dos runs the DOS build's alone, -LE dos the rest.
if(TARGET zelkov_x86)
  gtest_discover_tests(e2e_tests TEST_PREFIX "dos." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 LABELS dos
                                  SKIP_REGULAR_EXPRESSION "is not built \\(the default build makes it"
                                  ENVIRONMENT
                                  "ZELKOV_E2E_EXE=${ZELKOV_DOS_COM}")
else()
  add_test(NAME dos.e2e_skipped
           COMMAND sh -c "echo 'DOS build e2e tests skipped: zelkov-sim has no x86 CPU (libunicorn-dev)'; exit 77")
  set_tests_properties(dos.e2e_skipped PROPERTIES SKIP_RETURN_CODE 77 LABELS dos)
endif()
if(TARGET zelkov_com)
  add_dependencies(e2e_tests zelkov_com)
endif()
