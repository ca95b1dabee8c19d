// no_outputs.cpp -- the files a run leaves, in a web page: none. The page's parameters name no screenshot and
// no recording, so the core never asks for them; should it, the answer is a refusal, never a file.
#include <cstdint>
#include <string>

#include "outputs.h"

namespace {
std::string refusal(const std::string& path) { return path + ": a web page writes no files"; }
}  // namespace

std::string write_screenshot(const std::string& path) { return refusal(path); }
std::string check_screenshot_path(const std::string& path) { return refusal(path); }
std::string check_record_path(const std::string& path) { return refusal(path); }
std::string start_recording(const std::string& path, int) { return refusal(path); }
bool recording() { return false; }
uint64_t record_frame(uint64_t) { return UINT64_MAX; }
std::string finish_recording(uint64_t) { return ""; }
void abandon_recording() {}
std::string recording_stop_reason() { return ""; }
void abandon_all_outputs() {}
bool output_is_standard_output(const std::string&) { return false; }
bool outputs_are_one_file(const std::string& a, const std::string& b) { return a == b; }
