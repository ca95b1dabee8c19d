// bench_lzw.cpp -- what the recording's LZW encoder costs on real recordings: each frame of a GIF the
// programs wrote is read back through giflib and encoded again, fed as the recorder feeds it (the
// transparent stretches as runs, the changed pixels of each 16-pixel tile row after them; a frame without
// a transparent index a row at a time). The image data must come out as the file holds it, else the
// benchmark fails. The GIFs: the README's pictures, or the files named after the benchmark's own options.
#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gif_blocks.h"
#include "gif_lzw.h"

namespace {

constexpr int tile_size = 16;   // the recorder's tiles: a stretch of changed pixels never crosses one

// One call the recorder makes: a run of the transparent index, then pixels (count 0: the run alone).
struct Feed {
    uint32_t run;
    uint32_t at, count;   // changed[at .. at + count)
};

// A frame as the recorder has it: without a transparent index its pixels; with one, the changed pixels
// alone, side by side as they lie in the recorder's compact picture, not the whole rectangle.
struct Frame {
    std::vector<uint8_t> pixels;
    int transparent = -1;
    std::vector<Feed> feeds;
    std::vector<uint8_t> changed;
    int width = 0, height = 0;
    std::string data;          // the image data the file holds, sub-blocks joined
};

struct Recording {
    std::vector<Frame> frames;
    size_t pixels = 0, bytes = 0;
    std::string problem;
};

// The calls the recorder makes for a frame with a transparent index: the changed pixels are those not
// transparent, in stretches cut where the screen's tiles meet.
void find_feeds(Frame& frame, int left) {
    std::vector<Feed>& feeds = frame.feeds;
    size_t given = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width;) {
            size_t at = size_t(y) * size_t(frame.width) + size_t(x);
            if (frame.pixels[at] == frame.transparent) {
                ++x;
                continue;
            }
            int tile_end = ((left + x) / tile_size + 1) * tile_size - left;
            int end = x;
            while (end < frame.width && end < tile_end && frame.pixels[size_t(y) * size_t(frame.width) + size_t(end)] != frame.transparent) ++end;
            feeds.push_back({uint32_t(at - given), uint32_t(frame.changed.size()), uint32_t(end - x)});
            frame.changed.insert(frame.changed.end(), &frame.pixels[at], &frame.pixels[at] + (end - x));
            given = at + size_t(end - x);
            x = end;
        }
    feeds.push_back({uint32_t(frame.pixels.size() - given), 0, 0});
    frame.pixels.clear();
    frame.pixels.shrink_to_fit();
}

Recording read_recording(const std::string& path) {
    Recording recording;
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        recording.problem = path + ": " + GifErrorString(gif ? gif->Error : error);
        if (gif) DGifCloseFile(gif, &error);
        return recording;
    }
    std::vector<StoredImage> images;
    if (!stored_images(file, images) || images.size() != size_t(gif->ImageCount))
        recording.problem = path + ": the blocks do not add up";
    for (int i = 0; i < gif->ImageCount && recording.problem.empty(); ++i) {
        const SavedImage& saved = gif->SavedImages[i];
        Frame frame;
        frame.width = saved.ImageDesc.Width;
        frame.height = saved.ImageDesc.Height;
        frame.pixels.assign(saved.RasterBits, saved.RasterBits + size_t(frame.width) * size_t(frame.height));
        recording.pixels += frame.pixels.size();
        GraphicsControlBlock control;
        if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) frame.transparent = control.TransparentColor;
        if (frame.transparent >= 0) find_feeds(frame, saved.ImageDesc.Left);
        frame.data = image_codes(images[size_t(i)]);
        recording.bytes += frame.data.size();
        recording.frames.push_back(std::move(frame));
    }
    DGifCloseFile(gif, &error);
    return recording;
}

void encode(LzwEncoder& encoder, const Frame& frame) {
    lzw_begin(encoder);
    if (frame.transparent < 0) {
        for (int y = 0; y < frame.height; ++y)
            lzw_put_pixels(encoder, &frame.pixels[size_t(y) * size_t(frame.width)], size_t(frame.width));
    } else {
        const uint8_t* pixels = frame.changed.data();
        for (const Feed& feed : frame.feeds)
            lzw_put_run_and_pixels(encoder, uint8_t(frame.transparent), feed.run, pixels + feed.at, feed.count);
    }
    lzw_finish(encoder);
}

// What passes through the caches between two frames of a run: the recorder compares the drawn tiles of
// the screen and its own picture, 640 x 480 bytes each, and the program draws.
struct Between {
    std::vector<uint8_t> pictures = std::vector<uint8_t>(2 * 640 * 480, 1);
    uint64_t sum = 0;
    void pass() {
        for (size_t at = 0; at < pictures.size(); at += 64) sum += pictures[at];
        benchmark::DoNotOptimize(sum);
    }
};

// Each frame encoded from caches that hold what they hold in the encoder's loop (hot), or after the work
// between two frames (between: the encoder's table, which a frame starts afresh, comes back from farther
// off; BM_BetweenFrames is what that work costs alone).
void BM_EncodeRecording(benchmark::State& state, const std::string& path, bool between) {
    Recording recording = read_recording(path);
    if (!recording.problem.empty()) {
        state.SkipWithError(recording.problem.c_str());
        return;
    }
    auto encoder = std::make_unique<LzwEncoder>();
    for (size_t i = 0; i < recording.frames.size(); ++i) {
        const Frame& frame = recording.frames[i];
        encode(*encoder, frame);
        if (encoder->size != frame.data.size() || std::memcmp(encoder->bytes.get(), frame.data.data(), encoder->size) != 0) {
            std::string problem = path + ": frame " + std::to_string(i) + " is not the file's";
            state.SkipWithError(problem.c_str());
            return;
        }
    }
    Between work;
    for (auto _ : state)
        for (const Frame& frame : recording.frames) {
            if (between) work.pass();
            encode(*encoder, frame);
            benchmark::DoNotOptimize(encoder->bytes[0]);
        }
    state.counters["frames"] = double(recording.frames.size());
    state.counters["pixels/s"] = benchmark::Counter(double(recording.pixels), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/s"] = benchmark::Counter(double(recording.bytes), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty())
        for (const char* name : {"kestiran.gif", "kestiran-line.gif", "dorvak.gif"})
            paths.push_back(std::string(VELORIUM_DOCS_DIR) + "/" + name);
    for (const std::string& path : paths)
        for (bool between : {false, true})
            benchmark::RegisterBenchmark(("BM_EncodeRecording/" + path.substr(path.find_last_of('/') + 1) +
                                          (between ? "/between" : "/hot")).c_str(),
                                         BM_EncodeRecording, path, between)
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BetweenFrames", [](benchmark::State& state) {
        Between work;
        for (auto _ : state) work.pass();
    });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
