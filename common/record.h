// record.h -- the run as an animated GIF, written as it goes: the picture sampled on the recording's clock
// (the virtual clock, stopped while the title waits for its key), each frame only the rectangle that
// changed. The platform calls these; frontends/headless/record.cpp writes the file through giflib.
#pragma once
#include <cstdint>
#include <string>

constexpr int default_record_fps = 30;
constexpr int most_record_fps = 100;   // GIF delays are whole hundredths of a second

// Checks before a run that the file can be written, by the rules of output_file.h; empty when it can,
// otherwise the reason.
std::string check_record_path(const std::string& path);
// Opens the file and writes the header. Empty on success, otherwise the reason.
std::string start_recording(const std::string& path, int fps);
bool recording();
// The picture at this time on the recording's clock: a new frame if it changed since the last one.
// only_reader: no window takes the dirty tiles, so the recording clears them itself.
// Returns the recording time at which the next frame is due.
uint64_t record_frame(uint64_t recording_ns, bool only_reader);
// Why the recording stopped in the middle of the run (a write failed: a full disk), once, the temporary
// gone and recording() false; empty otherwise. The run goes on without it.
std::string recording_stop_reason();
// The picture at the end as the last frame, the trailer, the rename into place. Empty on success,
// otherwise the reason (and the file is abandoned).
std::string finish_recording(uint64_t recording_ns);
// Gives the file up unfinished: its temporary is removed (the program cannot go on).
void abandon_recording();
