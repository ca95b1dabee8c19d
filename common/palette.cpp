// palette.cpp -- the colour registers and the DAC ports that write them.
#include "palette.h"

Palette palette;

const ColourRegister mode_switch_registers[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

void reset_palette() {
    for (int i = 0; i < 16; ++i) palette.registers[i] = mode_switch_registers[i];
    palette.registers[border_register] = {0, 0, 0};
    palette.write_index = 0;
    palette.write_component = 0;
    ++palette.generation;
}

void port_write(uint16_t port, uint8_t value) {
    if (palette.port_log) palette.port_log->push_back({port, value});
    if (port == dac_write_index_port) {
        palette.write_index = value;
        palette.write_component = 0;
    } else if (port == dac_data_port) {
        // Only registers 0-16 are shown; the DAC accepts writes to the others and they change nothing here.
        if (palette.write_index < colour_register_count) {
            ColourRegister& reg = palette.registers[palette.write_index];
            uint8_t component = value & 63;   // the DAC keeps the low six bits
            uint8_t* target = palette.write_component == 0 ? &reg.red
                              : palette.write_component == 1 ? &reg.green
                                                              : &reg.blue;
            *target = component;
            ++palette.generation;
        }
        // After blue the DAC moves on to the next register.
        if (++palette.write_component == 3) {
            palette.write_component = 0;
            ++palette.write_index;
        }
    }
}

void palette_to_pixels(uint32_t values[colour_register_count], const PixelLayout& layout) {
    for (int i = 0; i < colour_register_count; ++i) {
        Rgb8 colour = register_colour(palette.registers[i]);
        values[i] = layout.opaque | uint32_t{colour.red} << layout.red_shift |
                    uint32_t{colour.green} << layout.green_shift | uint32_t{colour.blue} << layout.blue_shift;
    }
}
