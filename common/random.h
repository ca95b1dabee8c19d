// random.h -- the seeded uniform random source and rand_below. Tests can script the draws. The draw is
// inline: the growth takes two a step, and a call would cost more than taking the next output.
#pragma once
#include <cstdint>
#include <vector>

#include "pacing.h"

namespace random_source {
constexpr int block_size = 624;   // one turn of the Mersenne Twister's state
extern uint32_t outputs[block_size];
extern int next_output;           // block_size: the block is used up, or the tests' draws are in use
float next_unit_slowly();         // a new block, or the next of the tests' draws
}  // namespace random_source

void seed_random(uint32_t seed);

// The top 24 bits of a 32-bit output as a fraction.
inline float unit_from_output(uint32_t output) { return static_cast<float>(output >> 8) * (1.0f / 16777216.0f); }

// Uniform single precision, 0 <= u < 1.
inline float random_unit() {
    charge(service_costs.random_draw);
    if (__builtin_expect(random_source::next_output >= random_source::block_size, 0))
        return random_source::next_unit_slowly();
    return unit_from_output(random_source::outputs[random_source::next_output++]);
}

// floor(u * n), the product formed exactly. With u = k / 2^24 from the generator that is (k * n) >> 24 in
// whole numbers (the shift of a negative product floors too); the tests' draws take the floating path.
// below_from_output is that of one of the generator's outputs.
inline int16_t below_from_output(uint32_t output, int n) {
    int64_t k = output >> 8;
    return static_cast<int16_t>((k * n) >> 24);
}
int16_t rand_below_slowly(int n);
inline int16_t rand_below(int n) {
    if (__builtin_expect(random_source::next_output >= random_source::block_size, 0)) return rand_below_slowly(n);
    charge(service_costs.random_draw);
    return below_from_output(random_source::outputs[random_source::next_output++], n);
}

// What rand_below(n) will give `ahead` draws from now (0: the very next), while that output is already in
// the current block; -1 when it is not (the block runs out first, or the tests' draws are in use). Takes
// nothing and charges nothing: a look ahead for prefetching, never a draw.
inline int peek_rand_below(int ahead, int n) {
    int index = random_source::next_output + ahead;
    if (index >= random_source::block_size) return -1;
    return below_from_output(random_source::outputs[index], n);
}

// Tests: the next draws come from this list, in order, instead of the generator (null to stop).
void script_random(const std::vector<float>* draws);
// Tests: draws taken since the last seed_random or script_random. The tests' draws count themselves; the
// generator's are worked out from its blocks, so that a draw counts nothing.
uint64_t random_draw_count();
