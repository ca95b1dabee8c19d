// save_picture.h -- the screenshot key: the picture as the indexed PNG of --screenshot, in the user's
// pictures folder, under a dated name that never replaces an older picture. Used by window.cpp.
#pragma once
#include <string>

// Writes the picture now as "<program>-YYYYMMDD-HHMMSS.png" (with "-2", "-3"... when that name is
// taken) in the pictures folder (`xdg-user-dir PICTURES` when it names a folder, else ~/Pictures when
// there is one, else the current folder), found at the first save. Empty on success with *saved the
// path written; otherwise what went wrong.
std::string save_picture(const std::string& program, std::string* saved);
// What the title bar says of a saved picture: its name and the folder it went to, absolute, the home
// folder as "~" ("saved kestiran-20261224-101500.png in ~/Pictures").
std::string saved_picture_note(const std::string& path);
