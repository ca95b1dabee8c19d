// outputs.h -- the core's second seam: the files a run leaves, the PNG screenshot and the animated GIF
// recording, which the platform asks for whatever the front end. Defined by outputs/ (by the file rules of
// outputs/output_file.h, on Linux and on Windows); outputs/no_outputs.cpp is its twin where no file is
// written (a web page).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The screenshot: the picture as an indexed-colour PNG, each pixel its attribute, palette entries 0-15
// the colour registers. Empty on success, otherwise the reason.
std::string write_screenshot(const std::string& path);
// Checks before a run that the file can be written; empty when it can, otherwise the reason.
std::string check_screenshot_path(const std::string& path);
// A picture that replaces nothing: under the first of the names (in the folder) not yet taken. Empty on
// success, placed naming it; otherwise the reason, naming the file or the folder.
std::string write_new_screenshot(const std::string& folder, const std::vector<std::string>& names,
                                 std::string& placed);
// The screenshot key's picture: written now as "<program>-YYYYMMDD-HHMMSS.png", local time (with "-2",
// "-3"... when that name is taken), in the folder, replacing nothing. As write_new_screenshot.
std::string write_dated_screenshot(const std::string& folder, const std::string& program, std::string& placed);
// The screenshot key's pictures come at most this often (counted from the end of the last save), and the
// title bar names the saved picture for this long.
constexpr unsigned least_milliseconds_between_pictures = 500;
constexpr unsigned picture_note_milliseconds = 4000;
constexpr const char* picture_not_saved_note = "the picture could not be saved";

// The recording: the run as an animated GIF, written as it goes, the picture sampled on the recording's
// clock (the virtual clock, stopped while the title waits for its key), each frame only the rectangle
// that changed.
constexpr int default_record_fps = 30;
constexpr int most_record_fps = 100;   // GIF delays are whole hundredths of a second

// Checks before a run that the file can be written; empty when it can, otherwise the reason.
std::string check_record_path(const std::string& path);
// Opens the file and writes the header. Empty on success, otherwise the reason.
std::string start_recording(const std::string& path, int fps);
bool recording();
// The picture at this time on the recording's clock: a new frame if it changed since the last one.
// Returns the recording time at which the next frame is due.
uint64_t record_frame(uint64_t recording_ns);
// The picture at the end as the last frame, the trailer, the rename into place. Empty on success,
// otherwise the reason (and the file is abandoned).
std::string finish_recording(uint64_t recording_ns);
// Why the recording stopped in the middle of the run (a write failed: a full disk), once, the temporary
// gone and recording() false; empty otherwise. The run goes on without it.
std::string recording_stop_reason();
// Gives the file up unfinished: its temporary is removed (the program cannot go on).
void abandon_recording();

// Removes every temporary still open. Async-signal-safe: the signal path calls it, and so may a handler.
void abandon_all_outputs();
// Whether writing to this target writes to the program's standard output ("-", or a path that is it).
bool output_is_standard_output(const std::string& path);
// Whether two targets are one file: after links, by device and inode, a new file by its folder's.
bool outputs_are_one_file(const std::string& a, const std::string& b);
