add_executable(model_bench ${CMAKE_CURRENT_SOURCE_DIR}/ModelBench.cpp)
target_link_libraries(model_bench PRIVATE sorvanel_model benchmark::benchmark)
target_compile_options(model_bench PRIVATE ${SORVANEL_WARNINGS})
