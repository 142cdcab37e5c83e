# The default build also builds ZELKOV.COM, in the dos preset's own tree
# (build-dos), so that CI links the DOS binary and runs its DOSBox tests.
# OFF builds as a machine without g++-multilib would.
option(ZELKOV_DOS_BUILD "Build ZELKOV.COM too where g++ can target 16-bit real mode" ON)
set(dos_status 1)
if(ZELKOV_DOS_BUILD)
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/cmake/can_target_dos.sh RESULT_VARIABLE dos_status)
endif()
if(dos_status EQUAL 0)
  add_custom_target(zelkov_com ALL
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/build_dos.sh ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${PROJECT_SOURCE_DIR}/build-dos/ZELKOV.COM
    COMMENT "ZELKOV.COM in build-dos"
    VERBATIM)
elseif(NOT ZELKOV_DOS_BUILD)
  message(STATUS "ZELKOV_DOS_BUILD is OFF: ZELKOV.COM is not built and its tests are skipped")
else()
  message(STATUS "g++ cannot target -m16 here (install g++-multilib): "
                 "ZELKOV.COM is not built and its tests are skipped")
endif()
