// random_colour.cpp -- set_random_colour and the four port writes that load one colour register.
#include "random_colour.h"

#include "palette.h"
#include "random.h"

// Redraws red, green and blue, each 0 to 63, until one reaches bright_component, then loads them
// into the attribute's register.
void set_random_colour(const int16_t& attribute) {
    int16_t components[4] = {0, 0, 0, 0};   // 1 red, 2 green, 3 blue
    int16_t dim_count;
    do {
        dim_count = 0;
        for (int k = 1; k <= 3; ++k) {
            components[k] = rand_below(64);
            // 12, 29, 5 counts three and all are redrawn; 12, 30, 5 is kept.
            if (components[k] < bright_component) ++dim_count;
        }
    } while (dim_count == 3);
    write_colour_register(attribute, components[1], components[2], components[3]);
}

void write_colour_register(int16_t attribute, int16_t red, int16_t green, int16_t blue) {
    // The index must go first: the DAC takes the next three data writes as red, green, blue.
    port_write(dac_write_index_port, static_cast<uint8_t>(attribute & 0xFF));
    port_write(dac_data_port, static_cast<uint8_t>(red & 0xFF));
    port_write(dac_data_port, static_cast<uint8_t>(green & 0xFF));
    port_write(dac_data_port, static_cast<uint8_t>(blue & 0xFF));
}
