// present.h -- turns the attribute picture into a window's 32-bit pixels: through the registers, scaled by
// whole pixels and centred, the border colour around it. Pure memory; the window supplies the buffer.
#pragma once
#include <cstdint>

#include "palette.h"
#include "screen.h"

// Where the picture lands in the destination. scale is the whole number of destination pixels per
// picture pixel, or 0 when the destination is too small and the picture is sampled down.
struct Viewport {
    int x, y, width, height;
    int scale;
};

Viewport fit_viewport(int destination_width, int destination_height);

struct PresentTarget {
    uint32_t* pixels;
    int pitch;   // bytes from one row to the next
    int width, height;
};

struct PresentRect {
    int x, y, width, height;
};

// Dirty tiles side by side in a row share one rectangle, and equal runs in consecutive rows one too; so
// a row holds at most every other tile as a separate rectangle.
constexpr int most_present_rects = tile_rows * ((tile_columns + 1) / 2);

struct PresentRects {
    int count;
    PresentRect rects[most_present_rects];
};

// values: each register already in the destination's pixel format, border_register last.
// The whole destination: picture and border. written gets the one rectangle covering it.
void present_whole_picture(const Screen& picture, const uint32_t values[colour_register_count],
                           const PresentTarget& target, PresentRects& written);
// Only the picture's dirty tiles; the border is left alone. written gets the rectangles touched.
void present_dirty_tiles(const Screen& picture, const uint32_t values[colour_register_count],
                         const PresentTarget& target, PresentRects& written);
