// x11_wait.cpp -- sleeping on the X connection until an event comes, and asking it whether one did,
// each in at most one read of the socket.
#include "x11_wait.h"

#include <poll.h>

#include <SDL.h>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {
Display* display = nullptr;   // the window's connection, while it is watched
}  // namespace

bool watch_x_connection(SDL_Window* window) {
    display = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    return display != nullptr;
}

void forget_x_connection() { display = nullptr; }

bool x_connection_watched() { return display != nullptr; }

bool x_events_waiting() {
    if (!display) return true;
    // Events Xlib already holds, and whether the socket has anything: one poll that does not block
    // (reading would take Xlib three reads to find nothing). What the connection read into its own
    // buffer meanwhile is not seen here; the wait before the next sleep reads it, so it is late, not lost.
    if (XEventsQueued(display, QueuedAlready) > 0) return true;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    return poll(&connection, 1, 0) > 0;
}

void wait_on_x_connection(int milliseconds) {
    if (!display) return;
    XFlush(display);
    if (XEventsQueued(display, QueuedAfterReading) > 0) return;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, milliseconds);   // a signal ends it early: the platform looks at once
}
