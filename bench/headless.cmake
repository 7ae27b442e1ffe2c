add_executable(run_bench ${CMAKE_CURRENT_SOURCE_DIR}/RunBench.cpp)
target_link_libraries(run_bench PRIVATE sorvanel_headless benchmark::benchmark)
target_compile_options(run_bench PRIVATE ${SORVANEL_WARNINGS})
