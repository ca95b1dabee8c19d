# install_test.cmake -- registers test_install.sh, which installs the build into a scratch DESTDIR and
# checks the layout Debian's XScreenSaver, man and the desktop menus expect.
add_test(NAME install_layout COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/test_install.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(install_layout PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 ENVIRONMENT "CMAKE=${CMAKE_COMMAND};CPACK=${CMAKE_CPACK_COMMAND}")
add_test(NAME install_dependencies_through_sudo
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/test_install_dependencies.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(install_dependencies_through_sudo PROPERTIES TIMEOUT 60)
