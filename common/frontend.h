// frontend.h -- the seam between the core and the outside world: the handful of functions the platform
// calls and each front end defines (frontends/desktop, frontends/web, frontends/headless), one of them
// linked into each program. The core never sees a window library.
#pragma once
#include <cstdint>
#include <string>

#include "present.h"

struct WindowSettings {
    bool fullscreen;           // the desktop's mode, no mode switch; otherwise a resizable window
    int display_index;         // monitor for full screen, -1 for the default
    bool draw_on_root;         // a screen saver's: XSCREENSAVER_WINDOW, or else the root window
    uint64_t foreign_window;   // a screen saver's: this X window; 0 for none
    Scaling scaling;
    const char* title;         // the window's: "Kestiran"
};

bool open_window(const WindowSettings& settings);   // false when the display cannot give it
// Why the last open_window failed, one line without the program's name (empty when nothing is known),
// and whether the fault was a value the user gave (a window id naming no window that can be drawn on),
// which is a bad value like any other rather than the display's refusal.
const char* window_failure_reason();
bool window_failure_was_bad_value();
void close_window();
// Converts what changed since the last presentation through the registers, scales it and shows it.
void present_window();
// Moves the window's events into the key buffer; a request to close sets window_close_requested.
void gather_window_events();
// Sleeps (or yields to the browser) up to the given time, waking early when an event arrives.
void wait_for_window_event(double seconds);
bool window_close_requested();
double window_refresh_interval();   // seconds between the display's refreshes
int window_display_count();          // monitors the display has, or -1 when there is no display
// A web page's URL parameters (its query without '?'): true where the program runs in a page, whose
// parameters then stand for the command line.
bool page_query(std::string& query);
