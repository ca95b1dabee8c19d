// test_growth.cpp -- dorvak's run set-up and growth step: the draws it takes, the seed squares, the eight
// probes and their weights, the threshold, the score and the end of a run by score, key and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "growth.h"
#include "keyboard.h"
#include "palette.h"
#include "platform.h"
#include "random.h"
#include "screen.h"
#include "support.h"

namespace {

using growth::StepEnd;

struct Extent {
    int count = 0;
    int left = screen_width, top = screen_height, right = -1, bottom = -1;
};

Extent extent_of(int attribute) {
    Extent e;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (screen.pixels[y][x] == attribute) {
                ++e.count;
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

void fill_screen(uint8_t attribute) { std::memset(screen.pixels, attribute, sizeof screen.pixels); }

struct Probe {
    int dx, dy;   // in probe distances
    int weight;
};
// corners 8, edges 17
const Probe probes[8] = {{-1, -1, 8}, {0, -1, 17}, {1, -1, 8}, {1, 0, 17},
                         {-1, 1, 8},  {0, 1, 17},  {1, 1, 8},  {-1, 0, 17}};

class Growth : public ::testing::Test {
protected:
    void SetUp() override {
        configure_platform({});   // no window: a poll only pops what the test pushed
        reset_screen();
        reset_palette();
        clear_key_buffer();
        growth::reset_state();
        script_random(nullptr);
    }
    void TearDown() override {
        script_random(nullptr);
        clear_key_buffer();
    }

    static void use_half_side(int16_t half) {
        growth::half_side = half;
        growth::probe_distance = static_cast<int16_t>(2 * half);
    }
    // The next step samples (x, y).
    void sample_at(int x, int y, int steps = 1) {
        draws.clear();
        for (int i = 0; i < steps; ++i) {
            draws.push_back(pick(x, screen_width));
            draws.push_back(pick(y, screen_height));
        }
        script_random(&draws);
    }

    std::vector<float> draws;
};

// threshold, half_side, then each seed's x, y and colour; fifteen squares, later ones over earlier ones;
// the score starts at 16 and the keyboard is not read.
TEST_F(Growth, SetUpTakesThresholdHalfSideThenEachSeed) {
    struct Seed {
        int x, y;
    };
    const Seed seeds[15] = {{100, 100}, {106, 100}, {0, 0},     {639, 479}, {200, 150},
                            {240, 180}, {280, 210}, {320, 240}, {360, 270}, {400, 300},
                            {440, 330}, {480, 360}, {520, 390}, {560, 420}, {600, 450}};
    draws = {pick(37, 66), pick(3, 4)};
    for (int i = 1; i <= 15; ++i) {
        draws.push_back(pick(seeds[i - 1].x, 640));
        draws.push_back(pick(seeds[i - 1].y, 480));
        if (i == 1) add_colour(draws, 29, 29, 29);   // every component dim: drawn again
        add_colour(draws, i == 1 ? 30 : 3 * i, i == 1 ? 0 : 63 - i, i == 1 ? 0 : i);
    }
    draws.push_back(0.5f);   // spare: a draw too many shows in the count, not as an abort
    fill_screen(9);          // the set-up clears what was there
    ASSERT_TRUE(push_key(ordinary_key('q')));
    script_random(&draws);
    growth::set_up_run();

    EXPECT_EQ(random_draw_count(), 2u + 15 * 5 + 3);
    EXPECT_EQ(growth::threshold, 37);
    EXPECT_EQ(growth::half_side, 5);
    EXPECT_EQ(growth::probe_distance, 10);
    EXPECT_EQ(growth::sample_score, 16);
    EXPECT_EQ(pending_keys(), 1) << "the set-up does not read the keyboard";
    EXPECT_EQ(palette.registers[1].red, 30);
    EXPECT_EQ(palette.registers[1].green, 0);
    EXPECT_EQ(palette.registers[1].blue, 0);
    for (int i = 2; i <= 15; ++i) {
        EXPECT_EQ(palette.registers[i].red, 3 * i) << i;
        EXPECT_EQ(palette.registers[i].green, 63 - i) << i;
        EXPECT_EQ(palette.registers[i].blue, i) << i;
    }
    int coloured = 0;
    for (int i = 1; i <= 15; ++i) {
        SCOPED_TRACE(i);
        Extent e = extent_of(i);
        coloured += e.count;
        const Seed& s = seeds[i - 1];
        if (i == 1) {   // columns 101-105 went to seed 2
            EXPECT_EQ(e.count, 6 * 11);
            EXPECT_EQ(e.left, 95);
            EXPECT_EQ(e.right, 100);
        } else if (i == 3) {
            EXPECT_EQ(e.count, 36);
            EXPECT_EQ(e.left, 0);
            EXPECT_EQ(e.top, 0);
            EXPECT_EQ(e.right, 5);
            EXPECT_EQ(e.bottom, 5);
        } else if (i == 4) {
            EXPECT_EQ(e.count, 36);
            EXPECT_EQ(e.left, 634);
            EXPECT_EQ(e.top, 474);
            EXPECT_EQ(e.right, 639);
            EXPECT_EQ(e.bottom, 479);
        } else {
            EXPECT_EQ(e.count, 121);
            EXPECT_EQ(e.left, s.x - 5);
            EXPECT_EQ(e.right, s.x + 5);
            EXPECT_EQ(e.top, s.y - 5);
            EXPECT_EQ(e.bottom, s.y + 5);
        }
    }
    EXPECT_EQ(extent_of(0).count, screen_width * screen_height - coloured);
}

struct SquareCase {
    int16_t half_side, x, y;
    int left, top, right, bottom;
};

// A square reaches half_side each way from its centre, clipped at the screen's edges.
TEST_F(Growth, SquareCoversHalfSideEachWayClipped) {
    const SquareCase cases[] = {
        {2, 320, 240, 318, 238, 322, 242}, {5, 320, 240, 315, 235, 325, 245}, {5, 0, 0, 0, 0, 5, 5},
        {5, 639, 479, 634, 474, 639, 479}, {3, 639, 0, 636, 0, 639, 3},       {4, 2, 300, 0, 296, 6, 304},
    };
    for (const SquareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "half side " << c.half_side << " at " << c.x << "," << c.y);
        fill_screen(7);   // a stamp covers what is there
        use_half_side(c.half_side);
        growth::stamp_square(12, c.x, c.y);
        Extent e = extent_of(12);
        EXPECT_EQ(e.left, c.left);
        EXPECT_EQ(e.top, c.top);
        EXPECT_EQ(e.right, c.right);
        EXPECT_EQ(e.bottom, c.bottom);
        EXPECT_EQ(e.count, (c.right - c.left + 1) * (c.bottom - c.top + 1));
        EXPECT_EQ(extent_of(7).count, screen_width * screen_height - e.count);
    }
}

// Each probe lies probe_distance away in its direction and, read as background, adds its weight.
TEST_F(Growth, EachProbeAddsItsWeightWhenItsPixelIsBackground) {
    const int x = 320, y = 240, distance = 6;
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "probe " << p.dx << "," << p.dy);
        fill_screen(2);
        screen.pixels[y + p.dy * distance][x + p.dx * distance] = 0;
        // background just inside and just outside the probe's place count for nothing
        screen.pixels[y + p.dy * (distance - 1)][x + p.dx * (distance - 1)] = 0;
        screen.pixels[y + p.dy * (distance + 1)][x + p.dx * (distance + 1)] = 0;
        use_half_side(3);
        growth::threshold = 65;
        growth::sample_score = 16;
        sample_at(x, y);
        EXPECT_EQ(growth::run_step(), StepEnd::next_step);
        EXPECT_EQ(growth::sample_colour, 2);
        EXPECT_EQ(growth::weight, p.weight);
        EXPECT_EQ(growth::sample_score, 17);
    }
    fill_screen(2);
    for (const Probe& p : probes) screen.pixels[y + p.dy * distance][x + p.dx * distance] = 0;
    sample_at(x, y);
    growth::run_step();
    EXPECT_EQ(growth::weight, 100);
}

struct EdgeCase {
    int16_t x, y;
    int weight;   // of the probes on the screen, all background
};

// A probe off the screen adds nothing: next to an edge the weight cannot reach some thresholds.
TEST_F(Growth, ProbesOffTheScreenAddNothing) {
    const EdgeCase cases[] = {
        {0, 0, 42},     {639, 0, 42}, {0, 479, 42}, {639, 479, 42}, {3, 3, 42},   // probe distance 4
        {0, 240, 67},   {320, 0, 67}, {639, 240, 67}, {320, 479, 67}, {4, 4, 100}, {635, 475, 100},
    };
    for (const EdgeCase& c : cases) {
        for (int over = 0; over <= 1; ++over) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " threshold " << c.weight + over);
            fill_screen(0);
            screen.pixels[c.y][c.x] = 3;
            use_half_side(2);
            growth::threshold = static_cast<int16_t>(c.weight + over);
            growth::sample_score = 16;
            sample_at(c.x, c.y);
            EXPECT_EQ(growth::run_step(), StepEnd::next_step);
            EXPECT_EQ(growth::weight, c.weight);
            EXPECT_EQ(extent_of(3).count > 1, over == 0) << "a square is stamped only at the threshold";
        }
    }
}

struct ThresholdCase {
    const char* name;
    int16_t threshold;
    std::vector<int> empty;   // indices into probes
    bool stamps;
};

// A square of the sample's colour is stamped when the weight reaches the threshold.
TEST_F(Growth, SquareIsStampedWhenWeightReachesThreshold) {
    // probes 1, 3, 5, 7 are edges (17), 0, 2, 4, 6 corners (8)
    const ThresholdCase cases[] = {
        {"four edges 68", 65, {1, 3, 5, 7}, true},
        {"three edges two corners 67", 65, {1, 3, 5, 0, 6}, true},
        {"two edges four corners 66", 65, {3, 7, 0, 2, 4, 6}, true},
        {"all eight 100", 65, {0, 1, 2, 3, 4, 5, 6, 7}, true},
        {"two edges three corners 58", 65, {1, 5, 0, 2, 4}, false},
        {"three edges one corner 59", 65, {1, 3, 7, 2}, false},
        {"one edge four corners 49", 49, {7, 0, 2, 4, 6}, true},
        {"one edge four corners 49, threshold 50", 50, {7, 0, 2, 4, 6}, false},
        {"none, threshold 0", 0, {}, true},
        {"none, threshold 1", 1, {}, false},
    };
    const int x = 200, y = 300, distance = 6;
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill_screen(2);
        screen.pixels[y][x] = 11;
        for (int index : c.empty) screen.pixels[y + probes[index].dy * distance][x + probes[index].dx * distance] = 0;
        use_half_side(3);
        growth::threshold = c.threshold;
        growth::sample_score = 16;
        sample_at(x, y);
        EXPECT_EQ(growth::run_step(), StepEnd::next_step);
        Extent e = extent_of(11);
        if (c.stamps) {
            EXPECT_EQ(e.count, 49);
            EXPECT_EQ(e.left, x - 3);
            EXPECT_EQ(e.top, y - 3);
        } else {
            EXPECT_EQ(e.count, 1);
        }
        EXPECT_EQ(extent_of(0).count, int(c.empty.size())) << "the probe pixels are outside the square";
    }
}

struct ScoreCase {
    int16_t before;
    bool on_colour;
    int16_t after;
    StepEnd end;
};

// Background costs 2 while the score is above 2 and draws nothing; colour adds 1; 60 covers the screen.
TEST_F(Growth, ScoreFollowsTheSamples) {
    const ScoreCase cases[] = {
        {16, false, 14, StepEnd::next_step}, {3, false, 1, StepEnd::next_step}, {2, false, 2, StepEnd::next_step},
        {1, false, 1, StepEnd::next_step},   {59, false, 57, StepEnd::next_step}, {16, true, 17, StepEnd::next_step},
        {58, true, 59, StepEnd::next_step},  {59, true, 60, StepEnd::covered},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "score " << c.before << (c.on_colour ? " on colour" : " on background"));
        // colour all round, the sample pixel itself background or colour 5
        fill_screen(4);
        screen.pixels[50][60] = c.on_colour ? 5 : 0;
        std::vector<uint8_t> before(&screen.pixels[0][0], &screen.pixels[0][0] + sizeof screen.pixels);
        use_half_side(2);
        growth::threshold = 0;   // anything sampled on colour stamps
        growth::sample_score = c.before;
        sample_at(60, 50);
        EXPECT_EQ(growth::run_step(), c.end);
        EXPECT_EQ(growth::sample_score, c.after);
        if (c.on_colour) {
            EXPECT_EQ(extent_of(5).count, 25);
        } else {
            EXPECT_EQ(std::memcmp(before.data(), screen.pixels, before.size()), 0) << "nothing is drawn";
        }
    }
}

// The score starts at 16 and rises by at most 1 a step: a run cannot be covered before its 44th step.
TEST_F(Growth, UninterruptedRunIsCoveredAtTheEarliestOnStep44) {
    std::vector<float> set_up_draws = {pick(20, 66), pick(0, 4)};
    for (int i = 1; i <= 15; ++i) {
        set_up_draws.push_back(pick(30 * i, 640));
        set_up_draws.push_back(pick(25 * i, 480));
        add_colour(set_up_draws, 40, i, i);
    }
    script_random(&set_up_draws);
    growth::set_up_run();
    ASSERT_EQ(growth::sample_score, 16);
    sample_at(30, 25, 50);   // every step samples seed 1's centre
    for (int step = 1; step <= 43; ++step) {
        ASSERT_EQ(growth::run_step(), StepEnd::next_step) << "step " << step;
        ASSERT_EQ(growth::sample_colour, 1);
    }
    EXPECT_EQ(growth::run_step(), StepEnd::covered);
    EXPECT_EQ(growth::sample_score, 60);
    EXPECT_EQ(random_draw_count(), 2u * 44);
}

struct KeyCase {
    const char* name;
    KeyText key;
    StepEnd end;
};

// A key typed during the set-up waits for the first step's poll, which comes after that step's work.
TEST_F(Growth, KeyFromTheSetUpIsFoundAfterTheFirstStep) {
    const KeyCase cases[] = {
        {"Escape", ordinary_key(27), StepEnd::escape},
        {"ordinary key", ordinary_key('z'), StepEnd::key},
        {"extended key", extended_key(80), StepEnd::key},
        {"extended key with scan code 27", extended_key(27), StepEnd::key},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_key_buffer();
        std::vector<float> set_up_draws = {pick(0, 66), pick(0, 4)};   // threshold 0: every hit stamps
        for (int i = 1; i <= 15; ++i) {
            set_up_draws.push_back(pick(38 * i, 640));
            set_up_draws.push_back(pick(29 * i, 480));
            add_colour(set_up_draws, 40, i, i);
        }
        ASSERT_TRUE(push_key(c.key));
        script_random(&set_up_draws);
        growth::set_up_run();
        ASSERT_EQ(pending_keys(), 1);
        sample_at(38 + 2, 29);   // on seed 1, at the edge of its square
        EXPECT_EQ(growth::run_step(), c.end);
        EXPECT_TRUE(growth::key_text == c.key);
        EXPECT_EQ(growth::sample_score, 17);
        EXPECT_EQ(screen.pixels[29][38 + 4], 1) << "the step's square was stamped before the poll";
        EXPECT_EQ(pending_keys(), 0);
    }
    // a key outranks the score that would have covered the screen
    ASSERT_TRUE(push_key(ordinary_key('k')));
    growth::sample_score = 59;
    sample_at(38, 29);
    EXPECT_EQ(growth::run_step(), StepEnd::key);
    EXPECT_EQ(growth::sample_score, 60);
}

}  // namespace
