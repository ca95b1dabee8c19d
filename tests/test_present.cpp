// test_present.cpp -- where the picture lands in a destination; that whole-scale draws put each register's
// value exactly in its block, leaving everything else alone; that fit's blocks are whole pixels with single
// seams, that a shrunk picture keeps every lit pixel visible, and that dirty-tile draws agree with whole ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "present.h"

namespace {

void expect_viewport(const Viewport& got, const Viewport& expected) {
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.scale, expected.scale);
}

TEST(Viewport, LargestWholeScaleCentred) {
    const struct { int width, height; Viewport expected; } cases[] = {
        {640, 480, {0, 0, 640, 480, 1}},
        {1280, 960, {0, 0, 1280, 960, 2}},
        {1920, 1080, {320, 60, 1280, 960, 2}},
        {1366, 768, {363, 144, 640, 480, 1}},
        {1279, 959, {319, 239, 640, 480, 1}},
        {2560, 1440, {320, 0, 1920, 1440, 3}},
    };
    for (const auto& c : cases) {
        Viewport v = fit_viewport(c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        expect_viewport(v, c.expected);
    }
}

TEST(Viewport, SmallDestinationShowsTheWholePictureAtFourByThree) {
    const struct { int width, height; } cases[] = {{320, 240}, {639, 480}, {800, 400}, {200, 300}};
    for (const auto& c : cases) {
        Viewport v = fit_viewport(c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(v.scale, 0);
        EXPECT_EQ(v.width * 3, v.height * 4);
        EXPECT_GE(v.x, 0);
        EXPECT_GE(v.y, 0);
        EXPECT_LE(v.x + v.width, c.width);
        EXPECT_LE(v.y + v.height, c.height);
        // Fills one direction to within a 4:3 step, centred in the other.
        EXPECT_TRUE(c.width - v.width < 4 || c.height - v.height < 3);
        EXPECT_LE(std::abs((c.width - v.width) - 2 * v.x), 1);
        EXPECT_LE(std::abs((c.height - v.height) - 2 * v.y), 1);
    }
    EXPECT_EQ(fit_viewport(320, 240).width, 320);
}

TEST(Viewport, ScalingModes) {
    const Scaling whole{}, fit{ScaleMode::fit, 1}, three{ScaleMode::fixed, 3}, one{ScaleMode::fixed, 1};
    const struct { int width, height; Scaling scaling; Viewport expected; } cases[] = {
        {1024, 768, whole, {192, 144, 640, 480, 1}},
        {1024, 768, fit, {0, 0, 1024, 768, 0}},      // 1.6x: resampled
        {1920, 1080, fit, {240, 0, 1440, 1080, 0}},
        {1280, 1024, fit, {0, 32, 1280, 960, 2}},    // a whole factor happens to fill it
        {2560, 1440, three, {320, 0, 1920, 1440, 3}},
        {1920, 1080, three, {320, 60, 1280, 960, 2}}, // 3x does not fit: the largest that does
        {2560, 1440, one, {960, 480, 640, 480, 1}},
        {320, 240, one, {0, 0, 320, 240, 0}},         // smaller than the picture: every mode shrinks it
        {320, 240, fit, {0, 0, 320, 240, 0}},
    };
    for (const auto& c : cases) {
        Viewport v = fit_viewport(c.width, c.height, c.scaling);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " +
                     std::to_string(int(c.scaling.mode)) + " factor " + std::to_string(c.scaling.factor));
        expect_viewport(v, c.expected);
    }
}

TEST(Scaling, ParsesWholeFitAndFactors) {
    const struct { const char* text; bool good; ScaleMode mode; int factor; } cases[] = {
        {"whole", true, ScaleMode::whole, 1}, {"fit", true, ScaleMode::fit, 1},
        {"1", true, ScaleMode::fixed, 1},     {"16", true, ScaleMode::fixed, 16},
        {"0", false, {}, 0},   {"17", false, {}, 0}, {"02", false, {}, 0}, {"", false, {}, 0},
        {"2x", false, {}, 0},  {"-1", false, {}, 0}, {"Fit", false, {}, 0}, {"1.5", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Scaling scaling{ScaleMode::fit, 7};
        EXPECT_EQ(parse_scaling(c.text, scaling), c.good);
        if (c.good) {
            EXPECT_EQ(scaling.mode, c.mode);
            EXPECT_EQ(scaling.factor, c.factor);
        } else {
            EXPECT_EQ(scaling.factor, 7) << "left alone";
        }
    }
}

constexpr uint32_t sentinel = 0xDEADBEEF;
constexpr int padding = 7;   // pixels past each row's end, which no draw may touch

struct Destination {
    int width, height;
    int stride;   // pixels per row
    std::vector<uint32_t> pixels;
    PresentTarget target() {
        return {pixels.data(), int(stride * sizeof(uint32_t)), width, height};
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * stride + x]; }
};

Destination make_destination(int width, int height) {
    Destination d{width, height, width + padding, {}};
    d.pixels.assign(size_t(d.stride) * height, sentinel);
    return d;
}

class Present : public ::testing::Test {
protected:
    static AttributePicture picture;
    uint32_t values[colour_register_count];

    void SetUp() override {
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                picture.pixels[y][x] = uint8_t((x * 7 + y * 3 + x / 5) % 16);
        for (uint64_t& row : picture.dirty_tiles) row = 0;
        for (int i = 0; i < colour_register_count; ++i) values[i] = 0xFF000000u + 0x010203u * uint32_t(i + 1);
    }

    bool tile_dirty(int source_x, int source_y) const {
        return (picture.dirty_tiles[source_y / tile_size] >> (source_x / tile_size)) & 1;
    }

    // The picture pixel nearest to a destination pixel, or false outside the viewport.
    static bool sample(const Viewport& v, int x, int y, int& source_x, int& source_y) {
        if (x < v.x || x >= v.x + v.width || y < v.y || y >= v.y + v.height) return false;
        source_x = int(int64_t{x - v.x} * screen_width / v.width);
        source_y = int(int64_t{y - v.y} * screen_height / v.height);
        return true;
    }

    // A destination of width x height that shows the whole picture, and `shown` remembering it: a window
    // before changes are presented into it.
    Destination showing_whole_picture(int width, int height, const Scaling& scaling, PresentRects& written,
                                      PictureView& shown) {
        Destination d = make_destination(width, height);
        present_whole_picture(picture, values, d.target(), written, scaling);
        remember_picture(picture, shown);
        return d;
    }

    // Every destination pixel, the padding included, against what it should hold.
    template <typename Expected>
    void check_pixels(const Destination& d, Expected expected) {
        int wrong = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.stride; ++x) {
                uint32_t want = x < d.width ? expected(x, y) : sentinel;
                if (d.at(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << d.at(x, y)
                                  << " not " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
};

AttributePicture Present::picture;

TEST_F(Present, WholePictureFillsViewportAndBorder) {
    const struct { int width, height; } sizes[] = {{1300, 980}, {1280, 960}, {1366, 768}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Destination d = make_destination(size.width, size.height);
        PresentRects written;
        present_whole_picture(picture, values, d.target(), written);
        Viewport v = fit_viewport(size.width, size.height);
        check_pixels(d, [&](int x, int y) {
            int sx, sy;
            return sample(v, x, y, sx, sy) ? values[picture.pixels[sy][sx]] : values[border_register];
        });
        ASSERT_EQ(written.count, 1);
        EXPECT_EQ(written.rects[0].x, 0);
        EXPECT_EQ(written.rects[0].y, 0);
        EXPECT_EQ(written.rects[0].width, size.width);
        EXPECT_EQ(written.rects[0].height, size.height);
    }
}

TEST_F(Present, TwiceScaleMakesEvenTwoByTwoBlocks) {
    Destination d = make_destination(1300, 980);   // 2x with a 10-pixel letterbox
    PresentRects written;
    present_whole_picture(picture, values, d.target(), written);
    for (int sy : {0, 1, 240, 479})
        for (int sx : {0, 1, 333, 639})
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(d.at(10 + 2 * sx + k % 2, 10 + 2 * sy + k / 2), values[picture.pixels[sy][sx]])
                    << sx << "," << sy;
    EXPECT_EQ(d.at(9, 10), values[border_register]);
    EXPECT_EQ(d.at(1290, 969), values[border_register]);
}

// One presentation after another, each with the registers' values and the scale of its moment: nothing
// drawn keeps the colours or the blocks of the one before.
TEST_F(Present, EachPresentationDrawsWithItsOwnColoursAndScale) {
    uint32_t recoloured[colour_register_count];
    for (int i = 0; i < colour_register_count; ++i) recoloured[i] = values[i] ^ 0x00FF00FFu;
    uint32_t one_changed[colour_register_count];
    std::memcpy(one_changed, values, sizeof one_changed);
    one_changed[15] = 0xFF123456u;   // the last attribute only: the high nibble of a pair
    const struct {
        const char* name;
        const uint32_t* first;
        int first_width, first_height;
        const uint32_t* then;
        int then_width, then_height;
    } cases[] = {
        {"new colours at 2x", values, 1280, 960, recoloured, 1280, 960},
        {"one colour changed at 3x", values, 1920, 1440, one_changed, 1920, 1440},
        {"2x, then 3x", values, 1280, 960, values, 1920, 1440},
        {"4x, then 1x with new colours", values, 2560, 1920, recoloured, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Destination first = make_destination(c.first_width, c.first_height);
        PresentRects written;
        present_whole_picture(picture, c.first, first.target(), written);
        Destination then = make_destination(c.then_width, c.then_height);
        picture.dirty_tiles[3] = uint64_t{1} << 7 | uint64_t{1} << 8;   // the few tiles of a small update too
        Destination tiles = make_destination(c.then_width, c.then_height);
        present_dirty_tiles(picture, c.then, tiles.target(), written);
        present_whole_picture(picture, c.then, then.target(), written);
        Viewport v = fit_viewport(c.then_width, c.then_height);
        check_pixels(then, [&](int x, int y) {
            int sx, sy;
            return sample(v, x, y, sx, sy) ? c.then[picture.pixels[sy][sx]] : c.then[border_register];
        });
        check_pixels(tiles, [&](int x, int y) {
            int sx, sy;
            return sample(v, x, y, sx, sy) && tile_dirty(sx, sy) ? c.then[picture.pixels[sy][sx]] : sentinel;
        });
        picture.dirty_tiles[3] = 0;
    }
}

TEST_F(Present, DirtyDrawTouchesOnlyDirtyTiles) {
    picture.dirty_tiles[0] = 0b111 | uint64_t{1} << 39;   // a run and the last column
    picture.dirty_tiles[1] = 0b111;                        // the same run below
    picture.dirty_tiles[2] = 0b011;                        // a shorter one under that
    picture.dirty_tiles[5] = uint64_t{1} << 10 | uint64_t{1} << 12;
    picture.dirty_tiles[29] = uint64_t{1} << 20;
    picture.dirty_tiles[7] = uint64_t{0xFF} << 40;         // past the last column: not the picture's
    const struct { int width, height; int rects; } sizes[] = {
        {1280, 960, 6}, {1366, 768, 6}, {1300, 980, 6}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Destination d = make_destination(size.width, size.height);
        PresentRects written;
        present_dirty_tiles(picture, values, d.target(), written);
        Viewport v = fit_viewport(size.width, size.height);
        check_pixels(d, [&](int x, int y) {
            int sx, sy;
            return sample(v, x, y, sx, sy) && tile_dirty(sx, sy) ? values[picture.pixels[sy][sx]] : sentinel;
        });
        // The rectangles cover the drawn pixels once each and nothing else.
        std::vector<int> covered(size_t(size.width) * size.height, 0);
        for (int i = 0; i < written.count; ++i) {
            const PresentRect& r = written.rects[i];
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= size.width &&
                        r.y + r.height <= size.height);
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) ++covered[size_t(y) * size.width + x];
        }
        int wrong = 0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                int sx, sy;
                int want = sample(v, x, y, sx, sy) && tile_dirty(sx, sy) ? 1 : 0;
                wrong += covered[size_t(y) * size.width + x] != want;
            }
        EXPECT_EQ(wrong, 0);
        if (size.rects >= 0) {
            EXPECT_EQ(written.count, size.rects);
        }
    }
}

// Along one axis of a drawn picture of stripes (attribute 1 and 2 alternating across that axis): each
// destination line is a pure stripe colour or a mix of the two; "" or what is wrong.
std::string check_blocks(const std::vector<uint32_t>& line, uint32_t a, uint32_t b, int source_size, int factor) {
    int runs = 0, run = 0, seams = 0;
    uint32_t last = 0;
    bool after_seam = false;
    for (size_t i = 0; i <= line.size(); ++i) {
        uint32_t value = i < line.size() ? line[i] : 0;
        bool pure = value == a || value == b;
        if (run > 0 && (!pure || value != last || i == line.size())) {
            if (run != factor)
                return "a block of " + std::to_string(run) + " at " + std::to_string(i) + ", not " + std::to_string(factor);
            ++runs;
            run = 0;
        }
        if (i == line.size()) break;
        if (pure) {
            if (run == 0 && runs > 0 && !after_seam && value == last)
                return "two blocks of one colour side by side at " + std::to_string(i);
            last = value;
            ++run;
            after_seam = false;
        } else {
            if (after_seam) return "two seams side by side at " + std::to_string(i);
            for (int lane = 0; lane < 4; ++lane) {
                uint32_t x = value >> 8 * lane & 255, lo = std::min(a >> 8 * lane & 255, b >> 8 * lane & 255),
                         hi = std::max(a >> 8 * lane & 255, b >> 8 * lane & 255);
                if (x < lo || x > hi) return "a seam at " + std::to_string(i) + " that is no mix of its neighbours";
            }
            if (runs == 0 && run == 0) return "a seam before the first block";
            ++seams;
            after_seam = true;
        }
    }
    if (runs != source_size) return std::to_string(runs) + " blocks, not " + std::to_string(source_size);
    if (size_t(seams) != line.size() - size_t(factor) * source_size)
        return std::to_string(seams) + " seams for " + std::to_string(line.size() - size_t(factor) * source_size) +
               " pixels left over";
    return "";
}

TEST_F(Present, FitMakesWholePixelBlocksWithSingleSeams) {
    const uint32_t a = 0xFF10E040, b = 0xFF8020C0;
    values[1] = a;
    values[2] = b;
    const struct { int width, height; } sizes[] = {{1024, 768}, {1440, 1080}, {1000, 750}, {2000, 1500}, {700, 530}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Viewport v = fit_viewport(size.width, size.height, {ScaleMode::fit, 1});
        ASSERT_EQ(v.scale, 0);
        for (bool across : {true, false}) {
            SCOPED_TRACE(across ? "columns" : "rows");
            for (int y = 0; y < screen_height; ++y)
                for (int x = 0; x < screen_width; ++x) picture.pixels[y][x] = uint8_t(1 + (across ? x : y) % 2);
            Destination d = make_destination(size.width, size.height);
            PresentRects written;
            present_whole_picture(picture, values, d.target(), written, {ScaleMode::fit, 1});
            std::vector<uint32_t> line;
            int length = across ? v.width : v.height;
            for (int i = 0; i < length; ++i) line.push_back(across ? d.at(v.x + i, v.y + v.height / 2) : d.at(v.x + v.width / 3, v.y + i));
            int source = across ? screen_width : screen_height;
            EXPECT_EQ(check_blocks(line, a, b, source, length / source), "");
            // Stripes run straight: every line across the other axis is the same.
            for (int i = 0; i < length; i += 37)
                for (int j = 0; j < (across ? v.height : v.width); j += 53)
                    ASSERT_EQ(across ? d.at(v.x + i, v.y + j) : d.at(v.x + j, v.y + i), line[i]);
            if (v.x + v.width < size.width) {
                EXPECT_EQ(d.at(v.x + v.width, v.y), values[border_register]);
            }
            if (v.y > 0) {
                EXPECT_EQ(d.at(v.x, v.y - 1), values[border_register]);
            }
        }
    }
}

// A line run's picture on a small screen: every lit picture pixel lights the destination pixel its centre
// falls in, however far the picture is shrunk; a plain area keeps its exact colour.
TEST_F(Present, ShrunkPictureKeepsEveryLitPixelVisible) {
    for (int y = 0; y < screen_height; ++y) std::fill_n(picture.pixels[y], screen_width, uint8_t{0});
    values[0] = 0xFF000000;
    values[3] = 0xFF203F10;   // a dark colour: a quarter of it must still show
    for (int i = 0; i < 600; ++i) picture.pixels[(i * 7) % 480][(i * 13 + i / 3) % 640] = 3;   // lone dots
    for (int x = 0; x < 640; ++x) picture.pixels[x * 3 / 4][x] = 3;                            // a line
    for (int y = 400; y < 480; ++y) std::fill_n(picture.pixels[y] + 500, 140, uint8_t{5});     // an area
    const struct { int width, height; Scaling scaling; } cases[] = {
        {320, 240, {}}, {639, 479, {}}, {213, 160, {}}, {400, 300, {ScaleMode::fit, 1}}, {96, 72, {ScaleMode::fixed, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Destination d = make_destination(c.width, c.height);
        PresentRects written;
        present_whole_picture(picture, values, d.target(), written, c.scaling);
        Viewport v = fit_viewport(c.width, c.height, c.scaling);
        ASSERT_EQ(v.scale, 0);
        int dark = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                if (picture.pixels[y][x] != 3) continue;
                int dx = int((int64_t{2 * x + 1} * v.width) / (2 * screen_width));
                int dy = int((int64_t{2 * y + 1} * v.height) / (2 * screen_height));
                dark += (d.at(v.x + dx, v.y + dy) & 0xFFFFFF) == 0;
            }
        EXPECT_EQ(dark, 0) << "lit picture pixels shown black";
        EXPECT_EQ(d.at(v.x + v.width - 2, v.y + v.height - 2), values[5]) << "inside the plain area";
        EXPECT_EQ(d.at(v.x, v.y + v.height / 4), values[0]) << "the background stays black where nothing is lit";
        if (v.x > 0) {
            EXPECT_EQ(d.at(v.x - 1, v.y), values[border_register]);
        }
    }
}

TEST_F(Present, HalfSizeAveragesEachTwoByTwo) {
    values[1] = 0xFF000000;
    values[2] = 0xFF10FE83;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) picture.pixels[y][x] = uint8_t(x % 2 == 0 && y % 2 == 0 ? 2 : 1);
    Destination d = make_destination(320, 240);
    PresentRects written;
    present_whole_picture(picture, values, d.target(), written);
    // A quarter of each channel, rounded up: 0x10 / 4 = 4, 0xFE / 4 = 63.5 -> 64, 0x83 / 4 = 32.75 -> 33.
    for (int y : {0, 1, 120, 239})
        for (int x : {0, 1, 160, 319}) EXPECT_EQ(d.at(x, y), 0xFF044021u) << x << "," << y;
}

// Drawing only the dirty tiles after a change gives what drawing the whole new picture gives, at every
// kind of scale: the seams and averages along a changed tile's edge included.
TEST_F(Present, DirtyDrawsAgreeWithWholeDrawsWhenResampled) {
    const struct { int width, height; Scaling scaling; } cases[] = {
        {1024, 768, {ScaleMode::fit, 1}}, {1920, 1080, {ScaleMode::fit, 1}}, {320, 240, {}},
        {333, 250, {}}, {20, 15, {}}, {1280, 960, {ScaleMode::fit, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SetUp();
        Destination d = make_destination(c.width, c.height);
        PresentRects written;
        present_whole_picture(picture, values, d.target(), written, c.scaling);
        Destination before = d;
        // Change some tiles (and only those), as drawing does, marking them dirty.
        const int tiles[][2] = {{0, 0}, {1, 0}, {7, 5}, {39, 29}, {20, 12}, {21, 13}};
        for (const auto& t : tiles) {
            for (int y = t[1] * tile_size; y < (t[1] + 1) * tile_size; ++y)
                for (int x = t[0] * tile_size; x < (t[0] + 1) * tile_size; ++x)
                    picture.pixels[y][x] = uint8_t((x * 5 + y) % 16);
            picture.dirty_tiles[t[1]] |= uint64_t{1} << t[0];
        }
        present_dirty_tiles(picture, values, d.target(), written, c.scaling);
        Destination whole = make_destination(c.width, c.height);
        PresentRects all;
        present_whole_picture(picture, values, whole.target(), all, c.scaling);
        check_pixels(d, [&](int x, int y) { return whole.at(x, y); });
        // Every pixel that changed lies in a written rectangle.
        int outside = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                if (d.at(x, y) == before.at(x, y)) continue;
                bool in = false;
                for (int i = 0; i < written.count; ++i) {
                    const PresentRect& r = written.rects[i];
                    in = in || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
                }
                outside += !in;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_LE(written.count, most_present_rects);
    }
}

// A presentation of changes against a destination that shows the picture as it was: afterwards the same
// pixels as a whole presentation of the new picture, only changed pixels' boxes written, shown up to date.
TEST_F(Present, ChangesDrawOnlyWhatDiffersFromTheShownPicture) {
    struct Change { int x1, y1, x2, y2; };   // a box of picture pixels set to a new attribute, marked dirty
    const struct {
        const char* name;
        std::vector<Change> changes;
        std::vector<int> repainted_tiles;   // tile indices (row * 40 + column) marked dirty, pixels unchanged
        int width, height;
        Scaling scaling;
        int rects;          // -1: not checked
        int written_area;   // destination pixels written in all, -1: not checked
    } cases[] = {
        {"one pixel at 2x", {{100, 100, 101, 101}}, {}, 1280, 960, {}, 1, 4},
        {"one pixel at 1x in a larger window", {{639, 479, 640, 480}}, {}, 700, 500, {}, 1, 1},
        {"two pixels far apart in one tile", {{17, 18, 18, 19}, {30, 31, 31, 32}}, {}, 1280, 960, {}, 2, 8},
        {"changed rows next to each other in one band", {{17, 18, 18, 19}, {30, 19, 31, 20}}, {}, 1280, 960, {}, 1,
         14 * 2 * 4},
        {"more bands than a tile keeps: the last reaches down",
         {{0, 0, 1, 1}, {0, 2, 1, 3}, {0, 4, 1, 5}, {0, 6, 1, 7}, {0, 8, 1, 9}, {0, 10, 1, 11}}, {}, 1280, 960, {}, 4,
         3 * 4 + 5 * 4},
        {"repainted in the same colours", {}, {0, 41, 1199}, 1280, 960, {}, 0, 0},
        {"a row of whole tiles", {{0, 32, 640, 48}}, {}, 1280, 960, {}, 1, 1280 * 32},
        {"a block of whole tiles and a pixel", {{32, 32, 96, 80}, {600, 400, 601, 401}}, {}, 1280, 960, {}, 2,
         128 * 96 + 4},
        {"across tile edges", {{10, 10, 40, 20}}, {}, 1280, 960, {}, 3, 60 * 20},
        {"fit between whole factors", {{100, 100, 101, 101}, {0, 0, 640, 16}}, {}, 1024, 768, {ScaleMode::fit, 1}, -1, -1},
        {"shrunk", {{100, 100, 103, 101}, {320, 240, 352, 272}}, {7}, 333, 250, {}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        PresentRects written;
        static PictureView shown;
        Destination d = showing_whole_picture(c.width, c.height, c.scaling, written, shown);
        Destination before = d;
        for (const Change& change : c.changes)
            for (int y = change.y1; y < change.y2; ++y)
                for (int x = change.x1; x < change.x2; ++x) {
                    picture.pixels[y][x] = uint8_t((picture.pixels[y][x] + 5) % 16);
                    shown.dirty_tiles[y / tile_size] |= uint64_t{1} << (x / tile_size);
                }
        for (int tile : c.repainted_tiles) shown.dirty_tiles[tile / tile_columns] |= uint64_t{1} << (tile % tile_columns);
        uint64_t dirty[tile_rows];
        std::memcpy(dirty, shown.dirty_tiles, sizeof dirty);
        present_changes(picture, shown, values, d.target(), written, c.scaling);
        EXPECT_FALSE(any_tile_dirty(shown)) << "the view took the changes in";

        Destination whole = make_destination(c.width, c.height);
        PresentRects all;
        present_whole_picture(picture, values, whole.target(), all, c.scaling);
        check_pixels(d, [&](int x, int y) { return whole.at(x, y); });
        EXPECT_EQ(std::memcmp(shown.pixels, picture.pixels, sizeof shown.pixels), 0);
        // Every changed pixel in a rectangle; the rectangles apart, inside the destination.
        std::vector<int> covered(size_t(c.width) * c.height, 0);
        int area = 0;
        for (int i = 0; i < written.count; ++i) {
            const PresentRect& r = written.rects[i];
            ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= c.width &&
                        r.y + r.height <= c.height);
            area += r.width * r.height;
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) ++covered[size_t(y) * c.width + x];
        }
        int outside = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                outside += d.at(x, y) != before.at(x, y) && covered[size_t(y) * c.width + x] == 0;
        EXPECT_EQ(outside, 0);
        if (c.rects >= 0) {
            EXPECT_EQ(written.count, c.rects);
        }
        if (c.written_area >= 0) {
            EXPECT_EQ(area, c.written_area);
        }
        // Presented again, the same tiles dirty but nothing changed since: nothing is written.
        std::memcpy(shown.dirty_tiles, dirty, sizeof dirty);
        present_changes(picture, shown, values, d.target(), written, c.scaling);
        EXPECT_EQ(written.count, 0);
    }
}

// The two steps of a presentation of changes, each rectangle drawn in bands of a few rows, each band into
// a block of its own (as into the requests that carry them): the same rectangles as present_changes, every
// block's pixels exactly what present_changes draws there, nothing written past a block.
TEST_F(Present, ChangesDrawnInBlocksOfTheirOwnAreThoseOfOneDestination) {
    const struct { const char* name; int width, height; Scaling scaling; int band_rows; } cases[] = {
        {"2x", 1280, 960, {}, 3}, {"1x in a larger window", 700, 500, {}, 1}, {"3x centred", 2000, 1500, {}, 4},
        {"fit between whole factors", 1024, 768, {ScaleMode::fit, 1}, 2}, {"shrunk", 333, 250, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        PresentRects written;
        static PictureView shown, shown_too;
        Destination d = showing_whole_picture(c.width, c.height, c.scaling, written, shown);
        // Scattered dots, a box across tile edges and a block of whole tiles.
        auto change = [&](int x1, int y1, int x2, int y2) {
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x) {
                    picture.pixels[y][x] = uint8_t((picture.pixels[y][x] + 3) % 16);
                    shown.dirty_tiles[y / tile_size] |= uint64_t{1} << (x / tile_size);
                }
        };
        for (int i = 0; i < 40; ++i) change(i * 15 + 3, i * 11 + 2, i * 15 + 4, i * 11 + 4);
        change(10, 10, 40, 20);
        change(320, 240, 384, 288);
        std::memcpy(&shown_too, &shown, sizeof shown);

        present_changes(picture, shown, values, d.target(), written, c.scaling);
        PresentRects found;
        find_changes(picture, shown_too, c.width, c.height, found, c.scaling);
        ASSERT_EQ(found.count, written.count);
        for (int i = 0; i < found.count; ++i) {
            EXPECT_EQ(found.rects[i].x, written.rects[i].x);
            EXPECT_EQ(found.rects[i].y, written.rects[i].y);
            EXPECT_EQ(found.rects[i].width, written.rects[i].width);
            EXPECT_EQ(found.rects[i].height, written.rects[i].height);
        }
        EXPECT_EQ(std::memcmp(&shown_too, &shown, sizeof shown), 0) << "both steps leave the view as one does";

        std::vector<PresentRect> bands;
        for (int i = 0; i < found.count; ++i) {
            const PresentRect& r = found.rects[i];
            for (int top = 0; top < r.height; top += c.band_rows)
                bands.push_back({r.x, r.y + top, r.width, std::min(c.band_rows, r.height - top)});
        }
        // The blocks one after another in one buffer, a sentinel word after each.
        std::vector<size_t> starts;
        size_t words = 0;
        for (const PresentRect& b : bands) {
            starts.push_back(words);
            words += size_t(b.width) * b.height + 1;
        }
        std::vector<uint32_t> blocks(words, sentinel);
        std::vector<PresentTarget> targets;
        for (size_t i = 0; i < bands.size(); ++i)
            targets.push_back({blocks.data() + starts[i], bands[i].width * 4, c.width, c.height, bands[i].x, bands[i].y});
        draw_rects(picture, values, targets.data(), bands.data(), int(bands.size()), c.scaling);
        int wrong = 0, past = 0;
        for (size_t i = 0; i < bands.size(); ++i) {
            const PresentRect& b = bands[i];
            const uint32_t* block = blocks.data() + starts[i];
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x)
                    wrong += block[size_t(y) * b.width + x] != d.at(b.x + x, b.y + y);
            past += block[size_t(b.width) * b.height] != sentinel;
        }
        EXPECT_EQ(wrong, 0) << "pixels of the blocks unlike the destination's";
        EXPECT_EQ(past, 0) << "blocks written past their end";
    }
}

TEST_F(Present, NothingDirtyWritesNothing) {
    Destination d = make_destination(1280, 960);
    PresentRects written;
    written.count = 99;
    present_dirty_tiles(picture, values, d.target(), written);
    EXPECT_EQ(written.count, 0);
    check_pixels(d, [](int, int) { return sentinel; });
}

}  // namespace
