// png_picture.h -- what a screenshot holds, decided once (screenshot.cpp) for both of its encoders: the
// 640 x 480 picture at 4 bits a pixel, each pixel its attribute, and a palette of 16 entries, the colour
// registers. encode_png writes it as a PNG: png_libpng.cpp on Linux, png_zlib.cpp on Windows.
#pragma once
#include <cstdint>
#include <cstdio>

#include "screen.h"

struct ScreenshotPicture {
    static constexpr int width = screen_width, height = screen_height;
    static constexpr int bit_depth = 4;
    static constexpr int row_bytes = screen_width / 2;
    static constexpr int colours = 16;
    uint8_t palette[colours][3];         // red, green, blue
    uint8_t rows[height][row_bytes];     // two pixels a byte, the left one in the high half
};

// The screen and its registers now.
void take_screenshot_picture(ScreenshotPicture& picture);
// Writes the PNG into the file; false when it could not (errno may say why).
bool encode_png(FILE* file, const ScreenshotPicture& picture);
