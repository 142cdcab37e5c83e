# zelkov_exe_bench: ZELKOV.COM under zelkov-sim --exe beside the hosted build.
if(TARGET zelkov_x86)
  add_executable(zelkov_exe_bench exe_bench.cpp ${PROJECT_SOURCE_DIR}/tests/e2e/sim_run.cpp)
  target_compile_options(zelkov_exe_bench PRIVATE ${ZELKOV_WARNINGS})
  target_include_directories(zelkov_exe_bench PRIVATE ${PROJECT_SOURCE_DIR}
                                                      ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(zelkov_exe_bench PRIVATE ZELKOV_SIM_PATH="$<TARGET_FILE:zelkov-sim>"
                                                      ZELKOV_DOS_COM="${ZELKOV_DOS_COM}")
  target_link_libraries(zelkov_exe_bench PRIVATE zelkov_sim GTest::gtest benchmark::benchmark
                                                 benchmark::benchmark_main)
  add_dependencies(zelkov_exe_bench zelkov-sim)
endif()
