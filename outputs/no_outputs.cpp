// no_outputs.cpp -- the files a run leaves where this build writes none: in a web page, whose parameters name
// no screenshot and no recording. Asked for one, the answer is a refusal before the run starts.
#include <cstdint>
#include <string>

#include "outputs.h"

namespace {
std::string refusal() { return "this build writes no screenshots or recordings"; }
}  // namespace

std::string write_screenshot(const std::string&) { return refusal(); }
std::string check_screenshot_path(const std::string&) { return refusal(); }
std::string check_record_path(const std::string&) { return refusal(); }
std::string start_recording(const std::string&, int) { return refusal(); }
bool recording() { return false; }
uint64_t record_frame(uint64_t) { return UINT64_MAX; }
std::string finish_recording(uint64_t) { return ""; }
void abandon_recording() {}
std::string recording_stop_reason() { return ""; }
void abandon_all_outputs() {}
bool output_is_standard_output(const std::string&) { return false; }
bool outputs_are_one_file(const std::string& a, const std::string& b) { return a == b; }
