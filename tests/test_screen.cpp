// test_screen.cpp -- the attribute picture's drawing services: rounding, lines, circles, boxes, clipping,
// reading, text cells, the cursor, dirty tiles and the readers' views of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "font.h"
#include "palette.h"
#include "screen.h"
#include "support.h"

namespace {

using Point = std::pair<long, long>;   // column, row
using PointSet = std::set<Point>;

// Gathers the picture as a set of (column, row) points. Attribute 0 counts as background here, so
// a test that compares through this set has to draw with a non-zero attribute.
PointSet non_zero_pixels() {
    PointSet lit;
    for (long y = 0; y < screen_height; ++y)
        for (long x = 0; x < screen_width; ++x)
            if (screen.pixels[y][x] != 0) lit.insert({x, y});
    return lit;
}

// Each entry of dirty_tiles is a 64-bit mask with bit n standing for tile column n. The loop walks
// all 64 bits, not just the 40 columns the picture needs, so a mark set past the right edge turns
// up as an unexpected tile.
PointSet dirty_tile_set() {
    PointSet tiles;
    for (long row = 0; row < tile_rows; ++row)
        for (long column = 0; column < 64; ++column)
            if (screen.dirty_tiles[row] >> column & 1) tiles.insert({column, row});
    return tiles;
}

// The drawing's marks forgotten, as if every reader had taken them in.
void forget_drawn_tiles() {
    for (uint64_t& row : screen.dirty_tiles) row = 0;
}

// The tiles that a set of drawn pixels lies in. The division truncates towards zero, so a point at
// -1 would land in tile 0: pass in clipped points.
PointSet tiles_of(const PointSet& pixels) {
    PointSet tiles;
    for (const Point& p : pixels) tiles.insert({p.first / tile_size, p.second / tile_size});
    return tiles;
}

// Both corners are included, so box(2, 2, 10, 2) is nine pixels. The corners must come in
// ascending order; a reversed pair gives an empty set.
PointSet box(long x1, long y1, long x2, long y2) {
    PointSet points;
    for (long y = y1; y <= y2; ++y)
        for (long x = x1; x <= x2; ++x) points.insert({x, y});
    return points;
}

// Keeps failure messages readable: twenty points are written out, and a twenty-first is replaced
// by the dots.
std::string describe(const PointSet& points) {
    std::string text;
    int shown = 0;
    for (const Point& p : points) {
        if (shown++ == 20) return text + " ...";
        text += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    }
    return text.empty() ? "(none)" : text;
}

// Starts the tests from a reset picture and palette. The marks are forgotten last, so the tests
// that compare dirty tiles begin with none, whatever the resets do to them.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_screen();
        reset_palette();
        forget_drawn_tiles();
    }
    // Writes straight into the pixel array, past the drawing services, so no tile is marked by it.
    void fill_whole_screen(uint8_t attribute) { std::memset(screen.pixels, attribute, sizeof screen.pixels); }
};

// ---- rounding: nearest, halves to even; what rounds off the screen is dropped ----

struct RoundingCase {
    // The point as handed to the service; column and row below are looked at only when the point
    // lands on the screen.
    double x, y;
    bool on;          // whether the rounded point lies on the screen
    long column, row;
};

TEST_F(ScreenTest, SetPixelRoundsToNearestHalvesToEvenAndDropsOffScreenPoints) {
    // The halves are what tell the rule apart from rounding up: 2.5 goes to 2 but 3.5 to 4, and
    // 638.5 stays on at 638 while 639.5 goes to 640, one past the last column. On the low side
    // -0.5 goes to 0 and is kept, and -0.51 goes to -1 and is dropped.
    const RoundingCase cases[] = {
        {2.5, 3.5, true, 2, 4},       {-0.5, 0.0, true, 0, 0},     {0.49, 1.5, true, 0, 2},
        {4.5, 5.5, true, 4, 6},       {7.51, 8.49, true, 8, 8},    {638.5, 478.5, true, 638, 478},
        {639.4, 479.4, true, 639, 479}, {639.5, 10, false, 0, 0},  {10, 479.5, false, 0, 0},
        {-0.51, 10, false, 0, 0},     {10, -0.6, false, 0, 0},     {-1, -1, false, 0, 0},
        {640, 0, false, 0, 0},        {0, 480, false, 0, 0},       {1e9, -1e9, false, 0, 0},
    };
    for (const RoundingCase& c : cases) {
        SCOPED_TRACE("set_pixel(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        // Without this the pixel of the case before would be counted as lit by this one.
        reset_screen();
        set_pixel(c.x, c.y, 12);
        PointSet expected;
        // For a dropped point the expected set stays empty, so a point wrongly held at the edge
        // instead of dropped fails the comparison.
        if (c.on) expected.insert({c.column, c.row});
        PointSet lit = non_zero_pixels();
        EXPECT_EQ(lit, expected) << "lit: " << describe(lit);
        if (c.on) {
            EXPECT_EQ(screen.pixels[c.row][c.column], 12);
            EXPECT_EQ(read_pixel(c.x, c.y), 12) << "read_pixel rounds like set_pixel";
        }
    }
}

TEST_F(ScreenTest, EveryShapeRoundsItsCoordinates) {
    // ends (1.5, 2.5) and (9.5, 2.5) round to (2, 2) and (10, 2)
    draw_line(1.5, 2.5, 9.5, 2.5, 6);
    EXPECT_EQ(non_zero_pixels(), box(2, 2, 10, 2));

    // corners (0.5, 1.5) and (2.5, 3.5) round to (0, 2) and (2, 4)
    reset_screen();
    // Rounding halves up would give columns 1 to 3 instead of 0 to 2, so the columns are the
    // telling part here; the rows come out as 2 to 4 either way.
    fill_box(0.5, 1.5, 2.5, 3.5, 6);
    EXPECT_EQ(non_zero_pixels(), box(0, 2, 2, 4));

    // centre (20.5, 21.5) rounds to (20, 22), radius 3.5 to 4 -- compare with the whole-number circle
    reset_screen();
    // The whole-number circle serves as the model, so this check needs no knowledge of which
    // pixels make up a ring of radius 4.
    draw_circle(20, 22, 4, 6);
    PointSet whole = non_zero_pixels();
    reset_screen();
    draw_circle(20.5, 21.5, 3.5, 6);
    EXPECT_EQ(non_zero_pixels(), whole);
    // and radius 2.5 rounds to 2, not 3
    reset_screen();
    draw_circle(50, 50, 2, 6);
    PointSet two = non_zero_pixels();
    reset_screen();
    draw_circle(50, 50, 2.5, 6);
    EXPECT_EQ(non_zero_pixels(), two);
}

// ---- lines ----

// The line from one end to the other: both ends, one pixel for every step along the longer axis, each
// within half a pixel of the true line.
void expect_line_pixels(const PointSet& lit, long x1, long y1, long x2, long y2) {
    // Four checks work together: both ends are lit, the count is right, each pixel is near the
    // true line, and no two share a step. Dropping one lets a broken line through, for instance
    // one with a gap and a doubled pixel elsewhere.
    EXPECT_TRUE(lit.count({x1, y1})) << "first end missing";
    EXPECT_TRUE(lit.count({x2, y2})) << "last end missing";
    long dx = x2 - x1, dy = y2 - y1;
    // At exactly 45 degrees both axes are equally long and x is taken; either would do, as both
    // advance by one pixel a step.
    bool x_major = std::labs(dx) >= std::labs(dy);
    long length = std::max(std::labs(dx), std::labs(dy));
    // An ASSERT in a helper leaves the helper only, so after a wrong count the pixel checks are
    // skipped but the calling test goes on with its next line.
    ASSERT_EQ(lit.size(), static_cast<size_t>(length + 1)) << describe(lit);
    for (const Point& p : lit) {
        long major = x_major ? p.first : p.second;
        long minor = x_major ? p.second : p.first;
        long major_start = x_major ? x1 : y1, major_end = x_major ? x2 : y2;
        long minor_start = x_major ? y1 : x1, minor_delta = x_major ? dy : dx;
        EXPECT_GE(major, std::min(major_start, major_end));
        EXPECT_LE(major, std::max(major_start, major_end));
        // The signed differences make this work in both directions. For (10,3)-(0,0) at column 5
        // it is 3 + (-5 * -3) / -10 = 1.5, the same as for the line drawn the other way. A
        // single-pixel line has no major length and would divide zero by zero, hence the first
        // branch.
        double ideal = length == 0 ? minor_start
                                   : minor_start + double(major - major_start) * minor_delta /
                                                       (major_end - major_start);
        // An ideal value of 1.5 allows row 1 as well as row 2, so the test does not dictate how
        // ties are broken; the tiny margin keeps floating-point error from failing an exact half.
        EXPECT_LE(std::abs(minor - ideal), 0.5 + 1e-9)
            << "pixel (" << p.first << "," << p.second << ") strays from the line";
    }
    // one pixel per major step: sizes match and no two pixels share a major coordinate
    std::set<long> majors;
    // With length + 1 pixels, all inside the major range and all on different major coordinates,
    // no step can be missing.
    for (const Point& p : lit) majors.insert(x_major ? p.first : p.second);
    EXPECT_EQ(majors.size(), lit.size());
}

TEST_F(ScreenTest, LineIncludesBothEndsWithOnePixelPerStep) {
    struct Case { long x1, y1, x2, y2; };
    // Both directions of horizontal, vertical and sloping lines, 45 degrees, shallow and steep
    // slopes, the shortest two-pixel lines, and the two diagonals of the whole picture.
    const Case cases[] = {
        {10, 10, 30, 10}, {30, 10, 10, 10}, {5, 5, 5, 40},   {5, 40, 5, 5},   {0, 0, 20, 20},
        {20, 0, 0, 20},   {0, 0, 10, 3},    {10, 3, 0, 0},   {5, 5, 7, 20},   {300, 200, 290, 100},
        {100, 100, 101, 100}, {100, 100, 101, 101}, {0, 479, 639, 0}, {639, 0, 0, 479},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line (" + std::to_string(c.x1) + "," + std::to_string(c.y1) + ")-(" +
                     std::to_string(c.x2) + "," + std::to_string(c.y2) + ")");
        reset_screen();
        draw_line(c.x1, c.y1, c.x2, c.y2, 9);
        expect_line_pixels(non_zero_pixels(), c.x1, c.y1, c.x2, c.y2);
    }
}

TEST_F(ScreenTest, LineWhoseEndsRoundToOnePixelSetsThatPixel) {
    draw_line(3.4, 5.6, 2.6, 6.4, 7);   // both ends round to (3, 6)
    EXPECT_EQ(non_zero_pixels(), PointSet({{3, 6}}));
    reset_screen();
    // Rounding halves up would make the ends (3, 3) and (2, 2) and light two pixels.
    draw_line(2.5, 2.5, 1.5, 1.5, 7);   // halves to even: both ends are (2, 2)
    EXPECT_EQ(non_zero_pixels(), PointSet({{2, 2}}));
}

TEST_F(ScreenTest, LineOffTheScreenIsClippedWithoutError) {
    draw_line(-10, 5, 10, 5, 4);
    EXPECT_EQ(non_zero_pixels(), box(0, 5, 10, 5));

    reset_screen();
    draw_line(-10, -10, 10, 10, 4);
    // The line takes 21 steps, of which the ten from -10 to -1 fall off the screen. Clipping must
    // leave the slope alone, so the visible part still runs from (0, 0) along the diagonal.
    PointSet diagonal;
    for (long i = 0; i <= 10; ++i) diagonal.insert({i, i});
    EXPECT_EQ(non_zero_pixels(), diagonal);

    reset_screen();
    draw_line(-5000, 240, 5000, 240, 4);
    EXPECT_EQ(non_zero_pixels(), box(0, 240, 639, 240));

    reset_screen();
    draw_line(-100, -100, -1, -50, 4);          // wholly off
    // Column 640 and row 480 are the first ones off the picture, so these two lines catch a bound
    // that is one too wide. No reset is needed between the three, as none of them may light
    // anything.
    draw_line(640, 0, 700, 479, 4);
    draw_line(0, 480, 639, 480, 4);
    EXPECT_TRUE(non_zero_pixels().empty());
}

// Coordinates beyond any screen: NaN, infinities and values too large for a long. The points that are
// drawn are those of the ends held at +-2^20 (NaN at -2^20), never a pixel the wild value's conversion
// might land on, and the time charged is that of the held line.
TEST_F(ScreenTest, WildCoordinatesAreHeldFarOffTheScreen) {
    // 1e19 is finite but above the largest 64-bit long, about 9.2e18, so converting it directly
    // would be undefined behaviour in C++, as it would be for the NaN and the infinities.
    const double nan = std::nan(""), inf = HUGE_VAL, beyond_long = 1e19;
    struct LineCase {
        double x1, y1, x2, y2;
        PointSet lit;
        // Pixels of the held line, including those off the screen, so this is usually far larger
        // than the lit set.
        long charged_pixels;
    };
    const long far = long{1} << 20;
    // The first line is held at column 1048576, so it is charged for 1048576 - 10 + 1 = 1048567
    // pixels although only the 630 from column 10 to 639 are lit.
    const LineCase lines[] = {
        {10, 5, inf, 5, box(10, 5, 639, 5), far - 10 + 1},
        {10, 5, beyond_long, 5, box(10, 5, 639, 5), far - 10 + 1},
        {-inf, 7, 3, 7, box(0, 7, 3, 7), far + 3 + 1},
        {nan, 9, 4, 9, box(0, 9, 4, 9), far + 4 + 1},
        {4, 3, 4, -beyond_long, box(4, 0, 4, 3), far + 3 + 1},
        {nan, nan, nan, nan, {}, 1},   // both ends held at (-2^20, -2^20): one pixel, far off
    };
    for (const LineCase& c : lines) {
        SCOPED_TRACE("line (" + std::to_string(c.x1) + "," + std::to_string(c.y1) + ")-(" + std::to_string(c.x2) +
                     "," + std::to_string(c.y2) + ")");
        reset_screen();
        // Taken after the reset, so that only the line's own charge is in the difference.
        uint64_t before = virtual_time_ns;
        draw_line(c.x1, c.y1, c.x2, c.y2, 5);
        EXPECT_EQ(virtual_time_ns - before,
                  service_costs.line_fixed + service_costs.line_per_pixel * uint64_t(c.charged_pixels));
        EXPECT_EQ(non_zero_pixels(), c.lit) << "lit: " << describe(non_zero_pixels());
    }
    const double wild[] = {nan, inf, -inf, beyond_long, -beyond_long, 1e300};
    for (double w : wild) {
        SCOPED_TRACE("coordinate " + std::to_string(w));
        reset_screen();
        // The wild value is tried as a column and then as a row, with the other coordinate at 0. A
        // conversion that gave 0 would therefore light the corner pixel.
        set_pixel(w, 0, 5);
        set_pixel(0, w, 5);
        EXPECT_TRUE(non_zero_pixels().empty()) << "lit: " << describe(non_zero_pixels());
        screen.pixels[0][0] = 3;   // a pixel a stray conversion to column or row 0 would read
        EXPECT_EQ(read_pixel(w, 0.0), -1);
        EXPECT_EQ(read_pixel(0.0, w), -1);
    }
}

// ---- circles ----

TEST_F(ScreenTest, RadiusThreeCircleIsTheSixteenPixelRingClippedAtTheEdges) {
    // The offsets are symmetric in both axes and in swapping x with y: (0, 3), (1, 3) and (2, 2)
    // with their mirror images make up the sixteen.
    const long ring[16][2] = {{0, 3},  {0, -3}, {3, 0},   {-3, 0},  {1, 3},  {-1, 3}, {1, -3}, {-1, -3},
                              {3, 1},  {3, -1}, {-3, 1},  {-3, -1}, {2, 2},  {-2, 2}, {2, -2}, {-2, -2}};
    // One centre leaves the ring whole; the others cut it at the four corners and near the left
    // and bottom edges. At (0, 0) just five pixels remain: (0, 3), (1, 3), (2, 2), (3, 1) and (3,
    // 0). A clipped pixel must vanish, not move to the edge or wrap to the neighbouring row.
    const Point centres[] = {{100, 100}, {0, 0}, {639, 479}, {639, 0}, {0, 479}, {1, 240}, {320, 478}};
    for (const Point& centre : centres) {
        SCOPED_TRACE("centre (" + std::to_string(centre.first) + "," + std::to_string(centre.second) + ")");
        reset_screen();
        draw_circle(centre.first, centre.second, 3, 11);
        PointSet expected;
        for (const auto& offset : ring) {
            long x = centre.first + offset[0], y = centre.second + offset[1];
            if (x >= 0 && x < screen_width && y >= 0 && y < screen_height) expected.insert({x, y});
        }
        PointSet lit = non_zero_pixels();
        EXPECT_EQ(lit, expected) << "lit: " << describe(lit);
        for (const Point& p : lit) EXPECT_EQ(screen.pixels[p.second][p.first], 11);
    }
}

// ---- boxes ----

TEST_F(ScreenTest, FillBoxCoversBothCornersInAnyOrderAndClips) {
    // The last four fields are the expected corners, already in order and clipped; they mean
    // nothing when any is false.
    struct Case { double x1, y1, x2, y2; bool any; long ex1, ey1, ex2, ey2; };
    // The first four cases name the same box from each of its corners. The box from (700, 490) to
    // (630, 470) is both reversed and partly off, so the corners have to be ordered as well as
    // clipped to give columns 630 to 639 and rows 470 to 479.
    const Case cases[] = {
        {10, 20, 13, 22, true, 10, 20, 13, 22},   {13, 20, 10, 22, true, 10, 20, 13, 22},
        {10, 22, 13, 20, true, 10, 20, 13, 22},   {13, 22, 10, 20, true, 10, 20, 13, 22},
        {50, 60, 50, 60, true, 50, 60, 50, 60},   {-5, -5, 3, 2, true, 0, 0, 3, 2},
        {700, 490, 630, 470, true, 630, 470, 639, 479}, {-100, 100, 1000, 101, true, 0, 100, 639, 101},
        {0, 0, 639, 479, true, 0, 0, 639, 479},   {-10, -10, -1, -1, false, 0, 0, 0, 0},
        {640, 0, 700, 10, false, 0, 0, 0, 0},     {0, 480, 10, 600, false, 0, 0, 0, 0},
        {-1, 100, -50, 200, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("fill_box(" + std::to_string(c.x1) + ", " + std::to_string(c.y1) + ", " +
                     std::to_string(c.x2) + ", " + std::to_string(c.y2) + ")");
        PointSet expected = c.any ? box(c.ex1, c.ey1, c.ex2, c.ey2) : PointSet{};
        // the fractional and the whole-number services alike
        reset_screen();
        fill_box(c.x1, c.y1, c.x2, c.y2, 13);
        EXPECT_EQ(non_zero_pixels(), expected);
        reset_screen();
        // The casts lose nothing, since the corners in the table are whole numbers, so both calls
        // must give the same box.
        fill_box(int(c.x1), int(c.y1), int(c.x2), int(c.y2), 13);
        EXPECT_EQ(non_zero_pixels(), expected) << "whole-number fill_box";
    }
}

// ---- reading ----

TEST_F(ScreenTest, ReadPixelGivesTheAttributeOrMinusOneOffTheScreenAndChangesNothing) {
    fill_box(0, 0, 639, 479, 5);
    // Each corner gets an attribute of its own, so a read that swaps column and row, or is off by
    // one at an edge, gives a wrong number instead of the right one by luck.
    set_pixel(0, 0, 1);
    set_pixel(639, 479, 2);
    set_pixel(639, 0, 3);
    set_pixel(0, 479, 4);
    // The marks left by the drawing above go first; any tile found dirty at the end then comes
    // from reading.
    forget_drawn_tiles();
    std::string before = screen_digest();

    EXPECT_EQ(read_pixel(0.0, 0.0), 1);
    EXPECT_EQ(read_pixel(639.0, 479.0), 2);
    EXPECT_EQ(read_pixel(639.0, 0.0), 3);
    EXPECT_EQ(read_pixel(0.0, 479.0), 4);
    EXPECT_EQ(read_pixel(320.0, 240.0), 5);
    EXPECT_EQ(read_pixel(-0.5, -0.5), 1) << "-0.5 rounds to 0";
    // Points just off each side, and fractions that round off: -0.6 goes to -1, 639.6 to 640 and
    // 479.6 to 480.
    const double off[][2] = {{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {-1, -1}, {640, 480},
                             {-0.6, 10}, {639.6, 10}, {10, 479.6}, {1e12, 0}};
    for (const auto& p : off) EXPECT_EQ(read_pixel(p[0], p[1]), -1) << "(" << p[0] << ", " << p[1] << ")";
    // The same edges again with whole-number arguments.
    EXPECT_EQ(read_pixel(-1, 0), -1);
    EXPECT_EQ(read_pixel(640, 0), -1);
    EXPECT_EQ(read_pixel(0, -1), -1);
    EXPECT_EQ(read_pixel(0, 480), -1);
    EXPECT_EQ(read_pixel(639, 479), 2);

    EXPECT_EQ(screen_digest(), before);
    EXPECT_TRUE(dirty_tile_set().empty()) << "reading marks no tile";
}

// ---- drawing replaces ----

TEST_F(ScreenTest, DrawingReplacesTheAttributeNeverCombinesIt) {
    // the same attribute twice stays (XOR would clear it); a different one replaces (XOR would give 10)
    const std::function<void(int)> draws[] = {
        [](int a) { set_pixel(40, 40, a); },
        [](int a) { draw_line(40, 40, 40, 40, a); },
        [](int a) { fill_box(40, 40, 40, 40, a); },
        [](int a) { draw_circle(40, 37, 3, a); },   // (40, 40) is on the ring
    };
    for (size_t i = 0; i < std::size(draws); ++i) {
        SCOPED_TRACE("drawing " + std::to_string(i));
        reset_screen();
        draws[i](9);
        draws[i](9);
        EXPECT_EQ(screen.pixels[40][40], 9);
        draws[i](3);
        EXPECT_EQ(screen.pixels[40][40], 3);
        // Attribute 0 has to overwrite like any other: a service that took it as transparent, or
        // combined it by OR, would leave 3 behind.
        draws[i](0);
        EXPECT_EQ(screen.pixels[40][40], 0);
    }
}

// ---- clear_screen ----

TEST_F(ScreenTest, ClearScreenZeroesEveryPixelAndHomesTheCursorButKeepsTheRegisters) {
    fill_box(0, 0, 639, 479, 7);
    write_line("some text");
    write_line("more");
    // Selects register 5 and then writes its red, green and blue in turn, so the palette no longer
    // matches its reset state and a clear that also reset it would show.
    port_write(dac_write_index_port, 5);
    port_write(dac_data_port, 1);
    port_write(dac_data_port, 2);
    port_write(dac_data_port, 3);
    ColourRegister registers[colour_register_count];
    std::copy(std::begin(palette.registers), std::end(palette.registers), registers);
    // Two lines written from row 1 leave the cursor on row 3. Were it still at row 1, the check
    // that clearing homes it would prove nothing.
    ASSERT_EQ(screen.cursor_row, 3);

    clear_screen();

    EXPECT_TRUE(non_zero_pixels().empty());
    EXPECT_EQ(screen.cursor_row, 1);
    EXPECT_EQ(screen.cursor_column, 1);
    for (int i = 0; i < colour_register_count; ++i) {
        EXPECT_EQ(palette.registers[i].red, registers[i].red) << "register " << i;
        EXPECT_EQ(palette.registers[i].green, registers[i].green) << "register " << i;
        EXPECT_EQ(palette.registers[i].blue, registers[i].blue) << "register " << i;
    }
    // The loop compares against a copy and would pass even if the port writes had been lost; this
    // makes sure that they took effect.
    EXPECT_EQ(palette.registers[5].red, 1);
}

// ---- text ----

// Every pixel of the cell at text row r, column c (1-based) is the glyph's: 15 where its bit is set.
void expect_cell_shows(int r, int c, unsigned char code) {
    for (int dy = 0; dy < cell_height; ++dy)
        for (int dx = 0; dx < cell_width; ++dx) {
            // The highest bit is the leftmost pixel: a glyph row of 0xC0 lights dx 0 and 1 and
            // leaves the other six at 0. Background pixels are checked too, as text paints the
            // whole cell.
            int expected = (font_glyphs[code][dy] & (0x80 >> dx)) ? 15 : 0;
            int x = 8 * (c - 1) + dx, y = 16 * (r - 1) + dy;
            // Stops at the first wrong pixel of this cell; the calling test carries on.
            ASSERT_EQ(screen.pixels[y][x], expected)
                << "cell row " << r << " col " << c << " ('" << code << "'), pixel (" << x << "," << y << ")";
        }
}

TEST_F(ScreenTest, WriteLinePaintsWholeCellsAtTheCursorAndMovesToTheNextRow) {
    // Attribute 3 is neither the ink, 15, nor the cell background, 0, so an unpainted pixel can be
    // told from both.
    fill_whole_screen(3);
    screen.cursor_row = 5;
    screen.cursor_column = 3;
    write_line("x#y");
    EXPECT_EQ(screen.cursor_row, 6);
    EXPECT_EQ(screen.cursor_column, 1);
    // The first line began at column 3 but this one must begin at column 1: a new line does not
    // keep the old indent.
    write_line("AB");
    EXPECT_EQ(screen.cursor_row, 7);
    EXPECT_EQ(screen.cursor_column, 1);

    // row 5 columns 3-5: pixel rows 64-79, columns 16-39; row 6 columns 1-2: rows 80-95, columns 0-15
    expect_cell_shows(5, 3, 'x');
    expect_cell_shows(5, 4, '#');
    expect_cell_shows(5, 5, 'y');
    expect_cell_shows(6, 1, 'A');
    expect_cell_shows(6, 2, 'B');
    // Sweeps the whole picture for paint outside the five cells, such as a cleared remainder of
    // the row. The first stray pixel ends the test.
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            bool in_row5 = y >= 64 && y <= 79 && x >= 16 && x <= 39;
            bool in_row6 = y >= 80 && y <= 95 && x >= 0 && x <= 15;
            if (!in_row5 && !in_row6) {
                ASSERT_EQ(screen.pixels[y][x], 3) << "pixel (" << x << "," << y << ") kept";
            }
        }
}

TEST_F(ScreenTest, WriteLineOverColourClearsTheCellBackground) {
    fill_whole_screen(9);
    write_line("A");
    int zeros = 0, others = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            // The comparisons add 0 or 1, so zeros counts background pixels and others counts
            // those that are neither background nor ink.
            zeros += screen.pixels[y][x] == 0;
            others += screen.pixels[y][x] != 0 && screen.pixels[y][x] != 15;
        }
    EXPECT_GT(zeros, 0) << "the cell's background pixels become 0";
    EXPECT_EQ(others, 0) << "no pixel of the cell keeps the colour underneath";
    // The nearest pixels to the right of the cell and below it, where a cell painted one too wide
    // or too high would show first.
    EXPECT_EQ(screen.pixels[0][8], 9);
    EXPECT_EQ(screen.pixels[16][0], 9);
}

TEST_F(ScreenTest, EmptyLineOnlyMovesTheCursor) {
    fill_box(0, 0, 639, 479, 6);
    // The digest is expected to stay the same while the cursor moves from row 4 to row 7, so it
    // must not take the cursor into account.
    std::string before = screen_digest();
    screen.cursor_row = 4;
    screen.cursor_column = 1;
    write_line("");
    EXPECT_EQ(screen_digest(), before);
    EXPECT_EQ(screen.cursor_row, 5);
    EXPECT_EQ(screen.cursor_column, 1);
    write_line("");
    write_line("");
    EXPECT_EQ(screen.cursor_row, 7);
    EXPECT_EQ(screen_digest(), before);
}

// ---- dirty tiles ----

TEST_F(ScreenTest, APixelMarksExactlyItsTile) {
    struct Case { double x, y; long tx, ty; };
    // Tiles are 16 pixels square: (15, 15), (16, 15) and (15, 16) sit on the three sides of a tile
    // corner, and (17, 33) gives 17 / 16 = 1 and 33 / 16 = 2.
    const Case cases[] = {{0, 0, 0, 0},    {15, 15, 0, 0},   {16, 15, 1, 0},   {15, 16, 0, 1},
                          {17, 33, 1, 2},  {639, 479, 39, 29}, {639, 0, 39, 0}, {0, 479, 0, 29},
                          {320, 240, 20, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE("pixel (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        // Earlier pixels may stay in the picture, since only the marks are compared; the marks
        // have to go or they would add up.
        forget_drawn_tiles();
        set_pixel(c.x, c.y, 1);
        EXPECT_EQ(dirty_tile_set(), PointSet({{c.tx, c.ty}}));
    }
    forget_drawn_tiles();
    set_pixel(-1, 5, 1);
    set_pixel(640, 5, 1);
    set_pixel(5, 480, 1);
    EXPECT_TRUE(dirty_tile_set().empty()) << "an off-screen pixel marks nothing";
}

TEST_F(ScreenTest, EachShapeMarksTheTilesOfThePixelsItDraws) {
    // The shapes cross tile edges, run off the screen or do both. The box from (15, 15) to (16,
    // 16) is just four pixels but touches four tiles.
    const std::function<void()> shapes[] = {
        [] { draw_line(3, 3, 200, 77, 5); },       [] { draw_line(600, 470, 630, 10, 5); },
        [] { draw_line(-50, 10, 50, 30, 5); },     [] { draw_circle(16, 16, 3, 5); },
        [] { draw_circle(0, 0, 3, 5); },           [] { draw_circle(639, 479, 3, 5); },
        [] { fill_box(15, 15, 16, 16, 5); },       [] { fill_box(100, 40, 300, 41, 5); },
        [] { fill_box(-20, 470, 5, 600, 5); },     [] { fill_box(0, 0, 639, 479, 5); },
        [] { fill_box(31, 31, 32, 32, 5); },
    };
    for (size_t i = 0; i < std::size(shapes); ++i) {
        SCOPED_TRACE("shape " + std::to_string(i));
        reset_screen();
        forget_drawn_tiles();
        shapes[i]();
        PointSet drawn = non_zero_pixels();
        // Guards the comparison below, which two empty sets would pass.
        ASSERT_FALSE(drawn.empty());
        // An exact match, so marking the tiles of a sloping line's bounding box would fail as
        // surely as leaving one out.
        EXPECT_EQ(dirty_tile_set(), tiles_of(drawn));
    }
}

TEST_F(ScreenTest, TextMarksTheTilesOfItsCells) {
    screen.cursor_row = 3;   // pixel rows 32-47: tile row 2
    write_line("abc");       // pixel columns 0-23: tile columns 0 and 1
    EXPECT_EQ(dirty_tile_set(), PointSet({{0, 2}, {1, 2}}));
}

// Each reader (the pace, the window, the recording) sees every tile drawn since it last took the picture
// in, whatever the others have taken in meanwhile.
TEST_F(ScreenTest, EachReaderSeesTheTilesDrawnSinceItLastLooked) {
    // Reads the view's own marks, not the screen's. Nothing but picture_view is called before they
    // are read, so the expectations below need that call to pass on what was drawn since the last
    // one.
    auto dirty_of = [](PictureReader reader) {
        PictureView& view = picture_view(reader);
        PointSet tiles;
        for (long row = 0; row < tile_rows; ++row)
            for (long column = 0; column < 64; ++column)
                if (view.dirty_tiles[row] >> column & 1) tiles.insert({column, row});
        return tiles;
    };
    const PictureReader readers[] = {PictureReader::pace, PictureReader::window, PictureReader::recording};
    // Brings the three views up to date first, so that the tiles seen later come from the two
    // pixels below alone.
    for (PictureReader reader : readers) remember_picture(screen, picture_view(reader));
    set_pixel(20, 20, 3);
    remember_picture(screen, picture_view(PictureReader::window));   // the window presented it
    EXPECT_TRUE(dirty_tile_set().empty()) << "the views took the screen's marks";
    set_pixel(300, 200, 4);
    // The window took in (20, 20), which is tile (1, 1), so it is left with the tile of (300,
    // 200): 300 / 16 = 18 and 200 / 16 = 12. The other two have taken in neither and still owe
    // both.
    EXPECT_EQ(dirty_of(PictureReader::window), PointSet({{18, 12}}));
    EXPECT_EQ(dirty_of(PictureReader::pace), PointSet({{1, 1}, {18, 12}}));
    EXPECT_EQ(dirty_of(PictureReader::recording), PointSet({{1, 1}, {18, 12}}));
    PictureView& recording = picture_view(PictureReader::recording);
    EXPECT_TRUE(any_tile_dirty(recording));
    remember_picture(screen, recording);
    EXPECT_FALSE(any_tile_dirty(recording));
    // Taking the picture in brings the pixels across as well as clearing the marks.
    EXPECT_EQ(recording.pixels[200][300], 4);
    EXPECT_EQ(dirty_of(PictureReader::pace), PointSet({{1, 1}, {18, 12}})) << "the pace's tiles stay its own";
}

// The rate rule's look at the pace's view: every pixel unlike the view once, the view up to date after.
TEST_F(ScreenTest, ThePaceNotesEachChangedPixelOnceAndTakesThePictureIn) {
    Pacer pacer;
    start_pacer(pacer, 1.0, 0.0, virtual_time_ns, screen.clears);
    PictureView& pace = picture_view(PictureReader::pace);
    // Has to come before the drawing: the count below is of pixels that differ from the view as it
    // stood here.
    start_pace_view(pacer);
    fill_box(100, 100, 109, 109, 6);   // 100 pixels
    set_pixel(5, 5, 0);                // drawn, but as it was
    set_pixel(630, 470, 2);
    begin_pace_service(pacer);
    note_picture_changes(pacer, picture_view(PictureReader::pace));
    // 100 from the box, none from the pixel redrawn as 0, and 1 from the last. The box lies within
    // one tile of 256 pixels, so counting by tile instead of by pixel would give far more.
    EXPECT_EQ(pacer.window_sum, 101u);
    EXPECT_FALSE(any_tile_dirty(pace));
    int unlike = 0;
    // Looks at the whole picture, so a change that was counted but not copied into the view is
    // found.
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) unlike += pace_seen_attribute(x, y) != screen.pixels[y][x];
    EXPECT_EQ(unlike, 0);
    begin_pace_service(pacer);
    note_picture_changes(pacer, picture_view(PictureReader::pace));
    EXPECT_EQ(pacer.window_sum, 101u) << "nothing drawn since: nothing more";
}

// ---- the fast paths against plain models: lines wholly on the screen, small boxes ----

// A checkerboard-like pattern of background and colour: a fast path that skipped or assumed either shows.
void paint_pattern() {
    // One pixel in five gets 3, shifted from row to row: columns 0, 5, 10 in row 0 and 1, 6, 11 in
    // row 1. The tests that use it draw with 9 or 6, which the pattern does not contain. It writes
    // the array directly and marks no tile.
    for (long y = 0; y < screen_height; ++y)
        for (long x = 0; x < screen_width; ++x) screen.pixels[y][x] = ((x * 7 + y * 3) % 5 == 0) ? 3 : 0;
}

// The all-octant Bresenham, one pixel at a time.
PointSet model_line(long x, long y, long end_x, long end_y) {
    PointSet points;
    long dx = std::labs(end_x - x), dy = -std::labs(end_y - y);
    // Equal coordinates give a step of -1, which does no harm. On a horizontal line with dx 10 the
    // doubled error stays at 20, never at or below 10, so y does not move; a single point ends the
    // loop before its step counts.
    long step_x = x < end_x ? 1 : -1, step_y = y < end_y ? 1 : -1;
    long error = dx + dy;
    for (long n = std::max(dx, -dy) + 1; n > 0; --n) {
        points.insert({x, y});
        // Taken once, before either test, so that both decide from the same error and a diagonal
        // step can move x and y together. For (0,0)-(10,3) the error starts at 7: 14 moves x only,
        // then 8 moves both, giving (1, 0) and (2, 1).
        long twice = 2 * error;
        if (twice >= dy) error += dy, x += step_x;
        if (twice <= dx) error += dx, y += step_y;
    }
    return points;
}

TEST_F(ScreenTest, LinesOnTheScreenDrawTheModelsPixelsAndTiles) {
    // A fixed seed, so the same 400 lines are drawn on every run and a failure can be repeated.
    std::mt19937 ends(12);
    for (int i = 0; i < 400; ++i) {
        // Every octant, short and long, across tile rows and columns, ends on tile edges now and then.
        long x1 = long(ends() % 640), y1 = long(ends() % 480);
        // Every fourth line is short: its end lies -40 to 39 pixels from its start on each axis
        // before clamping. For the others the range is -640 to 639, and the clamp leaves many ends
        // on the edges of the picture.
        long length = i % 4 == 0 ? 40 : 640;
        long x2 = std::clamp(x1 + long(ends() % (2 * length)) - length, 0L, 639L);
        long y2 = std::clamp(y1 + long(ends() % (2 * length)) - length, 0L, 479L);
        if (i % 7 == 0) x2 = x1;
        if (i % 11 == 0) y2 = y1;
        // Moves the start to the top row of its tile and the end to the bottom row of its own:
        // rows 100 and 75 become 96 and 79. The largest result is 464 + 15 = 479, still on the
        // screen.
        if (i % 13 == 0) y1 = (y1 / 16) * 16, y2 = (y2 / 16) * 16 + 15;
        SCOPED_TRACE("line (" + std::to_string(x1) + "," + std::to_string(y1) + ")-(" + std::to_string(x2) + "," +
                     std::to_string(y2) + ")");
        paint_pattern();
        forget_drawn_tiles();
        PointSet expected = model_line(x1, y1, x2, y2);
        draw_line(double(x1), double(y1), double(x2), double(y2), 9);
        PointSet drawn;
        // Looks for attribute 9 alone, as non_zero_pixels would also pick up the 3s of the
        // pattern.
        for (long y = 0; y < screen_height; ++y)
            for (long x = 0; x < screen_width; ++x)
                if (screen.pixels[y][x] == 9) drawn.insert({x, y});
        ASSERT_EQ(drawn, expected);
        ASSERT_EQ(dirty_tile_set(), tiles_of(expected));
    }
}

// Lines are drawn a tile row at a time: every short line from the pixels around a tile corner, in every
// direction, starts, ends or turns at a tile edge somewhere. Only the square around the corner is
// looked at; nothing outside it can be drawn.
TEST_F(ScreenTest, ShortLinesAroundATileCornerDrawTheModelsPixelsAndTiles) {
    // Pixel 48 begins a tile and 47 ends the one before, so the four starting pixels surround a
    // tile corner. A reach of 18 is more than a tile: from 48 a line gets to 66, beyond the next
    // edge at 64.
    const long corner_x = 48, corner_y = 48, reach = 18;
    for (long x1 = corner_x - 1; x1 <= corner_x; ++x1)
        for (long y1 = corner_y - 1; y1 <= corner_y; ++y1)
            for (long x2 = x1 - reach; x2 <= x1 + reach; ++x2)
                for (long y2 = y1 - reach; y2 <= y1 + reach; ++y2) {
                    PointSet expected = model_line(x1, y1, x2, y2);
                    for (const Point& p : expected) screen.pixels[p.second][p.first] = 0;
                    forget_drawn_tiles();
                    draw_line(double(x1), double(y1), double(x2), double(y2), 9);
                    PointSet drawn;
                    // The square runs from 12 to 84 while the lines stay between 29 and 66, which
                    // leaves a margin for stray pixels. Scanning it instead of the whole picture
                    // keeps these 5476 lines quick. Found pixels are set back to 0 so that the
                    // next line starts clean.
                    for (long y = corner_y - 2 * reach; y <= corner_y + 2 * reach; ++y)
                        for (long x = corner_x - 2 * reach; x <= corner_x + 2 * reach; ++x)
                            if (screen.pixels[y][x] == 9) drawn.insert({x, y}), screen.pixels[y][x] = 0;
                    ASSERT_EQ(drawn, expected) << "line (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
                    ASSERT_EQ(dirty_tile_set(), tiles_of(expected))
                        << "line (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
                }
}

TEST_F(ScreenTest, SmallBoxesChangeOnlyTheirPixelsAndMarkTheirTiles) {
    struct Case {
        long x1, y1, x2, y2;
    };
    const Case cases[] = {
        {10, 10, 14, 14},     {100, 200, 110, 210}, {630, 470, 639, 479},   // the last pixel of the picture
        {634, 100, 644, 110}, {-5, -5, 5, 5},       {624, 0, 639, 30},      // sixteen wide, 31 high
        {300, 300, 300, 300}, {15, 15, 16, 16},     {0, 0, 639, 0},         // a whole row: the plain path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("box (" + std::to_string(c.x1) + "," + std::to_string(c.y1) + ")-(" + std::to_string(c.x2) + "," +
                     std::to_string(c.y2) + ")");
        paint_pattern();
        // Static because a copy of the picture takes 307200 bytes, a lot to put on the stack.
        static uint8_t before[screen_height][screen_width];
        std::memcpy(before, screen.pixels, sizeof before);
        forget_drawn_tiles();
        fill_box(int(c.x1), int(c.y1), int(c.x2), int(c.y2), 6);
        // The box as clipped: columns 634 to 644 become 634 to 639, and -5 to 5 becomes 0 to 5.
        PointSet inside = box(std::max(c.x1, 0L), std::max(c.y1, 0L), std::min(c.x2, 639L), std::min(c.y2, 479L));
        for (long y = 0; y < screen_height; ++y)
            for (long x = 0; x < screen_width; ++x) {
                bool in = inside.count({x, y}) != 0;
                // Outside the box the old pattern must survive, so a fast path that writes a few
                // pixels too many is caught even where it writes background.
                ASSERT_EQ(screen.pixels[y][x], in ? 6 : before[y][x]) << "pixel " << x << "," << y;
            }
        EXPECT_EQ(dirty_tile_set(), tiles_of(inside));
    }
}

}  // namespace
