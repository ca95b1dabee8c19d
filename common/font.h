// font.h -- the 8 x 16 glyphs of the 256 PC character codes. Row r of glyph c is font_glyphs[c][r];
// its most significant bit is the leftmost pixel. The data is generated at build time.
#pragma once
#include <cstdint>

extern const uint8_t font_glyphs[256][16];
