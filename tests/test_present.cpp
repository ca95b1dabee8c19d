// test_present.cpp -- where the picture lands in a destination, and that whole and dirty-tile draws put
// each register's value exactly where nearest sampling says, leaving everything else alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "present.h"

namespace {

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
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.width, c.expected.width);
        EXPECT_EQ(v.height, c.expected.height);
        EXPECT_EQ(v.scale, c.expected.scale);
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
    static Screen picture;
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

Screen Present::picture;

TEST_F(Present, WholePictureFillsViewportAndBorder) {
    const struct { int width, height; } sizes[] = {
        {1300, 980}, {1280, 960}, {1366, 768}, {320, 240}, {500, 350}};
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

TEST_F(Present, DirtyDrawTouchesOnlyDirtyTiles) {
    picture.dirty_tiles[0] = 0b111 | uint64_t{1} << 39;   // a run and the last column
    picture.dirty_tiles[1] = 0b111;                        // the same run below
    picture.dirty_tiles[2] = 0b011;                        // a shorter one under that
    picture.dirty_tiles[5] = uint64_t{1} << 10 | uint64_t{1} << 12;
    picture.dirty_tiles[29] = uint64_t{1} << 20;
    picture.dirty_tiles[7] = uint64_t{0xFF} << 40;         // past the last column: not the picture's
    const struct { int width, height; int rects; } sizes[] = {
        {1280, 960, 6}, {1366, 768, 6}, {1300, 980, 6}, {320, 240, -1}, {333, 250, -1}, {20, 15, -1}};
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

TEST_F(Present, NothingDirtyWritesNothing) {
    Destination d = make_destination(1280, 960);
    PresentRects written;
    written.count = 99;
    present_dirty_tiles(picture, values, d.target(), written);
    EXPECT_EQ(written.count, 0);
    check_pixels(d, [](int, int) { return sentinel; });
}

}  // namespace
