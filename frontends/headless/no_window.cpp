// no_window.cpp -- the front end with no outside world: no window ever opens, nothing is presented and
// no time is waited. Linked into the core's unit tests; a program built with it is its headless mode.
// Built with VELORIUM_HAND_OVER it is the light programs' front end: a run that asks for a window (or
// for the display's monitors) becomes the window program instead (hand_over.cpp).
#include "frontend.h"

#ifdef VELORIUM_HAND_OVER
#include "hand_over.h"
#include "platform.h"
#endif

namespace {
std::string failure = "built without a window";

// Returns only when the window program could not take over; the platform then says why.
void try_window_program() {
#ifdef VELORIUM_HAND_OVER
    static bool tried = false;
    if (tried) return;
    tried = true;
    failure = become_window_program(platform_settings().program_name);
#endif
}
}  // namespace

bool open_window(const WindowSettings&) {
    try_window_program();
    return false;
}
const char* window_failure_reason() { return failure.c_str(); }
bool window_failure_was_bad_value() { return false; }
void close_window() {}
void present_window() {}
void gather_window_events() {}
void wait_for_window_event(double) {}
bool window_close_requested() { return false; }
double window_refresh_interval() { return 1.0 / 60; }
int window_display_count() {
    try_window_program();
    return -1;
}
bool page_query(std::string&) { return false; }
