# The default build also builds ZELKOV.COM, in the dos preset's own tree
# (build-dos), so that CI links the DOS binary and runs its DOSBox tests.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/cmake/can_target_dos.sh RESULT_VARIABLE dos_status)
if(dos_status EQUAL 0)
  add_custom_target(zelkov_com ALL
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/build_dos.sh ${PROJECT_SOURCE_DIR}
    BYPRODUCTS ${PROJECT_SOURCE_DIR}/build-dos/ZELKOV.COM
    COMMENT "ZELKOV.COM in build-dos"
    VERBATIM)
else()
  message(STATUS "g++ cannot target -m16 here (install g++-multilib): "
                 "ZELKOV.COM is not built and its tests are skipped")
endif()
