# install.cmake -- installs kestiran and dorvak the way Debian installs XScreenSaver's display modes:
# the programs in bindir (CMakeLists.txt), links to them where XScreenSaver runs its hacks from
# (libexecdir/xscreensaver), the settings dialogs, the manual pages and the menu entries.
# Included by the top CMakeLists.txt after GNUInstallDirs and the install(TARGETS ...) of the programs.

set(velorium_hacks kestiran dorvak)
get_filename_component(velorium_data_dir ${CMAKE_CURRENT_LIST_DIR}/../data ABSOLUTE)

foreach(hack ${velorium_hacks})
  install(FILES ${velorium_data_dir}/${hack}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
  install(FILES ${velorium_data_dir}/${hack}.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
  install(FILES ${velorium_data_dir}/${hack}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The icons the menu entries name, made from each program's picture (cmake/icons.cmake).
  foreach(size ${velorium_icon_sizes})
    install(FILES ${velorium_icon_dir}/${size}x${size}/apps/${hack}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()

# The hack directory holds relative symbolic links to the programs in bindir, so there is one copy of
# each program and the links stay right wherever the tree is unpacked (a package built with DESTDIR, a
# moved prefix). The paths are worked out when installing, not when configuring, because
# `cmake --install --prefix` changes the prefix then. Where the file system refuses a symbolic link,
# the program is copied instead.
install(CODE "set(velorium_hacks \"${velorium_hacks}\")
set(velorium_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(velorium_hackdir \"${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver\")")
install(CODE [[
  foreach(velorium_dir velorium_bindir velorium_hackdir)
    if(NOT IS_ABSOLUTE "${${velorium_dir}}")
      set(${velorium_dir} "${CMAKE_INSTALL_PREFIX}/${${velorium_dir}}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${velorium_hackdir}")
  foreach(velorium_hack ${velorium_hacks})
    file(RELATIVE_PATH velorium_target "${velorium_hackdir}" "${velorium_bindir}/${velorium_hack}")
    set(velorium_link "$ENV{DESTDIR}${velorium_hackdir}/${velorium_hack}")
    message(STATUS "Installing: ${velorium_link} -> ${velorium_target}")
    file(CREATE_LINK "${velorium_target}" "${velorium_link}" RESULT velorium_result SYMBOLIC)
    if(NOT velorium_result EQUAL 0)
      message(STATUS "No symbolic link (${velorium_result}): copying ${velorium_hack} instead")
      file(COPY "$ENV{DESTDIR}${velorium_bindir}/${velorium_hack}" DESTINATION "$ENV{DESTDIR}${velorium_hackdir}")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${velorium_hackdir}/${velorium_hack}")
  endforeach()
]])
