// window_icon.h -- the window's icon: the program's own picture, scaled at build time (tools/make_icons)
// into a source file linked into that program. Used by window.cpp.
#pragma once
#include <cstdint>

struct WindowIcon {
    int width, height;
    const uint32_t* argb;   // rows top to bottom, 0xAARRGGBB
};

// Weak: a program built without an icon (a benchmark) links without one and gets none.
extern const WindowIcon window_icon __attribute__((weak));
