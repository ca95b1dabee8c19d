// x11_wait.cpp -- sleeping on the X connection until an event comes, and asking it whether one did,
// each in at most one read of the socket; small updates of the window put through it.
#include "x11_wait.h"

#include <poll.h>

#include <SDL.h>

// Xlib comes last, its Screen renamed: the name is the picture's elsewhere.
#define Screen XlibScreen
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#undef Screen

namespace {
Display* display = nullptr;

// What put_on_x_connection draws with, made for one surface: an image over its pixels and a GC.
struct Putter {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    void* pixels = nullptr;
    int width = 0, height = 0, pitch = 0;
    Window target = 0;
    XImage* image = nullptr;
    GC gc = nullptr;
    bool usable = false;
};
Putter putter;

void forget_putter() {
    if (putter.image) {
        putter.image->data = nullptr;   // the surface's pixels, not Xlib's to free
        XDestroyImage(putter.image);
    }
    if (putter.gc && display) XFreeGC(display, putter.gc);
    putter = Putter{};
}

// The window's visual must be the surface's format, 32 bits a pixel, or the server would misread it.
bool make_putter(SDL_Window* window, SDL_Surface* surface) {
    forget_putter();
    putter.window = window;
    putter.surface = surface;
    putter.pixels = surface->pixels;
    putter.width = surface->w;
    putter.height = surface->h;
    putter.pitch = surface->pitch;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || info.info.x11.display != display)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual) return false;
    const SDL_PixelFormat* format = surface->format;
    if (format->BytesPerPixel != 4 || attributes.visual->red_mask != format->Rmask ||
        attributes.visual->green_mask != format->Gmask || attributes.visual->blue_mask != format->Bmask)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool four_bytes = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == attributes.depth) four_bytes = formats[i].bits_per_pixel == 32;
    if (formats) XFree(formats);
    if (!four_bytes) return false;
    putter.image = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                                static_cast<char*>(surface->pixels), unsigned(surface->w), unsigned(surface->h),
                                32, surface->pitch);
    if (!putter.image) return false;
    putter.gc = XCreateGC(display, info.info.x11.window, 0, nullptr);
    putter.target = info.info.x11.window;
    putter.usable = putter.gc != nullptr;
    return putter.usable;
}
}  // namespace

bool watch_x_connection(SDL_Window* window) {
    forget_putter();
    display = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    return display != nullptr;
}

void forget_x_connection() {
    forget_putter();
    display = nullptr;
}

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

bool put_on_x_connection(SDL_Window* window, SDL_Surface* surface, const SDL_Rect* rects, int count) {
    if (!display || !window || !surface) return false;
    if (putter.window != window || putter.surface != surface || putter.pixels != surface->pixels ||
        putter.width != surface->w || putter.height != surface->h || putter.pitch != surface->pitch)
        make_putter(window, surface);
    if (!putter.usable) return false;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        XPutImage(display, putter.target, putter.gc, putter.image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h));
    }
    XFlush(display);
    return true;
}
