// platform.h -- the services around the picture: the mode switch, the keyboard poll, the clock and the
// end of the program. The keyboard poll is the platform's chance to present, gather keys and pace.
#pragma once
#include <cstdint>
#include <string>
#include "keyboard.h"
#include "present.h"
#include "pacing.h"

struct PlatformSettings {
    std::string program_name;       // for messages
    bool headless = false;          // no window, no keyboard, no waiting
    bool fullscreen = true;
    int display_index = -1;         // full screen on this monitor, -1 for the default
    // A screen saver's window: drawn into, never created; no title screen and no keys.
    bool draw_on_root = false;      // XSCREENSAVER_WINDOW, or else the root window
    uint64_t foreign_window = 0;    // an X window id, 0 for none
    double speed = 1.0;             // multiplies the period pace; 0 runs unpaced
    // No title screen: nothing of it is drawn and no key is waited for. Always so headless and in a
    // screen saver's window (nobody there presses a key); a front end may ask for it too.
    bool skip_title = false;
    Scaling scaling;                // how the picture fills the window
    std::string screenshot_path;    // written when the program ends, if not empty
    std::string record_path;        // an animated GIF of the run, if not empty
    int record_fps = 30;            // its frames per second of virtual time
};

// The ending signals are noted from here on (start_program does it first: the checks of the outputs
// make temporaries); set_graphics_mode does it in any case.
void catch_signals();
void configure_platform(const PlatformSettings& settings);
const PlatformSettings& platform_settings();

// 640 x 480, 16 attributes, every pixel 0, registers in their mode-switch state, cursor at 1, 1.
// When the display cannot give it: the two messages, a wait for one key, exit status 255.
void set_graphics_mode();

// The keyboard poll, called once a frame or growth step. Inline, it is a compare and a branch while
// nothing is due; the service behind it stays an out-of-line call (the browser yields inside it).
KeyText serve_poll();   // presents, gathers events, paces; then the oldest key, or none
inline KeyText poll_key() {
    charge(service_costs.key_poll);
    bool due = virtual_time_ns >= next_service_ns.load(std::memory_order_relaxed);
    if (__builtin_expect(int(due) | int(pending_keys() != 0), 0))
        return serve_poll();
    return KeyText{};
}
float clock_seconds();   // seconds since midnight, in hundredths
// Why the program ends: Escape (or the window closed), or the limit of --frames or --steps.
enum class ProgramEnd { escape, limit };
[[noreturn]] void end_program(ProgramEnd how = ProgramEnd::escape);
ProgramEnd program_end();   // for the front end's close_window: how end_program was called

// The display went away under the program (the X server ended, the connection was killed): the front
// end's last word, from wherever it noticed. The recording is finished and the screenshot written
// without the display, the reason is one line on standard error, and the status is 1.
[[noreturn]] void end_program_on_lost_display(const std::string& reason);

// Headless, one line per run on standard output, written at once. Output nobody reads any more (a
// closed pipe with SIGPIPE ignored) ends the program with a message and status 1, not a run for ever.
void print_run_line(const std::string& line);

// show_title brackets its wait with these: the platform sleeps instead of pacing.
void begin_key_wait();
void end_key_wait();

