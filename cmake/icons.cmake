# icons.cmake -- each program's icons, made at build time from its own picture: the program's headless
# mode (the same main, linked with the headless front end) runs to a fixed moment and writes its PNG;
# tools/make_icons shrinks that to hicolor's 48, 128 and 256 pixel icons and to the window's own icon,
# a source file compiled into the program. Included by the top CMakeLists.txt after the programs.
find_package(PNG REQUIRED)

add_executable(make_icons ${PROJECT_SOURCE_DIR}/tools/make_icons.cpp ${PROJECT_SOURCE_DIR}/common/present.cpp)
target_include_directories(make_icons PRIVATE ${PROJECT_SOURCE_DIR}/common ${PROJECT_SOURCE_DIR}/frontends/desktop)
target_link_libraries(make_icons PRIVATE PNG::PNG)

set(velorium_icon_dir ${PROJECT_BINARY_DIR}/icons)
set(velorium_icon_sizes 48 128 256)

# program, logic, the run that gives its picture (the README's pictures: a line run, a finished growth)
foreach(velorium_icon_case "kestiran;chase;--seed;3;--frames;7539" "dorvak;growth;--seed;1;--steps;122137")
  list(GET velorium_icon_case 0 program)
  list(GET velorium_icon_case 1 logic)
  list(SUBLIST velorium_icon_case 2 -1 run)
  add_executable(${program}_picture ${logic}/main.cpp)
  velorium_link(${program}_picture velorium_headless ${logic}_logic)
  set(picture ${velorium_icon_dir}/${program}-picture.png)
  set(outputs ${velorium_icon_dir}/${program}_icon.cpp)
  foreach(size ${velorium_icon_sizes})
    list(APPEND outputs ${velorium_icon_dir}/${size}x${size}/apps/${program}.png)
    file(MAKE_DIRECTORY ${velorium_icon_dir}/${size}x${size}/apps)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${program}_picture --headless ${run} --screenshot ${picture}
    COMMAND make_icons ${picture} ${velorium_icon_dir} ${program}
    DEPENDS ${program}_picture make_icons
    COMMENT "Making ${program}'s icons from its own picture"
    VERBATIM)
  # The window's icon: in the window program, the one that opens the window.
  target_sources(${program}-window PRIVATE ${velorium_icon_dir}/${program}_icon.cpp)
  target_include_directories(${program}-window PRIVATE ${PROJECT_SOURCE_DIR}/frontends/desktop)
endforeach()
