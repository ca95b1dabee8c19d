// x11_wait.h -- sleeping on the X connection: the window's events wake the program, and nothing else
// does. SDL's own wait pumps its events first and last (two dozen reads that find nothing); on X11 the
// window asks the connection directly whether anything came. Used by window.cpp and x11_embed.cpp.
#pragma once

struct SDL_Window;

// Starts watching the window's X connection; false where the window is not on X11 (Wayland, say),
// where SDL's own wait serves.
bool watch_x_connection(SDL_Window* window);
void forget_x_connection();
bool x_connection_watched();
// Sends what Xlib holds for the server; used for every flush of the watched connection, so that the
// wait knows when none is needed.
void flush_x_connection();
// The picture was put on its own connection: what the last wait found still answers the next question,
// and what SDL asked of its connection meanwhile is flushed.
void note_put_on_own_connection();
// Whether events wait on the connection (read without blocking); true when it cannot tell.
bool x_events_waiting();
// Sleeps until an event arrives on the connection, a signal comes, or the milliseconds pass.
void wait_on_x_connection(int milliseconds);
