# wine_tests.cmake -- the Windows programs under wine (tests/windows/test_wine.cpp), run from the Linux
# build against the Windows build that scripts/build-windows made. Included by tests/CMakeLists.txt; not
# in the sanitizer build, whose sanitizers would watch only the test, not the Windows programs.
if(VELORIUM_SANITIZE)
  return()
endif()
set(VELORIUM_WINDOWS_BUILD ${PROJECT_SOURCE_DIR}/build-windows/windows CACHE PATH
    "The Windows build (scripts/build-windows) whose programs the wine tests run")
set(velorium_wine_folder ${CMAKE_CURRENT_BINARY_DIR}/wine)

add_executable(test_wine ${CMAKE_CURRENT_SOURCE_DIR}/windows/test_wine.cpp support.cpp x_session.cpp)
velorium_link(test_wine velorium_headless chase_logic growth_logic GTest::gtest_main OpenSSL::Crypto util)
target_include_directories(test_wine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_wine PRIVATE
  KESTIRAN_PATH="$<TARGET_FILE:kestiran>"
  DORVAK_PATH="$<TARGET_FILE:dorvak>"
  WINDOWS_BUILD="${VELORIUM_WINDOWS_BUILD}"
  WINE_FOLDER="${velorium_wine_folder}")
add_dependencies(test_wine kestiran dorvak)

# One X server and one prefix for the whole run: made before the first wine test, removed after the
# last. The tests share the screen, the pointer and the user's registry: one at a time.
add_test(NAME wine_prefix_make
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh make ${velorium_wine_folder} ${VELORIUM_WINDOWS_BUILD})
set_tests_properties(wine_prefix_make PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
add_test(NAME wine_prefix_remove COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh remove ${velorium_wine_folder})
set_tests_properties(wine_prefix_remove PROPERTIES FIXTURES_CLEANUP wine_prefix)
gtest_discover_tests(test_wine DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine_prefix
                     RESOURCE_LOCK wine_session)
