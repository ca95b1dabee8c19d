// test_record.cpp -- the animated GIF recording: frames on the recording's clock, only what changed,
// colour tables, long still stretches, read back through giflib's decoder; then the programs' own
// recordings read by ImageMagick, against their screenshots, in a window and headless, cut by a signal,
// and refused targets.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "chase.h"
#include "growth.h"
#include "palette.h"
#include "platform.h"
#include "random.h"
#include "random_colour.h"
#include "outputs.h"
#include "screen.h"
#include "support.h"
#include "x_session.h"

namespace {

constexpr int width = 640, height = 480;
constexpr uint64_t ms = 1000000;

struct Frame {
    int x, y, w, h;
    int delay;         // hundredths
    int transparent;   // -1 for none
    bool local_table;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> colours;   // 0xRRGGBB, the table the frame uses
};

struct Gif {
    bool ok = false;
    std::string error;
    std::vector<Frame> frames;
    int total_delay() const {
        int total = 0;
        for (const Frame& f : frames) total += f.delay;
        return total;
    }
};

uint32_t rgb_of(const GifColorType& c) { return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue; }

// Reads a GIF through giflib's own decoder.
Gif read_gif(const std::string& path) {
    Gif gif;
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (!file) {
        gif.error = GifErrorString(error);
        return gif;
    }
    if (DGifSlurp(file) != GIF_OK) {
        gif.error = GifErrorString(file->Error);
        DGifCloseFile(file, &error);
        return gif;
    }
    gif.ok = file->SWidth == width && file->SHeight == height && file->SColorMap;
    if (!gif.ok) gif.error = "not a 640 x 480 picture with a global colour table";
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& image = file->SavedImages[i];
        Frame frame;
        frame.x = image.ImageDesc.Left;
        frame.y = image.ImageDesc.Top;
        frame.w = image.ImageDesc.Width;
        frame.h = image.ImageDesc.Height;
        GraphicsControlBlock control = {};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(file, i, &control);
        frame.delay = control.DelayTime;
        frame.transparent = control.TransparentColor;
        frame.local_table = image.ImageDesc.ColorMap != nullptr;
        const ColorMapObject* table = frame.local_table ? image.ImageDesc.ColorMap : file->SColorMap;
        for (int c = 0; c < table->ColorCount; ++c) frame.colours.push_back(rgb_of(table->Colors[c]));
        frame.indices.assign(image.RasterBits, image.RasterBits + size_t(frame.w) * frame.h);
        gif.frames.push_back(std::move(frame));
    }
    DGifCloseFile(file, &error);
    return gif;
}

// What the GIF shows after its first `count` frames, as 0xRRGGBB.
std::vector<uint32_t> composed(const Gif& gif, size_t count) {
    std::vector<uint32_t> picture(size_t(width) * height, 0);
    for (size_t i = 0; i < count && i < gif.frames.size(); ++i) {
        const Frame& f = gif.frames[i];
        for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x) {
                int index = f.indices[size_t(y) * f.w + x];
                if (index != f.transparent) picture[size_t(f.y + y) * width + f.x + x] = f.colours.at(index);
            }
    }
    return picture;
}

uint32_t expanded(const ColourRegister& c) {
    return uint32_t(expand_component(c.red)) << 16 | uint32_t(expand_component(c.green)) << 8 |
           expand_component(c.blue);
}

// The screen as the registers show it now.
std::vector<uint32_t> screen_colours() {
    std::vector<uint32_t> picture(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture[size_t(y) * width + x] = expanded(palette.registers[screen.pixels[y][x]]);
    return picture;
}

std::vector<uint32_t> png_colours(const PngPicture& png) {
    std::vector<uint32_t> picture(png.indices.size());
    for (size_t i = 0; i < png.indices.size(); ++i) {
        const ColourRegister& c = png.palette_rgb.at(png.indices[i]);
        picture[i] = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    }
    return picture;
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh picture and palette, as the mode switch leaves them, with nothing dirty.
void fresh_screen() {
    reset_screen();
    reset_palette();
    remember_picture(screen, picture_view(PictureReader::recording));
}

// The pixels of a frame that are not transparent.
size_t pixels_shown(const Frame& frame) {
    size_t shown = 0;
    for (uint8_t index : frame.indices) shown += index != frame.transparent;
    return shown;
}

// A recording of two frames 100 ms apart, on a fresh screen: begin_two_frames, then what the first frame
// shows is drawn and record_frame(0) takes it, then what the second shows, and finish_two_frames takes
// that, finishes the recording and reads it back (not ok unless it holds the two frames); drawn: the
// screen's colours at the second frame.
std::string begin_two_frames(const std::string& name) {
    fresh_screen();
    std::string path = temporary_folder() + "/" + name + ".gif";
    EXPECT_EQ(start_recording(path, 10), "");
    return path;
}
Gif finish_two_frames(const std::string& path, std::vector<uint32_t>& drawn) {
    record_frame(100 * ms);
    drawn = screen_colours();
    std::string finished = finish_recording(150 * ms);
    Gif gif = read_gif(path);
    if (!finished.empty()) gif = {false, "finishing: " + finished, {}};
    else if (gif.ok && gif.frames.size() != 2) gif = {false, std::to_string(gif.frames.size()) + " frames", {}};
    return gif;
}

// ---- the recorder itself, driven with a clock of the test's own ----

TEST(Recorder, FramesAreWhatChangedOnTheClockAndStillnessLengthensTheFrameBefore) {
    fresh_screen();
    std::string path = temporary_folder() + "/frames.gif";
    ASSERT_EQ(start_recording(path, 10), "");   // a frame every 100 ms, 10 hundredths
    std::vector<std::vector<uint32_t>> seen;
    EXPECT_EQ(record_frame(0), 100 * ms) << "the next frame is due a tenth of a second on";
    seen.push_back(screen_colours());
    set_pixel(100, 100, 5);
    EXPECT_EQ(record_frame(100 * ms), 200 * ms);
    seen.push_back(screen_colours());
    EXPECT_EQ(record_frame(200 * ms), 300 * ms) << "nothing changed: no frame";
    record_frame(250 * ms);
    fill_box(300, 50, 310, 60, 3);
    set_pixel(600, 400, 2);
    EXPECT_EQ(record_frame(350 * ms), 400 * ms) << "late samples fall in the frame of their time";
    seen.push_back(screen_colours());
    ASSERT_EQ(finish_recording(420 * ms), "");
    EXPECT_FALSE(recording());

    Gif gif = read_gif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    std::vector<int> delays;
    for (const Frame& f : gif.frames) delays.push_back(f.delay);
    EXPECT_EQ(delays, (std::vector<int>{10, 20, 100}))
        << "frame 1 lasts through the still frame 2; the last, 0.12 s to the end, rests a second";
    EXPECT_EQ(gif.total_delay(), 130);
    const Frame& whole = gif.frames[0];
    EXPECT_EQ(std::vector<int>({whole.x, whole.y, whole.w, whole.h, whole.transparent}),
              std::vector<int>({0, 0, width, height, -1}))
        << "the first frame is the whole picture";
    const Frame& dot = gif.frames[1];
    EXPECT_EQ(std::vector<int>({dot.x, dot.y, dot.w, dot.h}), std::vector<int>({100, 100, 1, 1}))
        << "only the changed pixel, not its tile";
    const Frame& two = gif.frames[2];
    EXPECT_EQ(std::vector<int>({two.x, two.y, two.w, two.h}), std::vector<int>({300, 50, 301, 351}));
    EXPECT_EQ(pixels_shown(two), 11u * 11u + 1u) << "everything in the rectangle but the changes is transparent";
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(composed(gif, i + 1) == seen[i]) << "frame " << i;
    for (const Frame& f : gif.frames) EXPECT_FALSE(f.local_table) << "no register changed";

    // A last picture that stood still longer than the rest keeps its own time.
    fresh_screen();
    ASSERT_EQ(start_recording(path, 10), "");
    record_frame(0);
    set_pixel(1, 1, 4);
    record_frame(100 * ms);
    ASSERT_EQ(finish_recording(2500 * ms), "");
    Gif still = read_gif(path);
    ASSERT_TRUE(still.ok) << still.error;
    ASSERT_EQ(still.frames.size(), 2u);
    EXPECT_EQ(still.frames[1].delay, 240) << "from 0.1 s to the end at 2.5 s";
}

// The end's sample falls in the time of the frame not yet written: that frame is made again against the
// picture before it, as one frame of both samples' changes.
TEST(Recorder, ASecondSampleInTheLastFramesTimeMakesItAgainFromThePictureBefore) {
    struct Case {
        const char* name;
        void (*draw)();   // between the last frame's sample and the end, in its time
        std::vector<int> rect;   // the last frame's x, y, width, height
        bool local_table;
    };
    const Case cases[] = {
        {"the changes undone", [] { set_pixel(200, 200, 0); fill_box(300, 300, 303, 303, 0); }, {0, 0, 1, 1}, false},
        {"one undone, one more made", [] { set_pixel(200, 200, 0); set_pixel(400, 50, 9); }, {300, 50, 101, 254}, false},
        {"a register changed", [] { write_colour_register(5, 63, 0, 0); }, {100, 100, 204, 204}, true},
        {"nothing drawn", [] {}, {200, 200, 104, 104}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_screen();
        std::string path = temporary_folder() + "/again.gif";
        ASSERT_EQ(start_recording(path, 10), "");
        fill_box(100, 100, 109, 109, 5);
        record_frame(0);
        std::vector<uint32_t> before = screen_colours();
        set_pixel(200, 200, 3);
        fill_box(300, 300, 303, 303, 6);
        record_frame(100 * ms);
        c.draw();
        ASSERT_EQ(finish_recording(150 * ms), "");
        Gif gif = read_gif(path);
        ASSERT_TRUE(gif.ok) << gif.error;
        ASSERT_EQ(gif.frames.size(), 2u);
        const Frame& last = gif.frames[1];
        EXPECT_EQ(std::vector<int>({last.x, last.y, last.w, last.h}), c.rect);
        EXPECT_EQ(last.local_table, c.local_table);
        EXPECT_TRUE(composed(gif, 1) == before);
        EXPECT_TRUE(composed(gif, 2) == screen_colours());
    }
    // The first frame made again is still the whole picture.
    fresh_screen();
    std::string path = temporary_folder() + "/again.gif";
    ASSERT_EQ(start_recording(path, 10), "");
    set_pixel(5, 5, 2);
    record_frame(0);
    set_pixel(5, 5, 0);
    set_pixel(600, 470, 12);
    ASSERT_EQ(finish_recording(50 * ms), "");
    Gif gif = read_gif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 1u);
    const Frame& whole = gif.frames[0];
    EXPECT_EQ(std::vector<int>({whole.x, whole.y, whole.w, whole.h, whole.transparent}),
              std::vector<int>({0, 0, width, height, -1}));
    EXPECT_TRUE(composed(gif, 1) == screen_colours());
}

TEST(Recorder, DelaysAddUpToTheClockAtEveryRate) {
    for (int fps : {1, 7, 30, 60, 100}) {
        SCOPED_TRACE("fps " + std::to_string(fps));
        fresh_screen();
        std::string path = temporary_folder() + "/rate.gif";
        ASSERT_EQ(start_recording(path, fps), "");
        const uint64_t end = 3337 * ms;
        uint64_t frames = 0;
        for (uint64_t due = 0; due < end; ++frames) {
            set_pixel(double(frames % width), double(frames / width), 1 + int(frames % 15));
            due = record_frame(due);
        }
        ASSERT_EQ(finish_recording(end), "");
        Gif gif = read_gif(path);
        ASSERT_TRUE(gif.ok) << gif.error;
        EXPECT_EQ(gif.frames.size(), frames);
        int begins = 0;
        for (size_t k = 0; k < gif.frames.size(); ++k) {
            EXPECT_EQ(begins, int((k * 200 + fps) / (2 * fps))) << "frame " << k << " begins at k / fps, rounded";
            EXPECT_GE(gif.frames[k].delay, 1) << "frame " << k;
            if (k + 1 < gif.frames.size()) begins += gif.frames[k].delay;
        }
        // The last frame lasts to the clock's end, 3.337 s to the hundredth, and a second at least.
        ASSERT_FALSE(gif.frames.empty());
        EXPECT_EQ(gif.frames.back().delay, std::max(334 - begins, 100)) << "the last frame begins at " << begins;
        EXPECT_EQ(gif.total_delay(), std::max(334, begins + 100));
    }
}

TEST(Recorder, ARegisterChangeRecoloursEveryPixelOfItsAttributeWithALocalTable) {
    fresh_screen();
    std::string path = temporary_folder() + "/colours.gif";
    ASSERT_EQ(start_recording(path, 30), "");
    fill_box(10, 10, 19, 19, 5);
    fill_box(620, 460, 629, 469, 5);
    set_pixel(320, 240, 6);
    uint64_t due = record_frame(0);
    write_colour_register(6, 42, 21, 0);   // the same colour it has: nothing to record
    uint64_t before = palette.generation;
    due = record_frame(due);
    write_colour_register(5, 63, 0, 0);
    ASSERT_NE(palette.generation, before);
    due = record_frame(due);
    std::vector<uint32_t> recoloured = screen_colours();
    set_pixel(5, 5, 1);
    record_frame(due);
    ASSERT_EQ(finish_recording(due + 40 * ms), "");

    Gif gif = read_gif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u) << "the unchanged register makes no frame";
    EXPECT_FALSE(gif.frames[0].local_table);
    const Frame& red = gif.frames[1];
    EXPECT_TRUE(red.local_table);
    EXPECT_EQ(red.colours.at(5), 0xff0000u);
    EXPECT_EQ(std::vector<int>({red.x, red.y, red.w, red.h}), std::vector<int>({10, 10, 620, 460}))
        << "both boxes of attribute 5, though no tile was drawn";
    EXPECT_TRUE(composed(gif, 2) == recoloured);
    EXPECT_TRUE(gif.frames[2].local_table) << "the colours still differ from the global table";
    EXPECT_TRUE(composed(gif, 3) == screen_colours());
}

// In the frame of a register change a pixel is there exactly when it looks different: every pixel of the
// recoloured attribute, and what was drawn in the same frame time, black over colour too, but not a pixel
// that kept its attribute and its colour.
TEST(Recorder, AFrameOfARegisterChangeHoldsWhatLooksDifferentAndNothingElse) {
    struct Case {
        const char* name;
        void (*draw)();   // with register 5 recoloured, over a box of 5 at (100, 100)-(109, 109) and dots
                          // of 3 at (200, 200) and (203, 200)
        std::vector<int> rect;
        size_t changed;   // the frame's pixels that are not transparent
    };
    const Case cases[] = {
        {"a dot erased", [] { set_pixel(200, 200, 0); }, {100, 100, 101, 101}, 101},
        {"a dot drawn where nothing was", [] { set_pixel(600, 400, 7); }, {100, 100, 501, 301}, 101},
        {"black over colour and colour over black in one row",
         [] { set_pixel(200, 200, 0); set_pixel(201, 200, 4); }, {100, 100, 102, 101}, 102},
        {"nothing drawn", [] {}, {100, 100, 10, 10}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = begin_two_frames("recoloured");
        fill_box(100, 100, 109, 109, 5);
        set_pixel(200, 200, 3);
        set_pixel(203, 200, 3);
        record_frame(0);
        write_colour_register(5, 63, 0, 0);
        c.draw();
        std::vector<uint32_t> drawn;
        Gif gif = finish_two_frames(path, drawn);
        ASSERT_TRUE(gif.ok) << gif.error;
        const Frame& second = gif.frames[1];
        EXPECT_EQ(std::vector<int>({second.x, second.y, second.w, second.h}), c.rect);
        EXPECT_TRUE(second.local_table);
        EXPECT_EQ(pixels_shown(second), c.changed);
        EXPECT_TRUE(composed(gif, 2) == drawn);
    }
}

// Black recoloured looks different everywhere it is, in the tiles never drawn in as well.
TEST(Recorder, ARegisterChangeOfBlackRecoloursTheWholeScreenButWhatIsNotBlack) {
    std::string path = begin_two_frames("black");
    fill_box(100, 100, 109, 109, 5);
    record_frame(0);
    write_colour_register(0, 0, 0, 42);
    std::vector<uint32_t> drawn;
    Gif gif = finish_two_frames(path, drawn);
    ASSERT_TRUE(gif.ok) << gif.error;
    const Frame& blue = gif.frames[1];
    EXPECT_EQ(std::vector<int>({blue.x, blue.y, blue.w, blue.h}), std::vector<int>({0, 0, width, height}));
    EXPECT_TRUE(blue.local_table);
    EXPECT_EQ(pixels_shown(blue), size_t(width) * height - 100) << "all but the box of 5";
    EXPECT_TRUE(composed(gif, 2) == drawn);
}

TEST(Recorder, AStillHalfHourIsCarriedBySixteenBitDelays) {
    fresh_screen();
    std::string path = temporary_folder() + "/still.gif";
    ASSERT_EQ(start_recording(path, 30), "");
    set_pixel(1, 1, 9);
    uint64_t due = record_frame(0);
    for (int i = 0; i < 1000; ++i) due = record_frame(due);   // nothing drawn
    ASSERT_EQ(finish_recording(1800 * uint64_t(1000) * ms), "");
    Gif gif = read_gif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.frames[0].delay, 65535);
    EXPECT_EQ(gif.frames[1].delay, 65535);
    EXPECT_EQ(gif.total_delay(), 180000);
    EXPECT_TRUE(composed(gif, 3) == screen_colours()) << "the frames that carry the delay change nothing";
}

TEST(Recorder, SeesTheTilesAWindowHasAlreadyPresented) {
    fresh_screen();
    std::string path = temporary_folder() + "/window.gif";
    ASSERT_EQ(start_recording(path, 30), "");
    uint64_t due = record_frame(0);
    draw_line(10, 300, 600, 310, 4);
    remember_picture(screen, picture_view(PictureReader::window));   // a presentation took them in
    due = record_frame(due);
    set_pixel(50, 50, 7);
    record_frame(due);   // still dirty for the window, seen by the recording too
    remember_picture(screen, picture_view(PictureReader::window));
    ASSERT_EQ(finish_recording(due + 1), "");
    Gif gif = read_gif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_TRUE(composed(gif, 3) == screen_colours());
}

// The transparent index is the lowest attribute that none of the frame's changed pixels takes: 0 while
// only colours are drawn on black, the next free one once black is drawn over colour.
TEST(Recorder, TheTransparentIndexIsTheLowestAttributeNoChangedPixelTakes) {
    struct Case {
        const char* name;
        void (*draw)();   // over a screen with a box of 1 at (100, 100)-(139, 139), one of 2 beside it, and
                          // at (300 + a, 200) attribute a + 1 (a = 0 .. 15, 16 being 0)
        int transparent;
    };
    const Case cases[] = {
        {"colours on black", [] { set_pixel(300, 300, 7); fill_box(10, 400, 12, 402, 9); }, 0},
        {"black over colour", [] { fill_box(110, 110, 115, 115, 0); set_pixel(400, 20, 3); }, 1},
        {"black and 1 over 2", [] { set_pixel(150, 150, 0); set_pixel(151, 150, 1); set_pixel(600, 470, 5); }, 2},
        {"0 to 14 drawn", [] { for (int a = 0; a < 15; ++a) set_pixel(300 + a, 200, a); }, 15},
        {"all sixteen drawn", [] { for (int a = 0; a < 16; ++a) set_pixel(300 + a, 200, a); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_screen();
        std::string path = temporary_folder() + "/transparent.gif";
        ASSERT_EQ(start_recording(path, 10), "");
        fill_box(100, 100, 139, 139, 1);
        fill_box(140, 100, 179, 159, 2);
        for (int a = 0; a < 16; ++a) set_pixel(300 + a, 200, (a + 1) % 16);
        record_frame(0);
        c.draw();
        record_frame(100 * ms);
        std::vector<uint32_t> drawn = screen_colours();
        set_pixel(5, 5, 4);   // a third frame, on the second
        record_frame(200 * ms);
        ASSERT_EQ(finish_recording(250 * ms), "");
        Gif gif = read_gif(path);
        ASSERT_TRUE(gif.ok) << gif.error;
        ASSERT_EQ(gif.frames.size(), 3u);
        EXPECT_EQ(gif.frames[1].transparent, c.transparent);
        EXPECT_EQ(gif.frames[2].transparent, 0) << "the next frame draws colour on black again";
        EXPECT_TRUE(composed(gif, 2) == drawn);
        EXPECT_TRUE(composed(gif, 3) == screen_colours());
    }
}

// The changed pixels of a tile's row reach the file as stretches, each after the transparent pixels
// before it: several in one row of a tile, the first of them right of the tile's left edge where the
// rectangle begins there, stretches that meet across a tile's edge, and a row of a tile that changes
// every other pixel must each come out where it is, and nothing else.
TEST(Recorder, EveryStretchOfAChangedRowComesOutWhereItIs) {
    struct Case {
        const char* name;
        void (*draw)();   // over a screen with a box of 2 at (96, 96)-(127, 127)
        std::vector<int> rect;
        size_t changed;   // the frame's pixels that are not transparent
    };
    const Case cases[] = {
        {"two stretches in a row of one tile, the rectangle beginning inside it",
         [] { set_pixel(102, 100, 3); fill_box(105, 100, 107, 100, 4); }, {102, 100, 6, 1}, 4},
        {"three stretches, the last at the tile's right edge",
         [] { set_pixel(97, 101, 5); set_pixel(99, 101, 5); fill_box(104, 101, 111, 101, 6); }, {97, 101, 15, 1}, 10},
        {"stretches meeting across a tile's edge, on two rows",
         [] { fill_box(108, 110, 115, 111, 7); }, {108, 110, 8, 2}, 16},
        {"every other pixel of a tile's row",
         [] { for (int x = 112; x < 128; x += 2) set_pixel(x, 120, 8); }, {112, 120, 15, 1}, 8},
        {"stretches in two tiles of a row and in the row below, black among them",
         [] {
             fill_box(100, 104, 101, 104, 0);
             set_pixel(110, 104, 9);
             set_pixel(120, 104, 0);
             set_pixel(98, 105, 10);
             set_pixel(125, 105, 11);
         },
         {98, 104, 28, 2}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = begin_two_frames("stretches");
        fill_box(96, 96, 127, 127, 2);
        record_frame(0);
        c.draw();
        std::vector<uint32_t> drawn;
        Gif gif = finish_two_frames(path, drawn);
        ASSERT_TRUE(gif.ok) << gif.error;
        const Frame& second = gif.frames[1];
        EXPECT_EQ(std::vector<int>({second.x, second.y, second.w, second.h}), c.rect);
        EXPECT_EQ(pixels_shown(second), c.changed) << "only the changed pixels are not transparent";
        EXPECT_TRUE(composed(gif, 2) == drawn);
    }
}

// A frame without a transparent index carries every pixel of its rectangle: the first frame (the whole
// screen) and one whose changed pixels take all sixteen attributes. Only the tiles drawn in hold
// anything but 0, and their rows of 0 and the parts of them outside the rectangle are left to the runs of
// 0 between them: colour at a row's ends, on both sides of a tile's edge, in a tile that was drawn back
// to 0, and beside, above and below the rectangle in the tiles it cuts, must each come out where it is.
// Sixteen attributes from x 296 on rows 200 to 202, the 0 over the 15 of under_sixteen.
void under_sixteen() { set_pixel(296, 200, 15); }
void all_sixteen() {
    for (int a = 0; a < 16; ++a) set_pixel(296 + a, 200 + a % 3, a);
}
// Colour around them: left and right in the tiles they are drawn in (290, 330) and far from them (20,
// 595), in their tiles' rows above and below (195, 205), in their rectangle where nothing changes (306,
// 202), and two tile rows above them (160).
void colour_around() {
    under_sixteen();
    for (int x : {20, 290, 330, 595}) set_pixel(x, 200, 9);
    set_pixel(300, 195, 10);
    set_pixel(300, 205, 11);
    set_pixel(306, 202, 12);
    set_pixel(310, 160, 13);
}

TEST(Recorder, AFrameWithoutTransparencyCarriesEveryPixelOfItsRectangle) {
    struct Case {
        const char* name;
        void (*first)();    // drawn before the first frame
        void (*second)();   // drawn before the second frame, whose rectangle is checked; null: the first
        std::vector<int> rect;
    };
    const Case cases[] = {
        {"nothing drawn", [] {}, nullptr, {0, 0, width, height}},
        {"a row's first and last pixels", [] { set_pixel(0, 17, 3); set_pixel(639, 17, 4); }, nullptr,
         {0, 0, width, height}},
        {"the screen's corners", [] { for (int y : {0, 479}) for (int x : {0, 639}) set_pixel(x, y, 1 + x % 7 + y % 5); },
         nullptr, {0, 0, width, height}},
        {"both sides of tile edges", [] { for (int x : {15, 16, 31, 32, 48, 623, 624}) set_pixel(x, 40 + x % 16, 2 + x % 13); },
         nullptr, {0, 0, width, height}},
        {"a tile's row of 0 between its rows of colour", [] { set_pixel(100, 96, 5); set_pixel(101, 111, 6); }, nullptr,
         {0, 0, width, height}},
        {"whole rows and a box of every attribute",
         [] {
             fill_box(0, 100, 639, 101, 7);
             for (int a = 0; a < 16; ++a) fill_box(200 + 3 * a, 300, 202 + 3 * a, 340, a);
         },
         nullptr, {0, 0, width, height}},
        {"all sixteen over nothing else", under_sixteen, all_sixteen, {296, 200, 16, 3}},
        {"all sixteen among colour", colour_around, all_sixteen, {296, 200, 16, 3}},
        {"all sixteen, and colour beside and above them drawn back to 0", colour_around,
         [] {
             all_sixteen();
             for (int x : {290, 330}) set_pixel(x, 200, 0);
             set_pixel(310, 160, 0);
         },
         {290, 160, 41, 43}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_screen();
        std::string path = temporary_folder() + "/whole.gif";
        ASSERT_EQ(start_recording(path, 10), "");
        c.first();
        record_frame(0);
        std::vector<uint32_t> first = screen_colours();
        if (c.second) {
            c.second();
            record_frame(100 * ms);
        }
        ASSERT_EQ(finish_recording(150 * ms), "");
        Gif gif = read_gif(path);
        ASSERT_TRUE(gif.ok) << gif.error;
        ASSERT_EQ(gif.frames.size(), c.second ? 2u : 1u);
        const Frame& checked = gif.frames.back();
        EXPECT_EQ(std::vector<int>({checked.x, checked.y, checked.w, checked.h, checked.transparent}),
                  std::vector<int>({c.rect[0], c.rect[1], c.rect[2], c.rect[3], -1}));
        EXPECT_TRUE(composed(gif, 1) == first);
        EXPECT_TRUE(composed(gif, gif.frames.size()) == screen_colours());
    }
}

// What the file shows is kept by the recording itself: a second recording in the same program starts
// from black, whatever the first drew, and a tile drawn back to black, or never drawn, reads as black.
TEST(Recorder, ASecondRecordingStartsFromBlackWhateverTheFirstDrew) {
    fresh_screen();
    std::string path = temporary_folder() + "/first.gif";
    ASSERT_EQ(start_recording(path, 10), "");
    for (int i = 0; i < 30; ++i) fill_box(i * 21, i * 15, i * 21 + 30, i * 15 + 20, 1 + i % 15);
    uint64_t due = record_frame(0);
    fill_box(0, 0, 639, 479, 6);
    record_frame(due);
    ASSERT_EQ(finish_recording(due + 50 * ms), "");

    fresh_screen();
    path = temporary_folder() + "/second.gif";
    ASSERT_EQ(start_recording(path, 10), "");
    fill_box(200, 200, 209, 209, 3);   // only these tiles are drawn before the first frame
    due = record_frame(0);
    std::vector<uint32_t> first = screen_colours();
    fill_box(200, 200, 209, 209, 0);   // back to black
    set_pixel(630, 10, 12);
    due = record_frame(due);
    std::vector<uint32_t> second = screen_colours();
    set_pixel(630, 10, 0);
    set_pixel(1, 478, 2);
    record_frame(due);
    ASSERT_EQ(finish_recording(due + 50 * ms), "");
    Gif gif = read_gif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_TRUE(composed(gif, 1) == first) << "the first recording's picture shows through";
    EXPECT_TRUE(composed(gif, 2) == second);
    EXPECT_EQ(std::vector<int>({gif.frames[1].x, gif.frames[1].y, gif.frames[1].w, gif.frames[1].h}),
              std::vector<int>({200, 10, 431, 200}))
        << "the box gone to black and the new dot";
    EXPECT_EQ(std::vector<int>({gif.frames[2].x, gif.frames[2].y, gif.frames[2].w, gif.frames[2].h}),
              std::vector<int>({1, 10, 630, 469}))
        << "the dot gone and the new one, nothing else of their tiles";
    EXPECT_TRUE(composed(gif, 3) == screen_colours());
}

// Colours that change and change back, and two registers of one colour: a pixel is in a frame exactly
// when it looks different from what the file shows.
TEST(Recorder, FramesFollowTheColoursAsTheyChangeAndChangeBack) {
    fresh_screen();
    std::string path = temporary_folder() + "/back.gif";
    ASSERT_EQ(start_recording(path, 10), "");
    fill_box(0, 0, 99, 99, 1);
    fill_box(300, 300, 319, 319, 2);
    uint64_t due = record_frame(0);
    const ColourRegister one = palette.registers[1];
    std::vector<std::vector<uint32_t>> seen;
    write_colour_register(1, 63, 63, 0);   // 1 recoloured
    due = record_frame(due);
    seen.push_back(screen_colours());
    write_colour_register(1, one.red, one.green, one.blue);   // and back
    due = record_frame(due);
    seen.push_back(screen_colours());
    const ColourRegister two = palette.registers[2];
    write_colour_register(3, two.red, two.green, two.blue);   // 3 looks like 2
    due = record_frame(due);
    fill_box(305, 305, 309, 309, 3);   // looks the same: not in the frame
    set_pixel(500, 50, 4);
    due = record_frame(due);
    seen.push_back(screen_colours());
    ASSERT_EQ(finish_recording(due + 50 * ms), "");
    Gif gif = read_gif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.frames.size(), 5u);
    EXPECT_EQ(std::vector<int>({gif.frames[1].x, gif.frames[1].y, gif.frames[1].w, gif.frames[1].h}),
              std::vector<int>({0, 0, 100, 100}));
    EXPECT_TRUE(gif.frames[1].local_table);
    EXPECT_EQ(std::vector<int>({gif.frames[2].x, gif.frames[2].y, gif.frames[2].w, gif.frames[2].h}),
              std::vector<int>({0, 0, 100, 100}));
    EXPECT_FALSE(gif.frames[2].local_table) << "the colours are the file's again";
    EXPECT_EQ(std::vector<int>({gif.frames[4].x, gif.frames[4].y, gif.frames[4].w, gif.frames[4].h}),
              std::vector<int>({500, 50, 1, 1}))
        << "the box of 3 looks like the 2 it covers";
    EXPECT_TRUE(composed(gif, 2) == seen[0]);
    EXPECT_TRUE(composed(gif, 3) == seen[1]);
    EXPECT_TRUE(composed(gif, 5) == seen[2]);
}

TEST(Recorder, AnAbandonedRecordingLeavesNoFile) {
    fresh_screen();
    std::string folder = temporary_folder();
    ASSERT_EQ(start_recording(folder + "/gone.gif", 30), "");
    record_frame(0);
    abandon_recording();
    EXPECT_TRUE(files_in(folder).empty());
    EXPECT_FALSE(recording());
}

// The platform samples a running program at every frame time of the recording's clock, headless and
// unpaced too: in a dot run something moves in every thirtieth of a second, so every one is a frame.
// The clock is virtual time over --speed, and virtual time itself at --speed max.
TEST(RecordingInAProgram, FramesComeAtTheClocksRateAndAddUpToIt) {
    for (double speed : {1.0, 4.0, 0.0}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        PlatformSettings settings;
        settings.program_name = "test";
        settings.headless = true;
        settings.speed = speed;
        settings.record_path = temporary_folder() + "/program.gif";
        configure_platform(settings);
        seed_random(3);
        set_graphics_mode();
        uint64_t origin = virtual_time_ns;
        chase::set_up_run();
        for (int frame = 0; frame < 2000; ++frame)
            if (chase::run_frame() != chase::FrameEnd::next_frame) chase::set_up_run();
        uint64_t elapsed = uint64_t(double(virtual_time_ns - origin) / (speed > 0 ? speed : 1.0));
        ASSERT_EQ(finish_recording(elapsed), "");
        Gif gif = read_gif(settings.record_path);
        ASSERT_TRUE(gif.ok) << gif.error;
        EXPECT_EQ(gif.frames.size(), elapsed * 30 / 1000000000 + 1) << "one frame for each thirtieth, from 0";
        // The clock's time to the hundredth, the last frame (at (frames - 1) / 30 s) resting a second.
        uint64_t last_begins = ((gif.frames.size() - 1) * 200 + 30) / 60;
        EXPECT_EQ(uint64_t(gif.total_delay()), std::max((elapsed + 5 * ms) / (10 * ms), last_begins + 100));
        EXPECT_GE(gif.frames.back().delay, 100);
        EXPECT_TRUE(composed(gif, gif.frames.size()) == screen_colours());
    }
    configure_platform(PlatformSettings{});
}

// A fingerprint of a picture of 0xRRGGBB values (FNV-1a): a run's screens are kept as these, not whole.
uint64_t fingerprint(const std::vector<uint32_t>& picture) {
    uint64_t hash = 14695981039346656037u;
    const uint32_t* pixel = picture.data();
    for (const uint32_t* end = pixel + picture.size(); pixel != end; ++pixel) hash = (hash ^ *pixel) * 1099511628211u;
    return hash;
}

// Two runs of each program, recorded by the platform at its own frame times (unpaced: the clock is
// virtual time; 10 a second keeps the test short). Every program step ends in its keyboard poll, where the
// platform samples, so the screen after the first step at or after k / 10 s is what frame time k must show. Every frame time of the
// recording, those that lengthen a frame included, must show that screen once composed (transparency and
// all); the first run's frames use the global table, the second's a table of their own.
TEST(RecordingInAProgram, EveryFrameTimeShowsTheScreenAtThatTime) {
    struct Case {
        const char* name;
        uint32_t seed;
        int steps;
        void (*set_up)();
        bool (*step)();   // true when the run is over
    };
    const Case cases[] = {
        {"kestiran", 3, 3000, chase::set_up_run, [] { return chase::run_frame() != chase::FrameEnd::next_frame; }},
        {"dorvak", 1, 125000, growth::set_up_run, [] { return growth::run_step() != growth::StepEnd::next_step; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformSettings settings;
        settings.program_name = c.name;
        settings.headless = true;
        settings.speed = 0;
        settings.record_path = temporary_folder() + "/every.gif";
        settings.record_fps = 10;
        configure_platform(settings);
        chase::reset_state();
        growth::reset_state();
        seed_random(c.seed);
        set_graphics_mode();
        const uint64_t origin = virtual_time_ns;
        auto frame_time = [](uint64_t k) { return k * 100000000; };
        std::vector<uint64_t> expected;   // by frame time
        std::vector<int> run_of;          // which run each frame time falls in
        int run = 1;
        c.set_up();
        for (int i = 0; i < c.steps; ++i) {
            bool over = c.step();
            if (virtual_time_ns - origin >= frame_time(expected.size())) {
                expected.push_back(fingerprint(screen_colours()));
                run_of.push_back(run);
            }
            if (over) {
                c.set_up();
                ++run;
            }
        }
        ASSERT_EQ(run, 2) << "the case covers the end of a first run and the start of a second";
        const uint64_t end = virtual_time_ns - origin;
        ASSERT_EQ(finish_recording(end), "");
        // The end's picture is the last frame, in the frame time the end falls in.
        expected.resize(end / 100000000 + 1, 0);
        expected.back() = fingerprint(screen_colours());
        run_of.resize(expected.size(), 2);

        Gif gif = read_gif(settings.record_path);
        ASSERT_TRUE(gif.ok) << gif.error;
        std::vector<uint32_t> picture(size_t(width) * height, 0);
        uint64_t shown = fingerprint(picture);
        size_t next = 0;   // the next frame of the file
        int begins = 0;    // where it begins, in hundredths
        for (uint64_t k = 0; k < expected.size(); ++k) {
            // The file's frames begin only at frame times.
            int time_k = int(k * 10);
            if (next < gif.frames.size() && begins == time_k) {
                const Frame& f = gif.frames[next];
                for (int y = 0; y < f.h; ++y)
                    for (int x = 0; x < f.w; ++x) {
                        int index = f.indices[size_t(y) * f.w + x];
                        if (index != f.transparent) picture[size_t(f.y + y) * width + f.x + x] = f.colours.at(index);
                    }
                EXPECT_EQ(f.local_table, run_of[k] == 2) << "frame " << next << " at frame time " << k;
                begins += f.delay;
                ++next;
                shown = fingerprint(picture);
            }
            ASSERT_EQ(shown, expected[k]) << "frame time " << k << " (file frame " << next - 1 << ")";
        }
        EXPECT_EQ(next, gif.frames.size()) << "every frame of the file begins at a frame time";
    }
    configure_platform(PlatformSettings{});
}

// ---- the programs' recordings ----

struct Program {
    const char* path;
    const char* limit_option;
    const char* limit;
    const char* name;
};
const Program programs[] = {{KESTIRAN_PATH, "--frames", "3000", "kestiran"}, {DORVAK_PATH, "--steps", "20000", "dorvak"}};
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class Recording : public ::testing::TestWithParam<Program> {};

std::vector<std::string> headless_run(const Program& program, const std::string& gif, const std::string& png = "",
                                      const std::string& speed = "1") {
    std::vector<std::string> command = {program.path, "--headless", "--seed", "7", program.limit_option, program.limit,
                                        "--speed", speed, "--record", gif};
    if (!png.empty()) command.insert(command.end(), {"--screenshot", png});
    return command;
}

TEST_P(Recording, ImageMagickReadsItsFramesAndItEndsOnTheScreenshot) {
    const Program& program = GetParam();
    std::string folder = temporary_folder();
    std::string gif_path = folder + "/run.gif", png_path = folder + "/run.png";
    ProcessResult run = run_process(headless_run(program, gif_path, png_path), 60);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    Gif gif = read_gif(gif_path);
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_GE(gif.frames.size(), 10u);

    ProcessResult identify = run_process({"identify", "-format", "%T %W %H\n", gif_path}, 60);
    ASSERT_EQ(identify.exit_status, 0) << identify.err;
    std::istringstream lines(identify.out);
    int delay = 0, total = 0, frames = 0, w = 0, h = 0;
    while (lines >> delay >> w >> h) {
        total += delay;
        ++frames;
        EXPECT_EQ(w * 1000 + h, width * 1000 + height);
    }
    EXPECT_EQ(frames, int(gif.frames.size()));
    EXPECT_EQ(total, gif.total_delay());

    PngPicture png;
    ASSERT_TRUE(read_png(png_path, png));
    EXPECT_TRUE(composed(gif, gif.frames.size()) == png_colours(png)) << "the last frame is the screenshot";
    // ImageMagick's own composition of the last frame, as RGB bytes.
    ProcessResult last = run_process({"convert", gif_path, "-coalesce", "-delete", "0--2", "rgb:-"}, 60);
    ASSERT_EQ(last.exit_status, 0) << last.err;
    std::vector<uint32_t> expected = png_colours(png);
    ASSERT_EQ(last.out.size(), expected.size() * 3);
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&last.out[3 * i]);
        differing += (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) != expected[i];
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(files_in(folder), (std::vector<std::string>{"run.gif", "run.png"})) << "no temporary file is left";
}

TEST_P(Recording, EveryModeRecordsTheSameFileAsHeadless) {
    const Program& program = GetParam();
    std::string folder = temporary_folder();
    XSession session;
    ASSERT_TRUE(start_x_session(session));
    // Unpaced and paced in a window (which presents between frames at its own rate, on its own clock),
    // full screen, and as a screen saver on the root window, which has no title.
    struct Case {
        std::vector<std::string> mode;
        const char* speed;
        bool title;
    } cases[] = {{{"--window"}, "max", true}, {{"--window"}, "4", true}, {{}, "max", true}, {{"--root"}, "4", false}};
    for (const Case& c : cases) {
        std::string name = (c.mode.empty() ? std::string("full screen") : c.mode[0]) + " --speed " + c.speed;
        SCOPED_TRACE(name);
        std::string headless_path = folder + "/headless-" + c.speed + ".gif";
        ProcessResult run = run_process(headless_run(program, headless_path, "", c.speed), 60);
        ASSERT_EQ(run.exit_status, 0) << run.err;
        std::string headless = file_bytes(headless_path);
        ASSERT_FALSE(headless.empty());
        std::string path = folder + "/shown.gif";
        std::vector<std::string> command = {program.path, "--seed", "7", "--speed", c.speed, program.limit_option,
                                            program.limit, "--record", path};
        command.insert(command.end(), c.mode.begin(), c.mode.end());
        Child child = start_in_session(session, command, {"DBUS_SESSION_BUS_ADDRESS=disabled:"});
        if (c.title) {
            std::string window = find_window(session, child.pid);
            ASSERT_FALSE(window.empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the title waits: not recorded
            ASSERT_TRUE(type_keys(session, window, {"space"}));
        }
        EXPECT_EQ(wait_for_exit(child, 60), 0);
        kill_child(child);
        EXPECT_TRUE(file_bytes(path) == headless) << "the recording differs from the headless one";
        std::filesystem::remove(path);
    }
    stop_x_session(session);
}

TEST_P(Recording, ASignalOrEscapeMidRunLeavesACompleteGif) {
    const Program& program = GetParam();
    std::string folder = temporary_folder();
    XSession session;
    ASSERT_TRUE(start_x_session(session));
    struct Case {
        const char* how;
        std::vector<std::string> mode;
        int signal;          // 0: Escape
        int status;
    } cases[] = {{"SIGTERM headless", {"--headless"}, SIGTERM, 128 + SIGTERM},
                 {"SIGINT in a window", {"--window"}, SIGINT, 128 + SIGINT},
                 {"Escape in a window", {"--window"}, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        std::string path = folder + "/cut.gif", shot = folder + "/cut.png";
        std::vector<std::string> command = {program.path, "--seed", "7", "--speed", "2", "--record", path,
                                            "--screenshot", shot};
        command.insert(command.end(), c.mode.begin(), c.mode.end());
        Child child = start_in_session(session, command, {"DBUS_SESSION_BUS_ADDRESS=disabled:"});
        std::string window;
        if (c.mode[0] == "--window") {
            window = find_window(session, child.pid);
            ASSERT_FALSE(window.empty());
            RgbPicture title;
            ASSERT_TRUE(type_keys(session, window, {"space"}));
            // The run has begun once the window shows something else than the title it showed at the key.
            ASSERT_TRUE(grab_window(session, window, title));
            RgbPicture now = title;
            for (int i = 0; i < 200 && now.rgb == title.rgb; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ASSERT_TRUE(grab_window(session, window, now));
            }
            ASSERT_NE(now.rgb, title.rgb) << "the run never began";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));   // mid-run
        if (c.signal) kill(child.pid, c.signal);
        else EXPECT_TRUE(type_keys(session, window, {"Escape"}));
        EXPECT_EQ(wait_for_exit(child, 20), c.status);
        kill_child(child);
        Gif gif = read_gif(path);
        ASSERT_TRUE(gif.ok) << gif.error;
        EXPECT_GE(gif.frames.size(), 3u);
        EXPECT_GE(gif.total_delay(), 50) << "0.7 s at twice the pace is more than half a second of recording";
        ProcessResult identify = run_process({"identify", path}, 60);
        EXPECT_EQ(identify.exit_status, 0) << identify.err;
        if (!c.signal) {
            PngPicture png;
            ASSERT_TRUE(read_png(shot, png));
            EXPECT_TRUE(composed(gif, gif.frames.size()) == png_colours(png)) << "Escape: the last frame is the screenshot";
        }
        for (const std::string& name : files_in(folder))
            EXPECT_TRUE(name == "cut.gif" || name == "cut.png") << "left behind: " << name;
        std::filesystem::remove(path);
        std::filesystem::remove(shot);
    }
    stop_x_session(session);
}

// A headless log whose reader has gone ends the program by SIGPIPE, the recording finished first.
TEST(RecordingEnds, WhenTheLogsReaderHasGone) {
    std::string folder = temporary_folder();
    std::string command = std::string("'") + KESTIRAN_PATH + "' --headless --seed 1 --frames 100000 --record '" + folder +
                          "/piped.gif' | head -1; exit ${PIPESTATUS[0]}";
    ProcessResult run = run_process({"bash", "-c", command}, 60);
    EXPECT_EQ(run.exit_status, 128 + SIGPIPE);
    EXPECT_EQ(run.out, "run 1 dot points=10 class=10 frames=18160 end=distance\n");
    Gif gif = read_gif(folder + "/piped.gif");
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_GE(gif.total_delay(), 1000) << "the first run, some 18,000 frames, is in it";
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"piped.gif"}) << "no temporary is left";
}

INSTANTIATE_TEST_SUITE_P(Programs, Recording, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A target the recording cannot have is refused as the screenshot's is: before the run when that can be
// known, at the end when the writing fails.
TEST(RecordingTargets, AreRefusedAsScreenshotTargetsAre) {
    std::string folder = temporary_folder();
    std::filesystem::create_directory(folder + "/taken.gif");
    // A write that fails mid-run stops the recording when it fails, said then; the run goes on.
    struct Case {
        std::string target;
        bool before_the_run;
        const char* said_mid_run;   // what the recording's line adds, or null
    } cases[] = {{folder + "/taken.gif", true, nullptr}, {folder + "/no-such-folder/run.gif", true, nullptr},
                 {"/dev/full", false, "; the recording stopped, the run goes on"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A fixed seed: whether the full device refuses a write before the end depends on the bytes the run's
        // frames make (seed 1's 300 frames fill the output's buffer).
        ProcessResult shot =
            run_process({KESTIRAN_PATH, "--headless", "--seed", "1", "--frames", "300", "--screenshot", c.target}, 20);
        ProcessResult recorded =
            run_process({KESTIRAN_PATH, "--headless", "--seed", "1", "--frames", "300", "--record", c.target}, 20);
        EXPECT_EQ(shot.exit_status, 1);
        EXPECT_EQ(recorded.exit_status, shot.exit_status);
        EXPECT_NE(shot.err.find("kestiran: cannot write screenshot '" + c.target + "': "), std::string::npos) << shot.err;
        std::string expected = replaced(shot.err, "screenshot", "recording");
        if (c.said_mid_run) expected.insert(expected.size() - 1, c.said_mid_run);
        EXPECT_EQ(recorded.err, expected);
        EXPECT_EQ(recorded.out.empty(), c.before_the_run) << "a run starts only when the target may be right";
    }
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"taken.gif"});

    struct Refusal {
        std::vector<std::string> options;
        int status;
        std::string message;
    } refusals[] = {
        {{"--record", ""}, 2, "kestiran: --record needs a file name\n"},
        {{"--record"}, 2, "kestiran: --record needs a file name\n"},
        {{"--record-fps", "0"}, 2, "kestiran: --record-fps takes a whole number from 1 to 100, not '0'\n"},
        {{"--record-fps", "101"}, 2, "kestiran: --record-fps takes a whole number from 1 to 100, not '101'\n"},
        {{"--record-fps", "2.5"}, 2, "kestiran: --record-fps takes a whole number from 1 to 100, not '2.5'\n"},
        {{"--record", folder + "/same", "--screenshot", folder + "/same"}, 1,
         "kestiran: cannot write recording '" + folder + "/same': --screenshot names the same file\n"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> command = {KESTIRAN_PATH, "--headless", "--frames", "10"};
        command.insert(command.end(), r.options.begin(), r.options.end());
        ProcessResult run = run_process(command, 20);
        EXPECT_EQ(run.exit_status, r.status) << r.message;
        EXPECT_EQ(run.err, r.message);
    }
    EXPECT_EQ(files_in(folder), std::vector<std::string>{"taken.gif"});
}

// "-" is standard output: the recording goes there whole, the run lines go to standard error.
TEST(RecordingTargets, StandardOutputTakesTheWholeFile) {
    std::string folder = temporary_folder();
    ProcessResult run = run_process({KESTIRAN_PATH, "--headless", "--seed", "2", "--frames", "3000", "--record", "-"}, 20);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "run 1 dot points=10 class=2 frames=3000 end=limit\n");
    ProcessResult file = run_process({KESTIRAN_PATH, "--headless", "--seed", "2", "--frames", "3000", "--record",
                                      folder + "/file.gif"}, 20);
    ASSERT_EQ(file.exit_status, 0) << file.err;
    EXPECT_TRUE(run.out == file_bytes(folder + "/file.gif")) << "the same bytes as the file";
}

}  // namespace
