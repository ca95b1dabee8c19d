// random_colour.h -- gives a colour attribute a new random bright colour through the DAC ports.
#pragma once
#include <cstdint>

constexpr int16_t bright_component = 30;   // a colour needs one component at least this bright

void set_random_colour(const int16_t& attribute);
void write_colour_register(int16_t attribute, int16_t red, int16_t green, int16_t blue);
