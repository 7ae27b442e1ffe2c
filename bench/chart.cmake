# The chart's repaint cost, offscreen.
add_executable(chart_bench ${CMAKE_CURRENT_LIST_DIR}/ChartBench.cpp)
target_link_libraries(chart_bench PRIVATE sorvanel_chart benchmark::benchmark)
target_compile_options(chart_bench PRIVATE ${SORVANEL_WARNINGS})
