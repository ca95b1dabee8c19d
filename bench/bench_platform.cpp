// bench_platform.cpp -- what the platform costs: a keyboard poll with nothing due, a presentation of the
// whole picture and of a few tiles, an event gathering in a real window, a chase frame, a growth step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "chase.h"
#include "growth.h"
#include "platform.h"
#include "present.h"
#include "random.h"
#include "screen.h"
#include "frontend.h"

namespace {

void headless_platform() {
    PlatformSettings settings;
    settings.headless = true;
    configure_platform(settings);
    set_graphics_mode();
}

void BM_PollKeyNothingDue(benchmark::State& state) {
    headless_platform();
    for (auto _ : state) benchmark::DoNotOptimize(poll_key().length);
}
BENCHMARK(BM_PollKeyNothingDue);

void BM_GatherWindowEvents(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY: no window to gather events from");
        return;
    }
    if (!open_window({false, -1, false, 0, {}, "Velorium benchmark"})) {
        state.SkipWithError("the window could not be opened");
        return;
    }
    for (auto _ : state) gather_window_events();
    close_window();
}
BENCHMARK(BM_GatherWindowEvents);

struct Destination {
    std::vector<uint32_t> pixels;
    PresentTarget target;
    explicit Destination(int width, int height) : pixels(size_t(width) * height) {
        target = {pixels.data(), width * 4, width, height};
    }
};

// A presentation's set-up: the headless platform with a picture of every colour, a destination of the
// given size, the registers as ARGB.
struct PresentSetUp {
    Destination destination;
    uint32_t values[colour_register_count];
    PresentRects written;
    PresentSetUp(int width, int height) : destination(width, height) {
        headless_platform();
        seed_random(1);
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) screen.pixels[y][x] = uint8_t(rand_below(16));
        palette_to_pixels(values, argb_layout);
    }
    // What a dot frame of a few points changes, drawn with the drawing's marks of before forgotten.
    void draw_three_dots(int colour_step) {
        for (uint64_t& row : screen.dirty_tiles) row = 0;
        set_pixel(100, 100, 3 + colour_step);
        set_pixel(400, 300, 4 + colour_step);
        set_pixel(620, 20, 5 + colour_step);
    }
};

void BM_PresentWholePicture2x(benchmark::State& state) {
    PresentSetUp set_up(1280, 960);
    for (auto _ : state) {
        present_whole_picture(screen, set_up.values, set_up.destination.target, set_up.written);
        benchmark::DoNotOptimize(set_up.destination.pixels.data());
    }
}
BENCHMARK(BM_PresentWholePicture2x)->Unit(benchmark::kMicrosecond);

void BM_PresentFewTiles2x(benchmark::State& state) {
    PresentSetUp set_up(1280, 960);
    for (auto _ : state) {
        set_up.draw_three_dots(0);
        present_dirty_tiles(screen, set_up.values, set_up.destination.target, set_up.written);
        benchmark::DoNotOptimize(set_up.destination.pixels.data());
    }
}
BENCHMARK(BM_PresentFewTiles2x)->Unit(benchmark::kMicrosecond);

// The window's own path: only the pixels unlike what it shows, here three dots changing colour each time.
void BM_PresentFewChanges2x(benchmark::State& state) {
    PresentSetUp set_up(1280, 960);
    present_whole_picture(screen, set_up.values, set_up.destination.target, set_up.written);
    remember_picture(screen, picture_view(PictureReader::window));
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 8;
        set_up.draw_three_dots(step);
        present_changes(screen, picture_view(PictureReader::window), set_up.values, set_up.destination.target,
                        set_up.written);
        benchmark::DoNotOptimize(set_up.destination.pixels.data());
    }
}
BENCHMARK(BM_PresentFewChanges2x)->Unit(benchmark::kMicrosecond);

// Resampled presentation: --scale fit (blocks and seams) and a destination smaller than the picture (the
// area average). Arguments: width, height, 1 for fit.
void BM_PresentWholePictureResampled(benchmark::State& state) {
    PresentSetUp set_up(int(state.range(0)), int(state.range(1)));
    Scaling scaling{state.range(2) ? ScaleMode::fit : ScaleMode::whole, 1};
    for (auto _ : state) {
        present_whole_picture(screen, set_up.values, set_up.destination.target, set_up.written, scaling);
        benchmark::DoNotOptimize(set_up.destination.pixels.data());
    }
}
BENCHMARK(BM_PresentWholePictureResampled)
    ->Args({1024, 768, 1})
    ->Args({1920, 1080, 1})
    ->Args({320, 240, 0})
    ->Args({200, 150, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_PresentFewTilesFit(benchmark::State& state) {
    PresentSetUp set_up(1920, 1080);
    const Scaling fit{ScaleMode::fit, 1};
    present_whole_picture(screen, set_up.values, set_up.destination.target, set_up.written, fit);
    for (auto _ : state) {
        set_up.draw_three_dots(0);
        present_dirty_tiles(screen, set_up.values, set_up.destination.target, set_up.written, fit);
        benchmark::DoNotOptimize(set_up.destination.pixels.data());
    }
}
BENCHMARK(BM_PresentFewTilesFit)->Unit(benchmark::kMicrosecond);

void BM_ChaseFrame(benchmark::State& state) {
    headless_platform();
    seed_random(1);
    chase::reset_state();
    chase::set_up_run();
    for (auto _ : state)
        if (chase::run_frame() != chase::FrameEnd::next_frame) chase::set_up_run();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChaseFrame);

void BM_GrowthStep(benchmark::State& state) {
    headless_platform();
    seed_random(1);
    growth::reset_state();
    growth::set_up_run();
    for (auto _ : state)
        if (growth::run_step() != growth::StepEnd::next_step) growth::set_up_run();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GrowthStep);

// A service's growth steps at the period pace, as they run after the service's sleep: by then other
// work has taken the cache and the screen is in main memory. Each burst (untimed before it: 64 MB of
// other memory written) is the 377 steps a service of dorvak's first run takes.
constexpr int steps_a_service = 377;
void BM_GrowthServiceAfterTheCacheIsTaken(benchmark::State& state) {
    static std::vector<uint8_t> elsewhere(size_t{64} << 20);
    headless_platform();
    seed_random(1);
    growth::reset_state();
    growth::set_up_run();
    for (int i = 0; i < 60000; ++i)   // into the run, where most samples fall on colour
        if (growth::run_step() != growth::StepEnd::next_step) growth::set_up_run();
    uint8_t touch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < elsewhere.size(); i += 64) elsewhere[i] = ++touch;
        benchmark::ClobberMemory();
        state.ResumeTiming();
        for (int i = 0; i < steps_a_service; ++i)
            if (growth::run_step() != growth::StepEnd::next_step) growth::set_up_run();
    }
    state.SetItemsProcessed(state.iterations() * steps_a_service);
}
BENCHMARK(BM_GrowthServiceAfterTheCacheIsTaken)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
