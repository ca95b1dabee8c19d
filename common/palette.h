// palette.h -- the seventeen VGA colour registers (0-15 for the attributes, 16 for the border) and the
// colour DAC's two ports through which they are written.
#pragma once
#include <cstdint>
#include <vector>

constexpr int colour_register_count = 17;
constexpr int border_register = 16;
constexpr uint16_t dac_write_index_port = 0x3C8;
constexpr uint16_t dac_data_port = 0x3C9;

struct ColourRegister {
    uint8_t red, green, blue;   // 6-bit components, 0-63
};

struct PortWrite {
    uint16_t port;
    uint8_t value;
};

struct Palette {
    ColourRegister registers[colour_register_count];
    uint8_t write_index;        // register the next data write goes to
    uint8_t write_component;    // 0 red, 1 green, 2 blue
    uint32_t generation;        // counts register changes, so the window knows to redraw
    std::vector<PortWrite>* port_log;   // tests set it to see the port writes; null otherwise
};

extern Palette palette;

// The colours the mode switch leaves in registers 0-15; register 16 becomes black.
extern const ColourRegister mode_switch_registers[16];

void reset_palette();   // the state right after the mode switch
void port_write(uint16_t port, uint8_t value);

// A 6-bit DAC component as an 8-bit channel: 0 -> 0, 63 -> 255, monotone.
inline uint8_t expand_component(uint8_t component) {
    component &= 63;
    return static_cast<uint8_t>((component << 2) | (component >> 4));
}

// A register's colour in 8-bit channels: what every picture made of it (a window, a PNG, a GIF) shows.
struct Rgb8 {
    uint8_t red, green, blue;
};
inline Rgb8 register_colour(const ColourRegister& reg) {
    return {expand_component(reg.red), expand_component(reg.green), expand_component(reg.blue)};
}

// How a destination packs a colour into a 32-bit pixel: the bit each 8-bit channel starts at, and the
// bits that make it opaque.
struct PixelLayout {
    uint8_t red_shift, green_shift, blue_shift;
    uint32_t opaque;
};
constexpr PixelLayout argb_layout{16, 8, 0, 0xFF000000u};   // 0xAARRGGBB
// Each register (the border last) as a pixel of that layout.
void palette_to_pixels(uint32_t values[colour_register_count], const PixelLayout& layout);
