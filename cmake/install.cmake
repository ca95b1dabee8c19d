# install.cmake -- installs kestiran and dorvak the way Debian installs XScreenSaver's display modes:
# the programs in bindir (CMakeLists.txt), their window programs in libexecdir/velorium (a program's own,
# which it becomes when a run needs a window; nobody runs them by name), links to the programs where
# XScreenSaver runs its hacks from (libexecdir/xscreensaver), the settings dialogs, the manual pages and
# the menu entries.
# Included by the top CMakeLists.txt after GNUInstallDirs; it installs the programs themselves too, after
# noting the folders the install will make and making them with a system's modes. Its last rules (the
# lists of what was installed, and the script that removes it) must stay last.
#
# Components: everything a system needs is "velorium" (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME), which the
# Debian package holds (cmake/package.cmake); "uninstall" is for an install by hand, which no package
# manager keeps track of.

# A manifest left in the build folder by an install as another user (`sudo cmake --install`) would make
# CMake's own write of it at the end fail. Removed first, it is written anew by whoever installs now (the
# folder is the builder's: the file can go whoever owns it).
install(CODE "set(velorium_build_dir \"${CMAKE_BINARY_DIR}\")")
install(CODE [[
  if(CMAKE_INSTALL_COMPONENT)
    file(REMOVE "${velorium_build_dir}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
  else()
    file(REMOVE "${velorium_build_dir}/install_manifest.txt")
  endif()
]])

# The folders this install makes, noted before anything is put in place: each destination folder below,
# and each of its parents up to the prefix, that is not there yet. The uninstall script takes them away
# again once it has emptied them; folders that were there before are left. A later install over this one
# keeps the earlier list's folders (they are still ours).
set(velorium_destinations ${CMAKE_INSTALL_BINDIR} ${VELORIUM_PRIVATE_DIR} ${VELORIUM_HACK_DIR}
    ${CMAKE_INSTALL_DATADIR}/xscreensaver/config ${CMAKE_INSTALL_MANDIR}/man6 ${CMAKE_INSTALL_DATADIR}/applications
    ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DATADIR}/velorium)
foreach(size ${velorium_icon_sizes})
  list(APPEND velorium_destinations ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(CODE "set(velorium_destinations \"${velorium_destinations}\")
set(velorium_folder_list \"${CMAKE_INSTALL_DATADIR}/velorium/installed-folders\")" COMPONENT uninstall)
install(CODE [[
  if(NOT IS_ABSOLUTE "${velorium_folder_list}")
    set(velorium_folder_list "${CMAKE_INSTALL_PREFIX}/${velorium_folder_list}")
  endif()
  set(velorium_made_folders "")
  if(EXISTS "$ENV{DESTDIR}${velorium_folder_list}")
    file(STRINGS "$ENV{DESTDIR}${velorium_folder_list}" velorium_made_folders)
  endif()
  get_filename_component(velorium_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  foreach(velorium_folder IN LISTS velorium_destinations)
    if(NOT IS_ABSOLUTE "${velorium_folder}")
      set(velorium_folder "${velorium_prefix}/${velorium_folder}")
    endif()
    get_filename_component(velorium_folder "${velorium_folder}" ABSOLUTE)
    while(NOT EXISTS "$ENV{DESTDIR}${velorium_folder}" AND velorium_folder MATCHES "^${velorium_prefix}/")
      list(APPEND velorium_made_folders "${velorium_folder}")
      get_filename_component(velorium_folder "${velorium_folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES velorium_made_folders)
]] COMPONENT uninstall)

# Folders as a system's are (drwxr-xr-x), whatever the umask of whoever installs: install() makes the
# folders it lacks under the umask (077 would give drwx------). So each folder the install will need
# that is not there yet is made first here, one level at a time, and given its mode; folders that exist
# are left as they are. Files get their modes from install() itself.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(CODE "set(velorium_install_folders \"${velorium_destinations}\")")   # the destinations above
install(CODE [[
  foreach(velorium_folder ${velorium_install_folders})
    if(NOT IS_ABSOLUTE "${velorium_folder}")
      set(velorium_folder "${CMAKE_INSTALL_PREFIX}/${velorium_folder}")
    endif()
    string(REGEX REPLACE "^/+" "" velorium_folder "${velorium_folder}")
    string(REPLACE "/" ";" velorium_parts "${velorium_folder}")
    set(velorium_path "$ENV{DESTDIR}")
    foreach(velorium_part ${velorium_parts})
      set(velorium_path "${velorium_path}/${velorium_part}")
      if(NOT EXISTS "${velorium_path}")
        file(MAKE_DIRECTORY "${velorium_path}")
        file(CHMOD "${velorium_path}" DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
      endif()
    endforeach()
  endforeach()
]])

set(velorium_hacks kestiran dorvak)
get_filename_component(velorium_data_dir ${CMAKE_CURRENT_LIST_DIR}/../data ABSOLUTE)


install(TARGETS ${velorium_hacks} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(hack ${velorium_hacks})
  install(TARGETS ${hack}-window RUNTIME DESTINATION ${VELORIUM_PRIVATE_DIR})
endforeach()

foreach(hack ${velorium_hacks})
  install(FILES ${velorium_data_dir}/${hack}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
  # Compressed, as Debian installs manual pages (man reads them so everywhere): gzip -9n, the same
  # bytes every time.
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${hack}.6.gz
    COMMAND gzip -9nc ${velorium_data_dir}/${hack}.6 > ${CMAKE_CURRENT_BINARY_DIR}/${hack}.6.gz
    DEPENDS ${velorium_data_dir}/${hack}.6)
  add_custom_target(${hack}_manual ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${hack}.6.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${hack}.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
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
set(velorium_hackdir \"${VELORIUM_HACK_DIR}\")")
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

# Debian's documentation files: the copyright (GPL-2+, like the Unifont glyphs the programs hold) and the
# changelog, compressed as Debian wants it (gzip -9n: the same bytes every time).
install(FILES ${velorium_data_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(velorium_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${velorium_changelog}
  COMMAND gzip -9nc ${velorium_data_dir}/changelog > ${velorium_changelog}
  DEPENDS ${velorium_data_dir}/changelog)
add_custom_target(velorium_changelog ALL DEPENDS ${velorium_changelog})
install(FILES ${velorium_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Last: the list of every file this install put in place, and beside it the script that removes them,
# for either prefix (`sh PREFIX/share/velorium/uninstall`). Not in the Debian package, whose files dpkg
# removes.
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/uninstall.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/velorium
        RENAME uninstall COMPONENT uninstall)
install(CODE "set(velorium_list_dir \"${CMAKE_INSTALL_DATADIR}/velorium\")" COMPONENT uninstall)
install(CODE [[
  if(NOT IS_ABSOLUTE "${velorium_list_dir}")
    set(velorium_list_dir "${CMAKE_INSTALL_PREFIX}/${velorium_list_dir}")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${velorium_list_dir}/installed-files" "${velorium_folder_list}")
  list(REMOVE_DUPLICATES CMAKE_INSTALL_MANIFEST_FILES)
  string(REPLACE ";" "\n" velorium_installed "${CMAKE_INSTALL_MANIFEST_FILES}")
  message(STATUS "Installing: $ENV{DESTDIR}${velorium_list_dir}/installed-files")
  file(WRITE "$ENV{DESTDIR}${velorium_list_dir}/installed-files" "${velorium_installed}\n")
  file(CHMOD "$ENV{DESTDIR}${velorium_list_dir}/installed-files" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Deepest first: a folder is empty once the folders in it have gone.
  list(SORT velorium_made_folders ORDER DESCENDING)
  string(REPLACE ";" "\n" velorium_folders "${velorium_made_folders}")
  message(STATUS "Installing: $ENV{DESTDIR}${velorium_folder_list}")
  file(WRITE "$ENV{DESTDIR}${velorium_folder_list}" "${velorium_folders}\n")
  file(CHMOD "$ENV{DESTDIR}${velorium_folder_list}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]] COMPONENT uninstall)
