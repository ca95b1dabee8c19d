// x_client_floor.cpp -- the least an X client showing a slowly changing picture can cost: a window (or the
// whole screen), 30 times a second three small puts of a few changed pixels, flushed, and in between a
// sleep on the connection with a timeout, reading events only when they come. scripts/bench measures the
// programs at the period pace against it. With --squares it puts as many squares a second as dorvak shows
// at the period pace instead: the least that showing dorvak's picture itself costs.
#include <poll.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int services_per_second = 30;
// A few changed pixels: a moving dot's, at 2x.
constexpr int dot_puts_per_service = 3;
constexpr int dot_size = 2;
// dorvak at the period pace, --seed 1, 2 to 10 s after its title (the seconds scripts/bench measures), at 2x:
// 32.8 puts a service of 116 screen pixels on average (its squares' new parts), read from its requests.
constexpr int square_puts_per_service = 33;
constexpr int square_width = 10;
constexpr int square_height = 12;

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The pixel colour of step n: the blocks change every time, as a moving dot's would.
uint32_t colour_of(uint32_t n) { return 0xFF000000u | ((n * 2654435761u) & 0xFFFFFFu); }

}  // namespace

int main(int argc, char** argv) {
    bool full_screen = false, squares = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full-screen") == 0) {
            full_screen = true;
        } else if (std::strcmp(argv[i], "--squares") == 0) {
            squares = true;
        } else {
            std::fprintf(stderr, "usage: %s [--full-screen] [--squares]\n", argv[0]);
            return 2;
        }
    }
    const int puts_per_service = squares ? square_puts_per_service : dot_puts_per_service;
    const int block_width = squares ? square_width : dot_size;
    const int block_height = squares ? square_height : dot_size;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the X display\n", argv[0]);
        return 1;
    }
    int screen = DefaultScreen(display);
    if (DefaultDepth(display, screen) != 24) {
        std::fprintf(stderr, "%s: the display is not 24 bits deep\n", argv[0]);
        return 1;
    }
    unsigned width = full_screen ? unsigned(DisplayWidth(display, screen)) : 1280;
    unsigned height = full_screen ? unsigned(DisplayHeight(display, screen)) : 960;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    attributes.override_redirect = full_screen;   // no window manager places or decorates it
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent,
                                  InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect,
                                  &attributes);
    XStoreName(display, window, "x_client_floor");
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);

    std::vector<uint32_t> pixels(size_t(block_width) * size_t(block_height));
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), unsigned(block_width),
                                 unsigned(block_height), 32, block_width * 4);
    if (!image) return 1;

    const int64_t period_ns = 1000000000 / services_per_second;
    int64_t next_ns = now_ns();
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    for (uint32_t step = 0;; ++step) {
        for (int i = 0; i < puts_per_service; ++i) {
            uint32_t n = step * puts_per_service + uint32_t(i);
            for (uint32_t& p : pixels) p = colour_of(n);
            int x = int((n * 37u) % (width - unsigned(block_width)));
            int y = int((n * 101u) % (height - unsigned(block_height)));
            XPutImage(display, window, gc, image, 0, 0, x, y, unsigned(block_width), unsigned(block_height));
        }
        XFlush(display);
        next_ns += period_ns;
        for (;;) {
            int64_t left_ns = next_ns - now_ns();
            if (left_ns <= 0) break;
            if (poll(&connection, 1, int((left_ns + 999999) / 1000000)) > 0) {
                while (XEventsQueued(display, QueuedAfterReading) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == KeyPress) return 0;
                }
            }
        }
    }
}
