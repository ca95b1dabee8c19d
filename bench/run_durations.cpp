// run_durations.cpp -- how long runs last at the default pace: runs many seeds headless and prints the
// distribution of run durations in period time, with the idle rule's shortening applied.
//   run_durations chase|growth [seeds] [runs per seed]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chase.h"
#include "growth.h"
#include "pacing.h"
#include "platform.h"
#include "random.h"
#include "screen.h"

namespace {

constexpr uint64_t step_cap = 50000000;   // a run this long is counted at this length

struct RunFigures {
    double period_seconds;   // virtual time of the whole run
    double shown_seconds;    // the same with stretches of nothing new after two seconds skipped
    uint64_t steps;
};

// Tracks the idle rule along a run: after two seconds of period time without a pixel leaving the
// background, time stops counting until one does.
struct IdleTracker {
    uint64_t last_count = 0;
    uint64_t last_progress = 0;
    uint64_t skipped = 0;
    uint64_t skip_from = 0;
    bool idle = false;
    void observe(uint64_t now) {
        uint64_t count = screen.pixels_taken_from_background;
        if (count != last_count) {
            if (idle) skipped += now - skip_from;
            idle = false;
            last_count = count;
            last_progress = now;
        } else if (!idle && now - last_progress >= uint64_t(idle_after_seconds * 1e9)) {
            idle = true;
            skip_from = now;
        }
    }
    uint64_t finish(uint64_t now) { return idle ? skipped + (now - skip_from) : skipped; }
};

template <typename SetUp, typename Step>
RunFigures measure_run(SetUp set_up, Step step) {
    uint64_t start = virtual_time_ns;
    set_up();
    IdleTracker tracker;
    tracker.last_count = screen.pixels_taken_from_background;
    tracker.last_progress = virtual_time_ns;
    uint64_t steps = 0;
    while (steps < step_cap) {
        ++steps;
        bool more = step();
        tracker.observe(virtual_time_ns);
        if (!more) break;
    }
    uint64_t skipped = tracker.finish(virtual_time_ns);
    double period = double(virtual_time_ns - start) * 1e-9;
    return {period, period - double(skipped) * 1e-9, steps};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    bool chase_runs = argc > 1 && std::strcmp(argv[1], "chase") == 0;
    bool growth_runs = argc > 1 && std::strcmp(argv[1], "growth") == 0;
    if (!chase_runs && !growth_runs) {
        std::fprintf(stderr, "usage: run_durations chase|growth [seeds] [runs per seed]\n");
        return 2;
    }
    int seeds = argc > 2 ? std::atoi(argv[2]) : 20;
    int runs = argc > 3 ? std::atoi(argv[3]) : 10;
    PlatformSettings settings;
    settings.headless = true;
    configure_platform(settings);
    std::vector<double> period, shown, steps;
    for (int seed = 1; seed <= seeds; ++seed) {
        seed_random(uint32_t(seed));
        set_graphics_mode();
        chase::reset_state();
        growth::reset_state();
        for (int run = 0; run < runs; ++run) {
            RunFigures figures =
                chase_runs ? measure_run(chase::set_up_run, [] { return chase::run_frame() == chase::FrameEnd::next_frame; })
                           : measure_run(growth::set_up_run, [] { return growth::run_step() == growth::StepEnd::next_step; });
            period.push_back(figures.period_seconds);
            shown.push_back(figures.shown_seconds);
            steps.push_back(double(figures.steps));
        }
    }
    std::printf("%s runs: %zu\n", chase_runs ? "chase" : "growth", period.size());
    std::printf("  %s per run: median %.0f, 10%% %.0f, 90%% %.0f\n", chase_runs ? "frames" : "steps", median(steps),
                percentile(steps, 0.1), percentile(steps, 0.9));
    std::printf("  period seconds: median %.1f, 10%% %.1f, 90%% %.1f\n", median(period), percentile(period, 0.1),
                percentile(period, 0.9));
    std::printf("  shown seconds (idle stretches skipped): median %.1f, 10%% %.1f, 90%% %.1f, longest %.1f\n",
                median(shown), percentile(shown, 0.1), percentile(shown, 0.9), percentile(shown, 1.0));
}
