# long_runs.cmake -- registers the short version of scripts/long-runs: headless runs under the sanitizers
# over two seeds, and each program twenty seconds in a window with its memory watched.
add_test(NAME long_runs_short COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/long-runs --short --build ${CMAKE_BINARY_DIR})
set_tests_properties(long_runs_short PROPERTIES TIMEOUT 170)
