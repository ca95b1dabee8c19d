// screenshot.h -- the picture as an indexed-colour PNG: each pixel its attribute, palette entries 0-15
// the colour registers. Written to a temporary file beside the target and renamed into place.
#pragma once
#include <string>

// Empty on success, otherwise a message naming the file.
std::string write_screenshot(const std::string& path);
// Checks before a run that the folder takes a file there; empty when it does.
std::string check_screenshot_path(const std::string& path);
