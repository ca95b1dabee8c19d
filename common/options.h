// options.h -- the command line both programs share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform.h"

struct ProgramInfo {
    const char* name;           // "kestiran"
    const char* limit_option;   // "--frames" or "--steps"
    const char* limit_noun;     // "frame" or "growth step"
    const char* summary;        // one line for --help
};

struct ProgramOptions {
    PlatformSettings platform;
    bool seeded = false;
    uint32_t seed = 0;
    uint64_t limit = 0;         // stop after this many frames or steps; 0 for none
    bool log_runs = false;      // one line per run on standard output (headless, or a page's log=1)
};

enum class ParseOutcome { run, help, version, error };

// Reads the arguments after the program name. On error, message holds one line naming the option.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments, const ProgramInfo& info,
                                ProgramOptions& options, std::string& message);
// A web page's URL parameters (the query without '?', percent-encoded) as the options: seed, speed, the
// limit (frames or steps), scale, title=0|1, log=0|1. The values take the same checks as on the command
// line; on error, message holds one line naming the parameter. A link's tracking tags (utm_*, fbclid,
// gclid, ...) are passed over; any other name is refused.
ParseOutcome parse_page_query(const std::string& query, const ProgramInfo& info, ProgramOptions& options,
                              std::string& message);
// An X window id, decimal or 0x hex, as XSCREENSAVER_WINDOW and --window-id give it.
bool parse_window_id(const std::string& text, uint64_t& id);
std::string usage_text(const ProgramInfo& info);
// A value as messages quote it: in single quotes, control codes and bytes that are no character escaped
// (\n, \x1b), cut after limit bytes.
std::string quoted_text(const std::string& text, size_t limit = SIZE_MAX);

// Parses the real command line: prints help or version and exits 0, prints the error and exits 2,
// or configures the platform and seeds the random source (from the clock unless --seed) and returns.
ProgramOptions start_program(int argc, char** argv, const ProgramInfo& info);
