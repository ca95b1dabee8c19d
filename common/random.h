// random.h -- the seeded uniform random source and rand_below. Tests can script the draws.
#pragma once
#include <cstdint>
#include <vector>

void seed_random(uint32_t seed);
float random_unit();            // uniform single precision, 0 <= u < 1
int16_t rand_below(int n);      // floor(u * n), the product formed exactly

// Tests: the next draws come from this list, in order, instead of the generator (null to stop).
void script_random(const std::vector<float>* draws);
uint64_t random_draw_count();   // draws taken since the last seed_random or script_random
