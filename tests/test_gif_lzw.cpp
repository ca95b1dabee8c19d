// test_gif_lzw.cpp -- the recording's own LZW encoder against giflib's: a table of frames encoded through
// giflib's EGifPutLine and through ours, fed in rows, in runs and in chunks cut anywhere, must give the
// same file byte for byte; and every frame of the programs' recordings of the README's pictures must
// hold the image data giflib writes for its pixels. The recordings' whole files, the blocks our own, are
// the bytes giflib writes for the same frames, and the README's pictures are the programs' files.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif_blocks.h"
#include "gif_lzw.h"
#include "outputs.h"
#include "palette.h"
#include "screen.h"
#include "support.h"

namespace {

struct TestFrame {
    const char* name;
    int width, height;
    std::vector<uint8_t> pixels;   // rows one after another
};

// How our encoder is given a frame's pixels.
enum class Feeding { rows, runs, chunks };

// Our encoder's image data handed to giflib as codes, after EGifPutImageDesc wrote the code size byte:
// the oracle writes the blocks around it. False on giflib's failure.
bool lzw_write(GifFileType* gif, const LzwEncoder& encoder) {
    GifByteType block[256];
    for (size_t at = 0; at < encoder.size; at += 255) {
        size_t length = std::min<size_t>(255, encoder.size - at);
        block[0] = GifByteType(length);
        std::memcpy(block + 1, encoder.bytes.get() + at, length);
        int result = at == 0 ? EGifPutCode(gif, lzw_code_size, block) : EGifPutCodeNext(gif, block);
        if (result != GIF_OK) return false;
    }
    return EGifPutCodeNext(gif, nullptr) == GIF_OK;
}

int append_to(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* file = static_cast<std::string*>(gif->UserData);
    file->append(reinterpret_cast<const char*>(bytes), size_t(count));
    return count;
}

GifFileType* open_in_memory(std::string& file, int width, int height) {
    int error = 0;
    GifFileType* gif = EGifOpen(&file, append_to, &error);
    if (!gif) return nullptr;
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType(i * 7)};
    ColorMapObject* table = GifMakeMapObject(16, colours);
    bool ok = table && EGifPutScreenDesc(gif, width, height, 6, 0, table) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    if (table) GifFreeMapObject(table);
    if (!ok) {
        EGifCloseFile(gif, nullptr);
        return nullptr;
    }
    return gif;
}

bool close_gif(GifFileType* gif) {
    int error = 0;
    return EGifCloseFile(gif, &error) == GIF_OK;
}

// The file giflib writes for the frame, its pixels given a row at a time.
std::string through_giflib(const TestFrame& frame) {
    std::string file;
    GifFileType* gif = open_in_memory(file, frame.width, frame.height);
    if (!gif) return "open failed";
    std::vector<GifPixelType> row(size_t(frame.width));
    for (int y = 0; y < frame.height; ++y) {
        std::copy_n(frame.pixels.begin() + ptrdiff_t(y) * frame.width, frame.width, row.begin());
        if (EGifPutLine(gif, row.data(), frame.width) != GIF_OK) {
            close_gif(gif);
            return "EGifPutLine failed";
        }
    }
    return close_gif(gif) ? file : "close failed";
}

// Gives our encoder the pixels from..to: runs of one index as runs, the rest as pixels.
void put_as_runs(LzwEncoder& encoder, const std::vector<uint8_t>& pixels, size_t from, size_t to) {
    for (size_t i = from; i < to;) {
        size_t end = i + 1;
        while (end < to && pixels[end] == pixels[i]) ++end;
        if (end - i == 1) lzw_put_pixels(encoder, &pixels[i], 1);
        else lzw_put_run(encoder, pixels[i], end - i);
        i = end;
    }
}

// The same file, with the image data from our encoder handed to giflib as codes.
std::string through_ours(const TestFrame& frame, Feeding feeding, LzwEncoder& encoder) {
    std::string file;
    GifFileType* gif = open_in_memory(file, frame.width, frame.height);
    if (!gif) return "open failed";
    const std::vector<uint8_t>& pixels = frame.pixels;
    lzw_begin(encoder);
    switch (feeding) {
        case Feeding::rows:
            for (int y = 0; y < frame.height; ++y)
                lzw_put_pixels(encoder, &pixels[size_t(y) * frame.width], size_t(frame.width));
            break;
        case Feeding::runs:
            put_as_runs(encoder, pixels, 0, pixels.size());
            break;
        case Feeding::chunks: {
            // Cut anywhere, a run split between calls: a run of the first chunk's first index as far as it
            // goes, then the rest of the chunk as pixels, in one call or two.
            std::mt19937 cuts(uint32_t(pixels.size()));
            for (size_t i = 0; i < pixels.size();) {
                size_t end = std::min(pixels.size(), i + 1 + cuts() % 700);
                size_t run = i;
                while (run < end && pixels[run] == pixels[i]) ++run;
                if (cuts() % 2) {
                    lzw_put_run_and_pixels(encoder, pixels[i], run - i, &pixels[run], end - run);
                } else {
                    lzw_put_run(encoder, pixels[i], run - i);
                    lzw_put_pixels(encoder, &pixels[run], end - run);
                }
                i = end;
            }
            break;
        }
    }
    lzw_finish(encoder);
    if (!lzw_write(gif, encoder)) {
        close_gif(gif);
        return "lzw_write failed";
    }
    return close_gif(gif) ? file : "close failed";
}

TestFrame filled(const char* name, int width, int height, uint8_t index) {
    return {name, width, height, std::vector<uint8_t>(size_t(width) * height, index)};
}

TestFrame random_frame(const char* name, int width, int height, int indices, uint32_t seed) {
    TestFrame frame = filled(name, width, height, 0);
    std::mt19937 random(seed);
    for (uint8_t& pixel : frame.pixels) pixel = uint8_t(random() % unsigned(indices));
    return frame;
}

// Mostly one transparent index, with short strokes of other indices scattered over it: a recording's
// frame, the stretches between changes long.
TestFrame strokes(const char* name, int width, int height, uint8_t transparent, int count, uint32_t seed) {
    TestFrame frame = filled(name, width, height, transparent);
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        size_t at = random() % frame.pixels.size();
        size_t length = 1 + random() % 12;
        uint8_t index = uint8_t(random() % 16);
        if (index == transparent) index = uint8_t((index + 1) % 16);
        for (size_t j = at; j < std::min(frame.pixels.size(), at + length); ++j) frame.pixels[j] = index;
    }
    return frame;
}

// A few pixels, each followed by a run of the transparent index one longer than the last after it: the
// strings of each pixel followed by repeats grow one at a time, in turn, so that their chains outgrow
// their room while others lie after them in the encoder's pool, and runs end inside them as well as
// beyond their deepest string.
TestFrame growing_runs(const char* name, int width, int height, uint8_t transparent, int pixels) {
    TestFrame frame = filled(name, width, height, transparent);
    std::vector<size_t> run_after(size_t(pixels), 1);
    size_t at = 0;
    for (int turn = 0; at < frame.pixels.size(); ++turn) {
        int pixel = turn % pixels;
        frame.pixels[at] = uint8_t((transparent + 1 + pixel) % 16);
        // Every seventh run is cut short, ending inside the chain.
        size_t run = turn % 7 == 6 ? run_after[size_t(pixel)] / 2 : run_after[size_t(pixel)]++;
        at += 1 + run;
    }
    return frame;
}

// One index throughout but for one pixel of another, `after` pixels past those that the strings of the
// index repeated 1 .. 4077 times take (codes 18 .. 4094, the table's last): the run of the index before
// it ends just short of filling the table, as its last string fills it, at the longest string of the full
// table, and past it, where the table is cleared in the middle of the run.
TestFrame run_ending_near_the_clear(const char* name, long after) {
    const long fills = 4077L * 4078 / 2;
    TestFrame frame = filled(name, 4096, 2048, 5);
    frame.pixels[size_t(fills + after)] = 6;
    return frame;
}

std::vector<TestFrame> frame_table() {
    std::vector<TestFrame> frames;
    frames.push_back(filled("one pixel of index 0", 1, 1, 0));
    frames.push_back(filled("one pixel of index 15", 1, 1, 15));
    TestFrame all = filled("all sixteen indices in a row", 16, 1, 0);
    for (int i = 0; i < 16; ++i) all.pixels[size_t(i)] = uint8_t(i);
    frames.push_back(all);
    TestFrame cycling = filled("all sixteen indices cycling, each row shifted", 37, 23, 0);
    for (size_t i = 0; i < cycling.pixels.size(); ++i) cycling.pixels[i] = uint8_t((i + i / 37) % 16);
    frames.push_back(cycling);
    frames.push_back(filled("a whole screen of one index", 640, 480, 7));
    // 4,077 strings of one index repeated fill the table: 8,313,003 pixels, then it starts again.
    frames.push_back(filled("one index long enough to fill the table and clear it", 4096, 2048, 9));
    frames.push_back(run_ending_near_the_clear("a run one string short of filling the table", 0));
    frames.push_back(run_ending_near_the_clear("a run whose last string fills the table", 1));
    frames.push_back(run_ending_near_the_clear("a run ending at the full table's longest string", 4078));
    frames.push_back(run_ending_near_the_clear("a run going on past the full table", 4079));
    frames.push_back(random_frame("random pixels of all sixteen indices", 640, 480, 16, 1));
    frames.push_back(random_frame("random pixels of two indices", 300, 200, 2, 2));
    frames.push_back(random_frame("random pixels in a narrow frame", 3, 900, 16, 3));
    // Noise fills the table within a few thousand pixels; the long runs after it cross the clears.
    TestFrame mixed = random_frame("noise then long runs, again and again", 640, 480, 16, 4);
    for (int band = 0; band < 480; band += 60)
        std::fill_n(mixed.pixels.begin() + ptrdiff_t(band + 10) * 640, 640 * 45, uint8_t(band / 60 % 16));
    frames.push_back(mixed);
    frames.push_back(strokes("strokes on transparent index 0", 600, 400, 0, 160, 5));
    frames.push_back(strokes("strokes on transparent index 15", 463, 430, 15, 1500, 6));
    frames.push_back(strokes("a few dots on transparent index 3", 640, 480, 3, 6, 7));
    frames.push_back(growing_runs("one pixel before ever longer runs", 640, 480, 0, 1));
    frames.push_back(growing_runs("five pixels in turn before ever longer runs", 640, 480, 4, 5));
    frames.push_back(growing_runs("fifteen pixels in turn, to the table's clear and past it", 1280, 960, 15, 15));
    return frames;
}

TEST(GifLzw, WritesTheBytesGiflibWritesForEveryFrameHoweverItIsFed) {
    auto encoder = std::make_unique<LzwEncoder>();   // one encoder for all, as a recording keeps one
    for (const TestFrame& frame : frame_table()) {
        std::string expected = through_giflib(frame);
        ASSERT_GT(expected.size(), 20u) << frame.name << ": " << expected;
        for (Feeding feeding : {Feeding::rows, Feeding::runs, Feeding::chunks}) {
            std::string ours = through_ours(frame, feeding, *encoder);
            const char* how = feeding == Feeding::rows ? "rows" : feeding == Feeding::runs ? "runs" : "chunks";
            ASSERT_EQ(ours.size(), expected.size()) << frame.name << ", fed in " << how;
            EXPECT_TRUE(ours == expected) << frame.name << ", fed in " << how << ": first difference at byte "
                                          << std::mismatch(ours.begin(), ours.end(), expected.begin()).first - ours.begin();
        }
    }
}

// The room asked for a run is what its codes can take, far less than a code a pixel: an encoder of its
// own for each frame, whose room is only what its calls asked for, fed the frame's runs as runs, still
// writes giflib's bytes, and the sanitizer build sees any write past that room (one encoder for all would
// hide it behind the room an earlier frame left).
TEST(GifLzw, AFreshEncoderFedRunsHasRoomForEveryCode) {
    for (const TestFrame& frame : frame_table()) {
        std::string expected = through_giflib(frame);
        for (Feeding feeding : {Feeding::runs, Feeding::chunks}) {
            auto encoder = std::make_unique<LzwEncoder>();
            std::string ours = through_ours(frame, feeding, *encoder);
            EXPECT_TRUE(ours == expected) << frame.name << ", fed in " << (feeding == Feeding::runs ? "runs" : "chunks");
        }
    }
}

// ---- the programs' recordings ----

struct ReadmePicture {
    const char* name;
    std::vector<std::string> run;
};

void PrintTo(const ReadmePicture& picture, std::ostream* out) { *out << picture.name; }

class RecordingOfReadmePicture : public ::testing::TestWithParam<ReadmePicture> {};

TEST_P(RecordingOfReadmePicture, HoldsInEveryFrameTheImageDataGiflibWritesForItsPixels) {
    std::string path = temporary_folder() + "/picture.gif";
    std::vector<std::string> arguments = GetParam().run;
    arguments.insert(arguments.end(), {"--record", path});
    ProcessResult result = run_process(arguments, 240);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::string file = file_bytes(path);
    std::vector<StoredImage> images;
    ASSERT_TRUE(stored_images(file, images)) << "the blocks of " << path << " do not add up";

    int error = 0;
    GifFileType* decoded = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(decoded, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(decoded), GIF_OK) << GifErrorString(decoded->Error);
    ASSERT_EQ(size_t(decoded->ImageCount), images.size());
    ASSERT_GT(images.size(), 2u);
    for (size_t i = 0; i < images.size(); ++i) {
        const SavedImage& saved = decoded->SavedImages[i];
        TestFrame frame{"", saved.ImageDesc.Width, saved.ImageDesc.Height,
                        std::vector<uint8_t>(saved.RasterBits, saved.RasterBits + size_t(saved.ImageDesc.Width) *
                                                                                  size_t(saved.ImageDesc.Height))};
        std::vector<StoredImage> reference;
        ASSERT_TRUE(stored_images(through_giflib(frame), reference));
        ASSERT_EQ(reference.size(), 1u);
        EXPECT_EQ(images[i].width, frame.width);
        EXPECT_EQ(images[i].height, frame.height);
        EXPECT_TRUE(images[i].data == reference[0].data)
            << "frame " << i << " of " << images.size() << " at " << images[i].left << "," << images[i].top << ", "
            << frame.width << " x " << frame.height;
    }
    DGifCloseFile(decoded, &error);
}

INSTANTIATE_TEST_SUITE_P(
    Readme, RecordingOfReadmePicture,
    ::testing::Values(ReadmePicture{"chase_dot", {KESTIRAN_PATH, "--headless", "--seed", "3", "--frames", "2184"}},
                      ReadmePicture{"chase_dot_and_line", {KESTIRAN_PATH, "--headless", "--seed", "3", "--frames", "7539"}},
                      ReadmePicture{"growth", {DORVAK_PATH, "--headless", "--seed", "1", "--steps", "122137"}}),
    [](const ::testing::TestParamInfo<ReadmePicture>& info) { return std::string(info.param.name); });

}  // namespace

// ---- the whole file: our blocks against giflib's ----

namespace {

// What giflib writes for the frames a GIF holds, read back through its decoder and written again through
// the calls that write each block (the screen and its table, the extensions, each image descriptor with
// its table, the pixels through giflib's own encoder, the trailer). Empty with problem set on failure.
std::string rewritten_by_giflib(const std::string& path, std::string& problem) {
    int error = 0;
    GifFileType* in = DGifOpenFileName(path.c_str(), &error);
    if (!in) {
        problem = GifErrorString(error);
        return "";
    }
    if (DGifSlurp(in) != GIF_OK) {
        problem = GifErrorString(in->Error);
        DGifCloseFile(in, &error);
        return "";
    }
    std::string file;
    GifFileType* out = EGifOpen(&file, append_to, &error);
    bool ok = out != nullptr;
    if (ok) {
        EGifSetGifVersion(out, true);
        ok = EGifPutScreenDesc(out, in->SWidth, in->SHeight, in->SColorResolution, in->SBackGroundColor,
                               in->SColorMap) == GIF_OK;
    }
    for (int i = 0; ok && i < in->ImageCount; ++i) {
        const SavedImage& image = in->SavedImages[i];
        for (int j = 0; ok && j < image.ExtensionBlockCount; ++j) {
            const ExtensionBlock& block = image.ExtensionBlocks[j];
            bool continued = j + 1 < image.ExtensionBlockCount &&
                             image.ExtensionBlocks[j + 1].Function == CONTINUE_EXT_FUNC_CODE;
            if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
                GraphicsControlBlock control;
                GifByteType bytes[4];
                ok = DGifExtensionToGCB(size_t(block.ByteCount), block.Bytes, &control) == GIF_OK &&
                     EGifGCBToExtension(&control, bytes) == 4 &&
                     EGifPutExtension(out, GRAPHICS_EXT_FUNC_CODE, 4, bytes) == GIF_OK;
                continue;
            }
            if (block.Function != CONTINUE_EXT_FUNC_CODE)
                ok = EGifPutExtensionLeader(out, block.Function) == GIF_OK;
            ok = ok && EGifPutExtensionBlock(out, block.ByteCount, block.Bytes) == GIF_OK;
            if (!continued) ok = ok && EGifPutExtensionTrailer(out) == GIF_OK;
        }
        const GifImageDesc& desc = image.ImageDesc;
        ok = ok && EGifPutImageDesc(out, desc.Left, desc.Top, desc.Width, desc.Height, desc.Interlace,
                                    desc.ColorMap) == GIF_OK;
        for (int y = 0; ok && y < desc.Height; ++y)
            ok = EGifPutLine(out, image.RasterBits + size_t(y) * size_t(desc.Width), desc.Width) == GIF_OK;
    }
    if (in->ExtensionBlockCount != 0) {
        ok = false;
        problem = "extension blocks after the last image";
    }
    if (!ok && problem.empty()) problem = out ? GifErrorString(out->Error) : "EGifOpen failed";
    if (out && EGifCloseFile(out, &error) != GIF_OK && ok) {
        ok = false;
        problem = GifErrorString(error);
    }
    DGifCloseFile(in, &error);
    return ok ? file : "";
}

size_t first_difference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

// In-process recordings for what the programs' short runs seldom give.
void fresh_recording_screen() {
    reset_screen();
    reset_palette();
    remember_picture(screen, picture_view(PictureReader::recording));
}

// A still half hour: frames of nothing after the first carry the delay a GIF's 16 bits cannot.
void record_still_half_hour(const std::string& path) {
    fresh_recording_screen();
    if (!start_recording(path, 30).empty()) return;
    set_pixel(1, 1, 9);
    uint64_t due = record_frame(0);
    for (int i = 0; i < 1000; ++i) due = record_frame(due);
    finish_recording(uint64_t(1800) * 1000000000);
}

// Every register changed at once: a frame with its own table and no transparent index.
void record_recoloured(const std::string& path) {
    fresh_recording_screen();
    if (!start_recording(path, 25).empty()) return;
    uint64_t due = record_frame(0);
    for (int i = 0; i < 16; ++i) fill_box(i * 40, 0, i * 40 + 39, 479, i);
    due = record_frame(due);
    port_write(dac_write_index_port, 0);
    for (int i = 0; i < 48; ++i) port_write(dac_data_port, uint8_t(63 - i));
    due = record_frame(due);
    set_pixel(5, 5, 3);
    due = record_frame(due);
    finish_recording(due);
}

struct WholeFile {
    const char* name;
    std::vector<std::string> run;           // a program's run, --record FILE added; or
    void (*record)(const std::string& path);   // a recording made here
    const char* readme_picture;             // the picture in docs/ this run made, or null
    bool local_tables;                      // a frame has a table of its own
};
void PrintTo(const WholeFile& whole, std::ostream* out) { *out << whole.name; }

const WholeFile whole_files[] = {
    {"readme_dot", {KESTIRAN_PATH, "--headless", "--seed", "3", "--frames", "2184"}, nullptr, "kestiran.gif", false},
    {"readme_dot_and_line", {KESTIRAN_PATH, "--headless", "--seed", "3", "--frames", "7539"}, nullptr,
     "kestiran-line.gif", true},
    {"readme_growth", {DORVAK_PATH, "--headless", "--seed", "1", "--steps", "122137", "--speed", "3"}, nullptr,
     "dorvak.gif", false},
    {"chase_100_fps", {KESTIRAN_PATH, "--headless", "--seed", "2", "--frames", "300", "--record-fps", "100"},
     nullptr, nullptr, false},
    {"chase_into_run_2", {KESTIRAN_PATH, "--headless", "--seed", "1", "--frames", "18500"}, nullptr, nullptr, true},
    {"growth_1_fps", {DORVAK_PATH, "--headless", "--seed", "2", "--steps", "150000", "--record-fps", "1"}, nullptr,
     nullptr, false},
    {"growth_into_run_2", {DORVAK_PATH, "--headless", "--seed", "1", "--steps", "140000", "--speed", "max"}, nullptr,
     nullptr, true},
    {"still_half_hour", {}, record_still_half_hour, nullptr, false},
    {"recoloured", {}, record_recoloured, nullptr, true},
};

class WholeGifFile : public ::testing::TestWithParam<WholeFile> {};

TEST_P(WholeGifFile, IsByteForByteTheFileGiflibWritesForItsFrames) {
    const WholeFile& whole = GetParam();
    std::string path = temporary_folder() + "/whole.gif";
    if (whole.record) {
        whole.record(path);
    } else {
        std::vector<std::string> arguments = whole.run;
        arguments.insert(arguments.end(), {"--record", path});
        ProcessResult result = run_process(arguments, 240);
        ASSERT_EQ(result.exit_status, 0) << result.err;
    }
    std::string ours = file_bytes(path);
    ASSERT_GT(ours.size(), 100u);
    std::string problem;
    std::string giflibs = rewritten_by_giflib(path, problem);
    ASSERT_EQ(problem, "");
    EXPECT_EQ(ours.size(), giflibs.size());
    EXPECT_TRUE(ours == giflibs) << "first difference at byte " << first_difference(ours, giflibs) << " of "
                                 << ours.size();
    if (whole.readme_picture) {
        std::string readme = file_bytes(std::string(TEST_SOURCE_DIR) + "/../docs/" + whole.readme_picture);
        ASSERT_FALSE(readme.empty());
        EXPECT_TRUE(ours == readme) << "not the README's " << whole.readme_picture << ": first difference at byte "
                                    << first_difference(ours, readme);
    }
    // The case holds what it is in the table for.
    std::vector<StoredImage> images;
    ASSERT_TRUE(stored_images(ours, images));
    bool local = false;
    int error = 0;
    GifFileType* decoded = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(DGifSlurp(decoded), GIF_OK);
    for (int i = 0; i < decoded->ImageCount; ++i) local = local || decoded->SavedImages[i].ImageDesc.ColorMap;
    EXPECT_EQ(local, whole.local_tables);
    EXPECT_GE(decoded->ImageCount, 2);
    DGifCloseFile(decoded, &error);
}

INSTANTIATE_TEST_SUITE_P(Recordings, WholeGifFile, ::testing::ValuesIn(whole_files),
                         [](const ::testing::TestParamInfo<WholeFile>& info) { return std::string(info.param.name); });

}  // namespace
