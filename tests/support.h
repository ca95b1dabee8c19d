// support.h -- helpers shared by the tests: the picture's digest, PNG reading, running a program.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "palette.h"

// SHA-256 of the 640 x 480 attributes, one byte each, row by row, in lower-case hex.
std::string screen_digest();
// "r,g,b r,g,b ..." for registers 0-15, as the known-good runs list them.
std::string registers_text();

struct PngPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> indices;             // one byte a pixel
    std::vector<ColourRegister> palette_rgb;  // 8-bit channels, as stored
    bool paletted = false;
};
// Reads an indexed PNG; false (and an empty picture) when the file is not one.
bool read_png(const std::string& path, PngPicture& picture);

struct RgbPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;   // three bytes a pixel
    const unsigned char* at(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
};
// Reads any PNG as 8-bit RGB; false (and an empty picture) when the file is none.
bool read_rgb_png(const std::string& path, RgbPicture& picture);
std::string digest_of(const std::vector<uint8_t>& bytes);

struct SpawnSettings {
    std::vector<std::string> environment;   // NAME=value, added to the test's own
    bool clear_display = false;             // no DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER
    bool ignore_sigpipe = false;            // SIGPIPE ignored; otherwise as a shell leaves it
};
// Starts a program (found on PATH unless the name has a slash) in a process group of its own (a test's
// end kills nothing of ours), standard input from /dev/null, its standard output and error into pipes
// whose reading ends go to *out and *err where given, to /dev/null otherwise. -1 when it cannot start.
pid_t spawn_process(const std::vector<std::string>& arguments, const SpawnSettings& settings, int* out, int* err);

struct ProcessResult {
    int exit_status = -1;      // the exit code, or 128 + signal
    bool timed_out = false;
    std::string out, err;
};
// Runs a program (spawn_process) to its end with the given environment additions, its output collected,
// killing it after timeout_seconds.
ProcessResult run_process(const std::vector<std::string>& arguments, double timeout_seconds,
                          const std::vector<std::string>& environment = {}, bool clear_display = false);

std::string temporary_folder();

// A file's bytes (empty when it cannot be read), and a file written with these bytes and this mode.
std::string file_bytes(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, unsigned mode);

// Scripted random draws: a u for which rand_below(n) gives k, and the three draws of a colour.
float pick(int k, int n);
void add_colour(std::vector<float>& draws, int red, int green, int blue);   // a fresh folder for one test

// Names in a folder that a write may have left there: its .velorium- temporaries.
std::vector<std::string> leftovers(const std::string& folder);

// The two programs as the tests run them: the file, the option that limits a run, the name.
struct TestedProgram {
    const char* path;
    const char* limit_option;
    const char* name;
};
extern const TestedProgram tested_programs[2];
void PrintTo(const TestedProgram& program, std::ostream* out);

// Whether a program of that name is on PATH and may be run.
bool on_path(const std::string& name);
// CI, which has everything the README installs: there a missing tool fails a test, elsewhere it skips it.
bool in_ci();
#define SKIP_UNLESS_CI(message)                                                                  \
    do {                                                                                         \
        if (in_ci()) FAIL() << message << " (CI has what the README's commands install)";       \
        GTEST_SKIP() << message;                                                                 \
    } while (0)
