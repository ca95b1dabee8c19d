# screensaver_test.cmake -- the helper that stands in for XScreenSaver's window in test_screensaver.
find_package(X11 REQUIRED)
add_executable(make_window ${CMAKE_CURRENT_SOURCE_DIR}/make_window.cpp)
target_link_libraries(make_window PRIVATE X11::X11)
target_compile_definitions(test_screensaver PRIVATE MAKE_WINDOW_PATH="$<TARGET_FILE:make_window>")
add_dependencies(test_screensaver make_window)
