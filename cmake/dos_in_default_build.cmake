# The default build also builds ZELKOV.COM, in a DOS tree of its own inside
# this one (dos/), so that CI links the DOS binary and runs its DOSBox tests.
# ZELKOV_DOS_COM names the program for the tests, the benchmarks and the
# install.  OFF builds as a machine without g++-multilib would.
option(ZELKOV_DOS_BUILD "Build ZELKOV.COM too where g++ can target 16-bit real mode" ON)
set(dos_status 1)
if(ZELKOV_DOS_BUILD)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/cmake/can_target_dos.sh RESULT_VARIABLE dos_status)
endif()
set(ZELKOV_DOS_TREE ${CMAKE_BINARY_DIR}/dos)
set(ZELKOV_DOS_COM ${ZELKOV_DOS_TREE}/ZELKOV.COM)
if(dos_status EQUAL 0)
  add_custom_target(zelkov_com ALL
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/build_dos.sh ${PROJECT_SOURCE_DIR} ${ZELKOV_DOS_TREE}
    BYPRODUCTS ${ZELKOV_DOS_COM}
    COMMENT "ZELKOV.COM in ${ZELKOV_DOS_TREE}"
    VERBATIM)
elseif(NOT ZELKOV_DOS_BUILD)
  message(STATUS "ZELKOV_DOS_BUILD is OFF: ZELKOV.COM is not built and its tests are skipped")
else()
  message(STATUS "g++ cannot target -m16 here (install g++-multilib): "
                 "ZELKOV.COM is not built and its tests are skipped")
endif()
