// make_window.cpp -- a stand-in for a screen saver's window in the tests: an X window of the given size,
// mapped, its id printed in hex; it lives until this process is killed or the server goes.
//   make_window WIDTH HEIGHT [input-only]
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    bool input_only = argc == 4 && std::string(argv[3]) == "input-only";
    if (argc != 3 && !input_only) {
        std::fprintf(stderr, "usage: make_window WIDTH HEIGHT [input-only]\n");
        return 2;
    }
    int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display || width <= 0 || height <= 0) return 1;
    // A background no picture has, so the tests see where nothing was drawn.
    const unsigned long background = 0x2040a0;
    Window window = input_only
        ? XCreateWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), 0, 0,
                        InputOnly, CopyFromParent, 0, nullptr)
        : XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), 0, 0,
                              background);
    XMapWindow(display, window);
    XSync(display, False);
    std::printf("0x%lx\n", window);
    std::fflush(stdout);
    // No events are selected: this waits on the connection, and Xlib ends the program when it closes.
    XEvent event;
    for (;;) XNextEvent(display, &event);
}
