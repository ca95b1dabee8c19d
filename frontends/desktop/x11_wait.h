// x11_wait.h -- sleeping on the X connection: the window's events wake the program, and nothing else
// does. SDL's own wait pumps its events first and last (two dozen reads that find nothing); on X11 the
// window asks the connection directly whether anything came. Also small updates of the window sent
// without a round trip. Used by window.cpp only.
#pragma once

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

// Starts watching the window's X connection; false where the window is not on X11 (Wayland, say),
// where SDL's own wait serves.
bool watch_x_connection(SDL_Window* window);
void forget_x_connection();
bool x_connection_watched();
// Whether events wait on the connection (read without blocking); true when it cannot tell.
bool x_events_waiting();
// Sleeps until an event arrives on the connection, a signal comes, or the milliseconds pass.
void wait_on_x_connection(int milliseconds);
// Sends the rectangles of the window's surface to the X server in the request itself (XPutImage) and
// flushes, without waiting for the server: the pixels are copied out, so the surface may change at
// once. SDL's update puts shared memory and then waits for the server (a round trip, one more wake-up
// every presentation). False, nothing sent, where the surface is not the window's own pixel format on
// X11; the caller presents through SDL then.
bool put_on_x_connection(SDL_Window* window, SDL_Surface* surface, const SDL_Rect* rects, int count);
