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

// The growth prefetches the pixel of a step ahead from peek_rand_below: a peek must give the draw then
// taken, up to the block's last output, and -1 past it, without taking or charging a draw.
TEST(Random, PeekGivesTheDrawThenTakenWithinTheBlockAndMinusOnePastIt) {
    struct Case {
        int drawn_first;   // draws taken before the peeks
        const char* where;
    };
    constexpr int block = random_source::block_size;
    const Case cases[] = {
        {0, "seeded, no block made yet"},
        {1, "just into the first block"},
        {block - 40, "forty outputs before the block's end"},
        {block - 1, "the block's last output next"},
        {block, "the block used up, the next not made"},
        {2 * block + 7, "a later block"},
    };
    const int ns[] = {1, 66, 480, 640};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        seed_random(11);
        for (int i = 0; i < c.drawn_first; ++i) random_unit();
        // A block is made when a draw needs it: the peeks see the rest of the block of the last draw.
        int left_in_block = c.drawn_first == 0 ? 0 : block - ((c.drawn_first - 1) % block + 1);
        const int aheads = 48;
        std::vector<int> peeked;
        uint64_t time_before = virtual_time_ns;
        for (int ahead = 0; ahead < aheads; ++ahead) peeked.push_back(peek_rand_below(ahead, ns[ahead % 4]));
        EXPECT_EQ(virtual_time_ns, time_before) << "a peek charges nothing";
        EXPECT_EQ(random_draw_count(), uint64_t(c.drawn_first)) << "a peek takes no draw";
        for (int ahead = 0; ahead < aheads; ++ahead) {
            int drawn = rand_below(ns[ahead % 4]);
            if (ahead < left_in_block)
                EXPECT_EQ(peeked[ahead], drawn) << ahead << " ahead";
            else
                EXPECT_EQ(peeked[ahead], -1) << ahead << " ahead, past the block";
        }
    }
}

TEST(Random, PeekSeesNothingOfTheTestsDraws) {
    seed_random(5);
    rand_below(640);   // a block made, most of it still ahead
    const std::vector<float> script = {0.5f, 0.25f};
    script_random(&script);
    EXPECT_EQ(peek_rand_below(0, 640), -1);
    EXPECT_EQ(rand_below(640), 320);
    script_random(nullptr);
    int peeked = peek_rand_below(0, 640);
    EXPECT_NE(peeked, -1) << "the generator's block is seen again";
    EXPECT_EQ(peeked, rand_below(640));
}

}  // namespace
