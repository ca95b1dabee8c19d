// no_files.cpp -- the files a run leaves, on Windows: none yet. The PNG and GIF writers are built on
// libpng, giflib and POSIX files, which this cross build does not have; --screenshot and --record are
// refused before the run starts, with the reason, rather than giving a file that is not the same.
#include <cstdint>
#include <string>

#include "output_file.h"
#include "record.h"
#include "screenshot.h"

namespace {
std::string refusal() { return "the Windows programs write no screenshots or recordings yet"; }
}  // namespace

std::string write_screenshot(const std::string&) { return refusal(); }
std::string check_screenshot_path(const std::string&) { return refusal(); }
std::string check_record_path(const std::string&) { return refusal(); }
std::string start_recording(const std::string&, int) { return refusal(); }
bool recording() { return false; }
uint64_t record_frame(uint64_t, bool) { return UINT64_MAX; }
std::string finish_recording(uint64_t) { return ""; }
void abandon_recording() {}
void abandon_all_outputs() {}
bool output_is_standard_output(const std::string&) { return false; }
