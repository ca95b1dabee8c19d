// test_random.cpp -- the random source against std::mt19937, draw for draw, across blocks and seeds, and
// rand_below's whole-number floor against the floating one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "random.h"

namespace {

TEST(Random, DrawsAreStdMt19937sTopTwentyFourBitsAcrossBlocksAndSeeds) {
    for (uint32_t seed : {0u, 1u, 118u, 5489u, 4294967295u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 reference(seed);
        seed_random(seed);
        for (int i = 0; i < 3 * 624 + 5; ++i) {
            float expected = static_cast<float>(reference() >> 8) * (1.0f / 16777216.0f);
            ASSERT_EQ(random_unit(), expected) << "draw " << i;
        }
        EXPECT_EQ(random_draw_count(), uint64_t{3 * 624 + 5});
    }
}

TEST(Random, RandBelowIsTheFloorOfTheDrawTimesN) {
    const int ns[] = {1, 4, 10, 11, 64, 66, 480, 640, 32767};
    std::mt19937 reference(7);
    seed_random(7);
    for (int i = 0; i < 5000; ++i) {
        int n = ns[i % std::size(ns)];
        float u = static_cast<float>(reference() >> 8) * (1.0f / 16777216.0f);
        ASSERT_EQ(rand_below(n), static_cast<int16_t>(std::floor(double{u} * n))) << "draw " << i << ", n " << n;
    }
}

TEST(Random, ScriptedDrawsInterruptTheGeneratorWithoutLosingItsPlace) {
    std::mt19937 reference(3);
    seed_random(3);
    EXPECT_EQ(rand_below(640), int16_t(((reference() >> 8) * 640ull) >> 24));
    const std::vector<float> script = {0.5f, 0.999f, 0.0f};
    script_random(&script);
    EXPECT_EQ(rand_below(640), 320);
    EXPECT_EQ(rand_below(10), 9);
    EXPECT_EQ(random_unit(), 0.0f);
    EXPECT_EQ(random_draw_count(), 3u) << "the tests' draws count themselves";
    script_random(nullptr);
    EXPECT_EQ(rand_below(640), int16_t(((reference() >> 8) * 640ull) >> 24)) << "the generator goes on where it was";
    EXPECT_EQ(random_draw_count(), 1u) << "counted from the end of the script";
}

}  // namespace
