// screenshot.h -- the picture as an indexed-colour PNG: each pixel its attribute, palette entries 0-15
// the colour registers. Written by the rules of output_file.h.
#pragma once
#include <string>
#include <vector>

// Empty on success, otherwise the reason.
std::string write_screenshot(const std::string& path);
// Checks before a run that the file can be written; empty when it can, otherwise the reason.
std::string check_screenshot_path(const std::string& path);
// A picture that replaces nothing: under the first of the names (in the folder) not yet taken. Empty on
// success, placed naming it; otherwise the reason, naming the file or the folder.
std::string write_new_screenshot(const std::string& folder, const std::vector<std::string>& names,
                                 std::string& placed);
