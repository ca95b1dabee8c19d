// random.cpp -- the random source: the 32-bit Mersenne Twister that the C++ standard fixes as
// std::mt19937 (so a seed gives the same run everywhere), 24 bits of each output as a single-precision
// fraction. Its 624 outputs are made a block at a time in plain loops that the compiler vectorises:
// libstdc++'s engine twists and tempers one output per call and costs four times as much. The tests
// hold it to std::mt19937 output for output. The draw itself is in random.h.
#include "random.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace random_source {
uint32_t outputs[block_size];
int next_output = block_size;

namespace {
constexpr int shift_size = 397;
constexpr uint32_t twist_matrix = 0x9908B0DF;
constexpr uint32_t upper_bit = 0x80000000, lower_bits = 0x7FFFFFFF;

uint32_t state[block_size];
const std::vector<float>* scripted = nullptr;
size_t scripted_next = 0;
// Blocks made since the seed, and the generator's draws before the count last began again.
uint64_t blocks_made = 0;
uint64_t draws_before_count = 0;

// The generator's draws since the seed: its whole blocks less what is left of the last.
uint64_t generator_draws() { return blocks_made * block_size - uint64_t(block_size - next_output); }

inline uint32_t twisted(uint32_t current, uint32_t next, uint32_t far) {
    uint32_t y = (current & upper_bit) | (next & lower_bits);
    return far ^ (y >> 1) ^ ((0u - (y & 1)) & twist_matrix);
}

// The next 624 outputs: the state twisted once, each word tempered.
void next_block() {
    for (int i = 0; i < block_size - shift_size; ++i) state[i] = twisted(state[i], state[i + 1], state[i + shift_size]);
    for (int i = block_size - shift_size; i < block_size - 1; ++i)
        state[i] = twisted(state[i], state[i + 1], state[i + shift_size - block_size]);
    state[block_size - 1] = twisted(state[block_size - 1], state[0], state[shift_size - 1]);
    for (int i = 0; i < block_size; ++i) {
        uint32_t z = state[i];
        z ^= z >> 11;
        z ^= (z << 7) & 0x9D2C5680;
        z ^= (z << 15) & 0xEFC60000;
        z ^= z >> 18;
        outputs[i] = z;
    }
    next_output = 0;
    ++blocks_made;
}
}  // namespace

float next_unit_slowly() {
    if (scripted) {
        if (scripted_next >= scripted->size()) {
            std::fprintf(stderr, "scripted random source exhausted after %zu draws\n", scripted_next);
            std::abort();
        }
        return (*scripted)[scripted_next++];
    }
    next_block();
    return unit_from_output(outputs[next_output++]);
}
}  // namespace random_source

int16_t rand_below_slowly(int n) {
    return static_cast<int16_t>(std::floor(static_cast<double>(random_unit()) * n));
}

void seed_random(uint32_t seed) {
    using namespace random_source;
    state[0] = seed;
    for (uint32_t i = 1; i < uint32_t(block_size); ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
    next_output = block_size;
    blocks_made = 0;
    draws_before_count = 0;
}

// The generator's block is set aside while the tests' draws are in use, and taken up again after.
void script_random(const std::vector<float>* draws_to_give) {
    using namespace random_source;
    static int saved_next = block_size;
    if (draws_to_give && !scripted) saved_next = next_output;
    if (!draws_to_give && scripted) next_output = saved_next;
    scripted = draws_to_give;
    scripted_next = 0;
    if (draws_to_give) next_output = block_size;
    else draws_before_count = generator_draws();
}

uint64_t random_draw_count() {
    using namespace random_source;
    return scripted ? scripted_next : generator_draws() - draws_before_count;
}
