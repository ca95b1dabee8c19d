// random.cpp -- the random source: std::mt19937 (fixed by the C++ standard, so a seed gives the same run
// everywhere), 24 bits of each output as a single-precision fraction.
#include "random.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "pacing.h"

namespace {
std::mt19937 generator;
const std::vector<float>* scripted = nullptr;
size_t scripted_next = 0;
uint64_t draws = 0;
}  // namespace

void seed_random(uint32_t seed) {
    generator.seed(seed);
    draws = 0;
}

float random_unit() {
    charge(service_costs.random_draw);
    ++draws;
    if (scripted) {
        if (scripted_next >= scripted->size()) {
            std::fprintf(stderr, "scripted random source exhausted after %zu draws\n", scripted_next);
            std::abort();
        }
        return (*scripted)[scripted_next++];
    }
    return static_cast<float>(generator() >> 8) * (1.0f / 16777216.0f);
}

int16_t rand_below(int n) {
    // A 24-bit fraction times a small whole number is exact in double precision.
    return static_cast<int16_t>(std::floor(static_cast<double>(random_unit()) * n));
}

void script_random(const std::vector<float>* draws_to_give) {
    scripted = draws_to_give;
    scripted_next = 0;
    draws = 0;
}

uint64_t random_draw_count() { return draws; }
