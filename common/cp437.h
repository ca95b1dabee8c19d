// cp437.h -- the PC's character set, code page 437, as Unicode code points.
#pragma once
#include <cstdint>

extern const uint16_t cp437_to_unicode[256];

// The code page 437 code of a Unicode code point, or -1 when the set has none.
int cp437_from_unicode(uint32_t code_point);
