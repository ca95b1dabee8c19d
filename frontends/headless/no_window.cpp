// no_window.cpp -- the front end with no outside world: no window ever opens, nothing is presented and
// no time is waited. Linked into the core's unit tests; a program built with it is its headless mode.
#include "frontend.h"

bool open_window(const WindowSettings&) { return false; }
const char* window_failure_reason() { return "built without a window"; }
bool window_failure_was_bad_value() { return false; }
void close_window() {}
void present_window() {}
void gather_window_events() {}
void wait_for_window_event(double) {}
bool window_close_requested() { return false; }
double window_refresh_interval() { return 1.0 / 60; }
int window_display_count() { return -1; }
bool page_query(std::string&) { return false; }
