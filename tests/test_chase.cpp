// test_chase.cpp -- kestiran's run set-up and frame: the draws it takes, the pursuit ring, the dot and
// line runs, the end of a run by distance, by a key and by Escape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "chase.h"
#include "keyboard.h"
#include "palette.h"
#include "platform.h"
#include "random.h"
#include "screen.h"
#include "support.h"

namespace {

using chase::FrameEnd;

int lit_pixel_count() {
    int count = 0;
    for (const auto& row : screen.pixels)
        for (uint8_t pixel : row) count += (pixel != 0);
    return count;
}

struct Point {
    float x, y;
};

class Chase : public ::testing::Test {
protected:
    void SetUp() override {
        configure_platform({});   // no window: a poll only pops what the test pushed
        reset_screen();
        reset_palette();
        clear_key_buffer();
        chase::reset_state();
        script_random(nullptr);
    }
    void TearDown() override {
        script_random(nullptr);
        clear_key_buffer();
    }

    // A run built by hand: the points, the kind of run and the step.
    static void place(const std::vector<Point>& points, bool dot_run, float step) {
        chase::point_count = static_cast<int16_t>(points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            chase::point_x[i + 1] = points[i].x;
            chase::point_y[i + 1] = points[i].y;
        }
        chase::dot_mode = dot_run ? -1 : 0;
        chase::step_fraction = step;
    }

    static std::vector<Point> current_points() {
        std::vector<Point> points;
        for (int i = 1; i <= chase::point_count; ++i) points.push_back({chase::point_x[i], chase::point_y[i]});
        return points;
    }

    // Where the points stand after one frame: each point in turn moves step of the way towards the next
    // one, the last towards the first, which has already moved; sums in double, stored as float.
    static std::vector<Point> after_one_frame(std::vector<Point> points, float step, float& distance) {
        distance = 0;
        size_t n = points.size();
        for (size_t i = 0; i < n; ++i) {
            const Point& goal = points[(i + 1) % n];
            float dx = static_cast<float>(double{goal.x} - double{points[i].x});
            float dy = static_cast<float>(double{goal.y} - double{points[i].y});
            distance = static_cast<float>(double{distance} + std::fabs(double{dx}) + std::fabs(double{dy}));
            points[i].x = static_cast<float>(double{points[i].x} + double{dx} * double{step});
            points[i].y = static_cast<float>(double{points[i].y} + double{dy} * double{step});
        }
        return points;
    }

    std::vector<float> draws;
};

// Two set-ups in a row: a dot run of 15 points at class 10 (with start circles at every edge and one colour
// retried), then a line run of 6 points at class 0 that clears the picture and draws nothing.
TEST_F(Chase, SetUpTakesCountClassThenEachPointsPlaceAndColour) {
    const Point places[15] = {{0, 240},  {639, 100}, {320, 0},   {100, 479}, {0, 0},
                              {639, 479}, {200, 200}, {260, 150}, {330, 330}, {400, 120},
                              {460, 260}, {520, 380}, {140, 330}, {70, 120},  {560, 60}};
    draws = {pick(9, 10), pick(10, 11)};
    for (int i = 1; i <= 15; ++i) {
        draws.push_back(pick(int(places[i - 1].x), 640));
        draws.push_back(pick(int(places[i - 1].y), 480));
        if (i == 1) add_colour(draws, 29, 29, 29);   // every component dim: drawn again
        add_colour(draws, 30 + i, i, 2 * i);
    }
    draws.push_back(0.5f);   // spare: a draw too many shows in the count, not as an abort
    script_random(&draws);
    chase::set_up_run();

    EXPECT_EQ(random_draw_count(), 2u + 15 * 5 + 3);
    EXPECT_EQ(chase::point_count, 15);
    EXPECT_EQ(chase::speed_class, 10);
    EXPECT_NE(chase::dot_mode, 0);
    EXPECT_EQ(chase::step_fraction, static_cast<float>(15.0 / 16500.0) / 2);
    for (int i = 1; i <= 15; ++i) {
        SCOPED_TRACE(i);
        const Point& p = places[i - 1];
        EXPECT_EQ(chase::point_x[i], p.x);
        EXPECT_EQ(chase::point_y[i], p.y);
        const ColourRegister& reg = palette.registers[i];
        EXPECT_EQ(reg.red, 30 + i);
        EXPECT_EQ(reg.green, i);
        EXPECT_EQ(reg.blue, 2 * i);
        // The radius-3 ring: its four axis pixels where they are on the screen, the centre left alone.
        const int offsets[4][2] = {{3, 0}, {-3, 0}, {0, 3}, {0, -3}};
        for (const auto& o : offsets) {
            int x = int(p.x) + o[0], y = int(p.y) + o[1];
            if (x >= 0 && x < screen_width && y >= 0 && y < screen_height) {
                EXPECT_EQ(screen.pixels[y][x], i) << x << "," << y;
            }
        }
        EXPECT_EQ(screen.pixels[int(p.y)][int(p.x)], 0);
    }

    const Point line_places[6] = {{10, 20}, {630, 20}, {630, 470}, {320, 240}, {10, 470}, {5, 5}};
    draws = {pick(0, 10), pick(0, 11)};
    for (int i = 1; i <= 6; ++i) {
        draws.push_back(pick(int(line_places[i - 1].x), 640));
        draws.push_back(pick(int(line_places[i - 1].y), 480));
        add_colour(draws, 5 * i, 63 - i, 0);
    }
    draws.push_back(0.5f);
    script_random(&draws);
    chase::set_up_run();

    EXPECT_EQ(random_draw_count(), 2u + 6 * 5);
    EXPECT_EQ(chase::point_count, 6);
    EXPECT_EQ(chase::speed_class, 0);
    EXPECT_EQ(chase::dot_mode, 0);
    EXPECT_EQ(chase::step_fraction, 0.025f);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(chase::point_x[i], line_places[i - 1].x) << i;
        EXPECT_EQ(chase::point_y[i], line_places[i - 1].y) << i;
        EXPECT_EQ(palette.registers[i].red, 5 * i) << i;
        EXPECT_EQ(palette.registers[i].green, 63 - i) << i;
    }
    EXPECT_EQ(lit_pixel_count(), 0) << "a line run starts on a cleared picture with nothing drawn";
}

// The first run is a dot run, then line, dot, line, whether a run ends by distance or by a key.
TEST_F(Chase, RunsAlternateDotLineEvenWhenAKeyEndsThem) {
    seed_random(7);
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        chase::set_up_run();
        bool dot_run = run % 2 == 1;
        EXPECT_EQ(chase::dot_mode != 0, dot_run);
        EXPECT_EQ(lit_pixel_count() > 0, dot_run) << "start circles only in a dot run";
        if (run == 2) {
            // End this one by distance: every point on one spot.
            for (int i = 1; i <= chase::point_count; ++i) chase::point_x[i] = chase::point_y[i] = 50;
            EXPECT_EQ(chase::run_frame(), FrameEnd::met);
        } else {
            ASSERT_TRUE(push_key(ordinary_key('x')));
            EXPECT_EQ(chase::run_frame(), FrameEnd::key);
        }
    }
}

struct MoveCase {
    const char* name;
    std::vector<Point> points;
    bool dot_run;
    float step;
};

// Each point moves towards the next one of the ring; the last towards point 1, which has already moved.
TEST_F(Chase, EachPointMovesTowardsTheNextTheLastTowardsTheFirstsNewPlace) {
    const MoveCase cases[] = {
        {"six points, halfway", {{100, 100}, {200, 100}, {200, 300}, {40, 300}, {40, 20}, {500, 460}}, true, 0.5f},
        {"fifteen points, halfway",
         {{0, 0}, {16, 8}, {64, 0}, {128, 32}, {256, 64}, {300, 100}, {400, 20}, {620, 40},
          {600, 200}, {500, 400}, {300, 460}, {200, 300}, {100, 440}, {20, 300}, {8, 120}},
         false, 0.5f},
        // 21 * 0.025f formed in single precision would land on a different float
        {"double precision sums", {{1, 1}, {22, 27}, {22, 27}, {22, 27}, {22, 27}, {22, 27}}, false, 0.025f},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_screen();
        place(c.points, c.dot_run, c.step);
        float distance = 0;
        std::vector<Point> expected = after_one_frame(c.points, c.step, distance);
        EXPECT_EQ(chase::run_frame(), FrameEnd::next_frame);
        EXPECT_EQ(chase::frame_distance, distance);
        EXPECT_EQ(chase::target, 1);
        std::vector<Point> got = current_points();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, expected[i].x) << "point " << i + 1;
            EXPECT_EQ(got[i].y, expected[i].y) << "point " << i + 1;
        }
    }
    // The halfway cases by hand: point 1 halfway to point 2, the last halfway to point 1's new place.
    place(cases[0].points, true, 0.5f);
    chase::run_frame();
    EXPECT_EQ(chase::point_x[1], 150.f);
    EXPECT_EQ(chase::point_y[1], 100.f);
    EXPECT_EQ(chase::point_x[6], 325.f);   // (500 + 150) / 2
    EXPECT_EQ(chase::point_y[6], 280.f);   // (460 + 100) / 2
    place(cases[1].points, false, 0.5f);
    chase::run_frame();
    // point 1 went from (0, 0) to (8, 4); point 15 at (8, 120) goes halfway there, not towards (0, 0)
    EXPECT_EQ(chase::point_x[15], 8.f);
    EXPECT_EQ(chase::point_y[15], 62.f);
    // The fixture's third case does tell double sums from single ones.
    volatile float step = 0.025f, dx = 21.f;
    volatile float product = dx * step;
    EXPECT_NE(1.f + product, static_cast<float>(1.0 + 21.0 * double{step}));
}

struct DistanceCase {
    const char* name;
    float gap;        // points 2-6 stand this far right of point 1: the frame distance is twice it
    bool dot_run;
    FrameEnd end;
};

// A frame distance of 70 or less ends the run; the least float above 70 does not.
TEST_F(Chase, FrameDistanceOfSeventyOrLessEndsTheRun) {
    const float just_over = std::nextafter(35.f, 100.f);
    ASSERT_EQ(2 * just_over, std::nextafter(70.f, 100.f));
    const DistanceCase cases[] = {
        {"exactly 70, line", 35.f, false, FrameEnd::met},
        {"exactly 70, dot", 35.f, true, FrameEnd::met},
        {"just over 70, line", just_over, false, FrameEnd::next_frame},
        {"just over 70, dot", just_over, true, FrameEnd::next_frame},
        {"68", 34.f, false, FrameEnd::met},
        {"0", 0.f, true, FrameEnd::met},
        {"72", 36.f, true, FrameEnd::next_frame},
    };
    for (const DistanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> points(6, Point{c.gap, 200});
        points[0] = {0, 200};
        place(points, c.dot_run, 0);
        EXPECT_EQ(chase::run_frame(), c.end);
        EXPECT_EQ(chase::frame_distance, 2 * c.gap);
    }
}

struct KeyCase {
    const char* name;
    KeyText key;
    bool points_met;   // whether the frame distance alone would end the run
    FrameEnd end;
};

// A waiting key is read once, after every point was drawn and moved; it outranks the distance.
TEST_F(Chase, AKeyIsReadOnceAfterAllPointsMoved) {
    const KeyCase cases[] = {
        {"ordinary key", ordinary_key('a'), false, FrameEnd::key},
        {"ordinary key, points met", ordinary_key(' '), true, FrameEnd::key},
        {"Escape", ordinary_key(27), false, FrameEnd::escape},
        {"Escape, points met", ordinary_key(27), true, FrameEnd::escape},
        {"extended key", extended_key(72), false, FrameEnd::key},
        {"extended key with scan code 27", extended_key(27), true, FrameEnd::key},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_screen();
        clear_key_buffer();
        std::vector<Point> points = {{100, 100}, {200, 100}, {200, 200}, {170, 200}, {130, 200}, {100, 200}};
        if (c.points_met)
            for (Point& p : points) p = {300, 300};
        place(points, false, 0.5f);
        float distance = 0;
        std::vector<Point> expected = after_one_frame(points, 0.5f, distance);
        ASSERT_TRUE(push_key(c.key));
        EXPECT_EQ(chase::run_frame(), c.end);
        EXPECT_TRUE(chase::key_text == c.key);
        EXPECT_EQ(pending_keys(), 0);
        std::vector<Point> got = current_points();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, expected[i].x) << "point " << i + 1;
            EXPECT_EQ(got[i].y, expected[i].y) << "point " << i + 1;
        }
        // the last point's line was drawn too
        EXPECT_EQ(screen.pixels[int(expected[0].y)][int(expected[0].x)], 6);
    }
}

// Two keys typed quickly: the first ends this run, the next run's first frame finds the second.
TEST_F(Chase, TheSecondOfTwoQuickKeysEndsTheNextRun) {
    seed_random(3);
    chase::set_up_run();
    ASSERT_TRUE(push_key(ordinary_key('a')));
    ASSERT_TRUE(push_key(ordinary_key(27)));
    EXPECT_EQ(chase::run_frame(), FrameEnd::key);
    EXPECT_TRUE(chase::key_text == ordinary_key('a'));
    EXPECT_EQ(pending_keys(), 1);
    chase::set_up_run();
    EXPECT_EQ(pending_keys(), 1) << "the set-up does not read the keyboard";
    EXPECT_EQ(chase::run_frame(), FrameEnd::escape);
    EXPECT_EQ(pending_keys(), 0);
    EXPECT_NE(chase::run_frame(), FrameEnd::escape);
}

// A dot run lights each point where it stood before its move, in its own attribute, and nothing else.
TEST_F(Chase, DotRunLightsOnlyThePlacesBeforeEachMove) {
    const std::vector<Point> points = {{100, 100}, {200, 100}, {200, 300}, {40, 300}, {40, 20}, {500, 460}};
    place(points, true, 0.5f);
    EXPECT_EQ(chase::run_frame(), FrameEnd::next_frame);
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(screen.pixels[int(points[i].y)][int(points[i].x)], i + 1) << "point " << i + 1;
    EXPECT_EQ(lit_pixel_count(), 6) << "the places after the move stay dark";
    EXPECT_EQ(screen.pixels[100][150], 0);   // point 1's new place
}

// A line run draws from each point to its target before the point moves; the last line ends at point 1's
// new place, so the old closing edge is never drawn.
TEST_F(Chase, LineRunDrawsFromEachPointToItsTarget) {
    place({{100, 100}, {200, 100}, {200, 200}, {170, 200}, {130, 200}, {100, 200}}, false, 0.5f);
    EXPECT_EQ(chase::run_frame(), FrameEnd::next_frame);
    EXPECT_EQ(screen.pixels[100][100], 1);   // start of line 1
    EXPECT_EQ(screen.pixels[100][125], 1);
    EXPECT_EQ(screen.pixels[100][200], 2);   // line 2 starts where line 1 ended
    EXPECT_EQ(screen.pixels[150][200], 2);
    EXPECT_EQ(screen.pixels[200][185], 3);
    EXPECT_EQ(screen.pixels[200][150], 4);
    EXPECT_EQ(screen.pixels[200][115], 5);
    EXPECT_EQ(screen.pixels[200][100], 6);
    EXPECT_EQ(screen.pixels[100][150], 6);   // the end of line 6: point 1 after its move
    EXPECT_EQ(screen.pixels[150][125], 6);   // halfway along it
    EXPECT_EQ(screen.pixels[150][100], 0);   // the old closing edge
}

// Points and targets that round to one pixel give a one-pixel line.
TEST_F(Chase, LineBetweenPointsOnOnePixelLightsOnePixel) {
    place({{10.2f, 10.3f}, {9.6f, 9.8f}, {10.4f, 10.1f}, {9.9f, 10.45f}, {10.f, 9.7f}, {10.3f, 10.2f}}, false, 0);
    EXPECT_EQ(chase::run_frame(), FrameEnd::met);
    EXPECT_EQ(lit_pixel_count(), 1);
    EXPECT_EQ(screen.pixels[10][10], 6);
}

}  // namespace
