# The window's tick rate against a bare timer of the same interval. A plain
# program: the figure is a rate over a whole run, not a timed loop.
add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/WindowBench.cpp)
target_link_libraries(window_bench PRIVATE sorvanel_app)
target_compile_options(window_bench PRIVATE ${SORVANEL_WARNINGS})
