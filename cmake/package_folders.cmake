# package_folders.cmake -- run by CPack after the install into its staging folder, before the package is
# made: every folder there, the root too, gets a system's mode (drwxr-xr-x), whatever the umask was.
file(GLOB_RECURSE velorium_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(velorium_entry "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${velorium_staged})
  if(IS_DIRECTORY "${velorium_entry}" AND NOT IS_SYMLINK "${velorium_entry}")
    file(CHMOD "${velorium_entry}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
