// x_client_floor.cpp -- the least an X client showing a slowly changing picture can cost: a window (or the
// whole screen), 30 times a second three small puts of a few changed pixels, flushed, and in between a
// sleep on the connection with a timeout, reading events only when they come. scripts/bench measures the
// programs at the period pace against it.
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
constexpr int puts_per_service = 3;
constexpr int block = 2;   // a changed picture pixel at 2x

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The pixel colour of step n: the blocks change every time, as a moving dot's would.
uint32_t colour_of(uint32_t n) { return 0xFF000000u | ((n * 2654435761u) & 0xFFFFFFu); }

}  // namespace

int main(int argc, char** argv) {
    bool full_screen = argc > 1 && std::strcmp(argv[1], "--full-screen") == 0;
    if (argc > 2 || (argc == 2 && !full_screen)) {
        std::fprintf(stderr, "usage: %s [--full-screen]\n", argv[0]);
        return 2;
    }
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

    std::vector<uint32_t> pixels(block * block);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), block, block, 32, block * 4);
    if (!image) return 1;

    const int64_t period_ns = 1000000000 / services_per_second;
    int64_t next_ns = now_ns();
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    for (uint32_t step = 0;; ++step) {
        for (int i = 0; i < puts_per_service; ++i) {
            uint32_t n = step * puts_per_service + uint32_t(i);
            for (uint32_t& p : pixels) p = colour_of(n);
            int x = int((n * 37u) % (width - block)), y = int((n * 101u) % (height - block));
            XPutImage(display, window, gc, image, 0, 0, x, y, block, block);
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
