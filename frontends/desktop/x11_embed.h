// x11_embed.h -- drawing into a screen saver's X window (XScreenSaver's, the root window, or one named by
// id): finding it, watching it for resizes and destruction, and keeping Xlib's expected errors quiet; full
// screen where no window manager gives it; and any window's updates sent without a round trip.
// Used by window.cpp only.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;
struct SDL_SysWMmsg;
struct WindowSettings;

// Fewer bits a pixel cannot show sixteen free colours.
constexpr int least_display_depth = 15;

// Installed before SDL starts (with the handler of a lost connection, which ends the program through the
// platform): SDL passes errors on to the handler it found, and puts that one back
// before closing its connections, where the last failures to reach a destroyed window show.
void begin_x_error_watch();
void end_x_error_watch();
// From the window's destruction to SDL's end every X error is expected.
void quiet_x_errors(bool quiet);

// The X window a screen saver draws into: the one named on the command line, else XScreenSaver's,
// else the root window. 0 when it cannot be drawn on, with the problem naming the window, and whether
// that is the value's fault (no such window, an input-only one) rather than the display's.
uint64_t find_foreign_window(const WindowSettings& settings, std::string& problem, bool& bad_value);
// The X display's default depth in bits, 0 when it cannot be opened.
int x_display_depth();
// Starts drawing into the foreign window that SDL wraps: its resizes, exposures and destruction are
// selected on it. false when that fails.
bool watch_foreign_window(SDL_Window* window, uint64_t id);
// Watches the window SDL made for its destruction by another client (xdotool windowclose), which ends the
// program as closing it does. false where it is no X window.
bool watch_own_window(SDL_Window* window);
// Ends the watch: the next window is a new one.
void forget_foreign_window();
// Whether this window-manager message says the foreign window was destroyed.
bool foreign_window_destroyed(const SDL_SysWMmsg* message);
// The foreign window (or our own) is gone: destroyed, or failing every request. The program ends.
bool foreign_window_lost();

// Unmaps the window SDL made, just before it is destroyed: SDL then leaves full screen without waiting
// for a window manager to act on it (a tenth of a second where there is none).
void unmap_own_window(SDL_Window* window);

// Without a window manager nobody acts on a request for full screen: the window is moved over the
// display's area and raised itself. Does nothing where a window manager runs.
void cover_display_without_window_manager(SDL_Window* window, int x, int y, int width, int height);

// The pixels the window's picture is drawn in for put_on_x_connection, of the surface's size and format:
// memory shared with the X server where it has the extension, else the surface's own. Made again when the
// surface changes, and then remade is set: they hold no picture yet. nullptr where the surface is not the
// window's own pixel format on X11; the caller draws into the surface and presents through SDL then.
uint32_t* x_put_pixels(SDL_Window* window, SDL_Surface* surface, int& pitch, bool& remade);
// The server has not yet said it read the last put from shared memory: its pixels must not change. One
// read of the picture's connection, which by the next presentation holds the put's completion event.
bool x_put_in_flight();
// Sends the rectangles of x_put_pixels to the window on the picture's own connection, one write and no
// read, never waiting for the server. Small ones go in the requests themselves, built in a buffer of
// our own and written in one write while xcb lends us the socket (the pixels are copied out and
// may change at once); large ones are read by the server from the shared memory, in flight until it
// says so. SDL's update puts shared memory too, and then waits for the server every presentation. False,
// nothing sent, where the pixels are not shared and the put is large, or there are no such pixels; the
// caller presents through SDL then.
bool put_on_x_connection(const SDL_Rect* rects, int count, bool large);
// A small presentation drawn straight into the requests that carry it: lay_out_x_puts builds the requests
// for the rectangles in the picture connection's buffer and gives the parts whose pixels the caller draws
// (a rectangle, or as many of its rows as one request takes; rows of its width one after another);
// send_x_puts writes them as put_on_x_connection does. nullptr, nothing built, where the window has no
// connection of its own for the picture.
struct XPutPart {
    int x, y, width, height;
    uint32_t* pixels;
};
const XPutPart* lay_out_x_puts(const SDL_Rect* rects, int count, int& part_count);
void send_x_puts();
// While a shared put is in flight, the picture's connection, for the wait to wake on its completion (the
// next presentation is due then, in a pause or on the title too); -1 otherwise.
int x_put_awaited_connection();
// Takes what came on the picture's connection (one read): the wait found it there.
void read_x_put_connection();
// Lets go of what put_on_x_connection made (its connection, the shared memory): before the window goes.
void forget_x_put();
