// run_durations.cpp -- how long runs last at the default pace: runs many seeds headless and, through the
// platform's own pacing functions called at the same virtual times as in a window, adds up the wall time
// of each run (a machine that keeps up assumed: each service sleeps until the program is due). It also
// notes when each pixel changed from one presentation to the next, and reports the stretches of ten
// seconds in which fewer than 0.1 % of the pixels changed.
//   run_durations chase|growth [seeds] [runs per seed] [first seed]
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

constexpr uint64_t step_cap = 100000000;   // a run this long is counted at this length
constexpr int still_window_seconds = 10;
constexpr long still_pixels = screen_width * screen_height / 1000;   // 0.1 %

struct RunFigures {
    double period_seconds;   // virtual time of the whole run
    double wall_seconds;     // what a watcher waits, the rate rule applied
    uint64_t steps;
    int still_stretches;     // ten-second stretches with fewer than 0.1 % of the pixels changed
    long least_change;       // the fewest pixels changed in any ten seconds of the run (-1: shorter)
    bool dot_run;
    double still_tail;       // wall seconds from the last changed pixel to the run's end
    double slow_tail;        // wall seconds from the last service that saw the watchable count change
};

// When each pixel last changed as a watcher saw it: from one service (one presentation) to the next.
struct ChangeTimes {
    uint8_t shown[screen_height][screen_width];
    int32_t changed_at[screen_height][screen_width];   // whole seconds of wall time since the run began
    void start() {
        std::memcpy(shown, screen.pixels, sizeof shown);
        for (auto& row : changed_at)
            for (int32_t& second : row) second = -1000;
    }
    // At a service, the tiles drawn since the last one (the pace's, before it takes them in).
    void note(int32_t second, const uint64_t (&dirty_tiles)[tile_rows]) {
        for_each_dirty_tile(dirty_tiles, [&](int left, int top) {
            for (int y = top; y < top + tile_size; ++y)
                for (int x = left; x < left + tile_size; ++x)
                    if (screen.pixels[y][x] != shown[y][x]) {
                        shown[y][x] = screen.pixels[y][x];
                        changed_at[y][x] = second;
                    }
        });
    }
    // Pixels that changed in the ten seconds before the given one.
    long changed_since(int32_t second) const {
        long changed = 0;
        for (const auto& row : changed_at)
            for (int32_t at : row) changed += at >= second;
        return changed;
    }
};

ChangeTimes change_times;
double run_wall_start = 0;

Pacer pacer;
uint64_t model_next_service = 0;
double last_change_wall = 0;   // the last service at which any pixel changed
double last_moving_wall = 0;   // the last service at which the window held the watchable count
uint32_t longest_unchanged = 0;   // services in a row without a changed pixel, over all runs
long still_rule_services = 0;     // services at which half a second had passed without one

// What the platform does at a poll when a service is due (or the screen was cleared): the rate rule,
// then the next service a service interval of wall time later.
void serve_if_due(uint64_t& seen_clears) {
    if (virtual_time_ns < model_next_service && screen.clears == seen_clears) return;
    seen_clears = screen.clears;
    PictureView& pace = picture_view(PictureReader::pace);
    change_times.note(int32_t(due_wall_time(pacer, virtual_time_ns) - run_wall_start), pace.dirty_tiles);
    begin_pace_service(pacer);
    note_picture_changes(pacer, pace);
    double wall = due_wall_time(pacer, virtual_time_ns);
    if (pacer.window[pacer.service % rate_window_services] > 0) last_change_wall = wall;
    end_pace_service(pacer, virtual_time_ns, screen.clears);
    longest_unchanged = std::max(longest_unchanged, pacer.unchanged);
    still_rule_services += pacer.unchanged >= still_services;
    if (pacer.window_sum >= watchable_count(pacer)) last_moving_wall = wall;
    model_next_service = next_service_virtual(pacer, virtual_time_ns, paced_service_seconds);
}

template <typename SetUp, typename Step>
RunFigures measure_run(SetUp set_up, Step step, uint64_t& seen_clears) {
    uint64_t start = virtual_time_ns;
    double wall_start = due_wall_time(pacer, virtual_time_ns);
    run_wall_start = wall_start;
    set_up();
    change_times.start();
    last_change_wall = last_moving_wall = wall_start;
    double next_look = wall_start + still_window_seconds;
    RunFigures figures = {0, 0, 0, 0, -1, chase::dot_mode != 0, 0, 0};
    while (figures.steps < step_cap) {
        ++figures.steps;
        bool more = step();
        serve_if_due(seen_clears);
        double wall = due_wall_time(pacer, virtual_time_ns);
        while (more && wall >= next_look) {
            // The ten whole seconds before this one.
            long changed = change_times.changed_since(int32_t(next_look - wall_start) - still_window_seconds);
            if (changed < still_pixels) ++figures.still_stretches;
            if (figures.least_change < 0 || changed < figures.least_change) figures.least_change = changed;
            next_look += 1;
        }
        if (!more) break;
    }
    figures.period_seconds = double(virtual_time_ns - start) * 1e-9;
    double wall_end = due_wall_time(pacer, virtual_time_ns);
    figures.wall_seconds = wall_end - wall_start;
    figures.still_tail = wall_end - last_change_wall;
    figures.slow_tail = wall_end - last_moving_wall;
    return figures;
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
        std::fprintf(stderr, "usage: run_durations chase|growth [seeds] [runs per seed] [first seed]\n");
        return 2;
    }
    int seeds = argc > 2 ? std::atoi(argv[2]) : 20;
    int runs = argc > 3 ? std::atoi(argv[3]) : 10;
    int first_seed = argc > 4 ? std::atoi(argv[4]) : 1;
    bool each_run = std::getenv("RUN_DURATIONS_EACH") != nullptr;   // one line a run as well
    PlatformSettings settings;
    settings.headless = true;
    configure_platform(settings);
    std::vector<double> period, wall, steps;
    std::vector<double> still_tails[2], slow_tails[2], kind_wall[2];   // line runs, dot runs
    int still_runs = 0, still_stretches = 0;
    long least_change = -1;
    for (int seed = first_seed; seed < first_seed + seeds; ++seed) {
        seed_random(uint32_t(seed));
        set_graphics_mode();
        chase::reset_state();
        growth::reset_state();
        uint64_t seen_clears = screen.clears;
        start_pacer(pacer, 1.0, 0.0, virtual_time_ns, screen.clears);
        start_pace_view(pacer);
        model_next_service = next_service_virtual(pacer, virtual_time_ns, paced_service_seconds);
        for (int run = 0; run < runs; ++run) {
            RunFigures figures =
                chase_runs ? measure_run(chase::set_up_run, [] { return chase::run_frame() == chase::FrameEnd::next_frame; },
                                         seen_clears)
                           : measure_run(growth::set_up_run, [] { return growth::run_step() == growth::StepEnd::next_step; },
                                         seen_clears);
            period.push_back(figures.period_seconds);
            wall.push_back(figures.wall_seconds);
            steps.push_back(double(figures.steps));
            still_tails[figures.dot_run].push_back(figures.still_tail);
            slow_tails[figures.dot_run].push_back(figures.slow_tail);
            kind_wall[figures.dot_run].push_back(figures.wall_seconds);
            still_stretches += figures.still_stretches;
            still_runs += figures.still_stretches > 0;
            if (figures.least_change >= 0 && (least_change < 0 || figures.least_change < least_change))
                least_change = figures.least_change;
            if (each_run)
                std::printf("seed %d run %d: %.0f %s, period %.1f s, shown %.1f s, still stretches %d, least change %ld, "
                            "still tail %.2f s, slow tail %.2f s\n",
                            seed, run + 1, double(figures.steps), chase_runs ? "frames" : "steps",
                            figures.period_seconds, figures.wall_seconds, figures.still_stretches, figures.least_change,
                            figures.still_tail, figures.slow_tail);
        }
    }
    std::printf("%s runs: %zu\n", chase_runs ? "chase" : "growth", period.size());
    std::printf("  %s per run: median %.0f, 10%% %.0f, 90%% %.0f\n", chase_runs ? "frames" : "steps", median(steps),
                percentile(steps, 0.1), percentile(steps, 0.9));
    std::printf("  period seconds: median %.1f, 10%% %.1f, 90%% %.1f, longest %.1f\n", median(period),
                percentile(period, 0.1), percentile(period, 0.9), percentile(period, 1.0));
    std::printf("  shown seconds (the rate rule applied): median %.1f, 10%% %.1f, 90%% %.1f, longest %.1f\n",
                median(wall), percentile(wall, 0.1), percentile(wall, 0.9), percentile(wall, 1.0));
    const char* kinds[2] = {chase_runs ? "line runs" : "runs", "dot runs"};
    for (int kind = 0; kind < 2; ++kind) {
        if (still_tails[kind].empty()) continue;
        std::printf("  %s (%zu): shown median %.2f s; wall seconds from the last change / from the last "
                    "watchable window to the end: median %.2f / %.2f, 90%% %.2f / %.2f\n",
                    kinds[kind], still_tails[kind].size(), median(kind_wall[kind]), median(still_tails[kind]),
                    median(slow_tails[kind]), percentile(still_tails[kind], 0.9), percentile(slow_tails[kind], 0.9));
    }
    std::printf("  longest stretch without a changed pixel: %u services; services with none for half a second: %ld\n",
                longest_unchanged, still_rule_services);
    std::printf("  ten-second stretches with < 0.1 %% of the pixels changed: %d, in %d runs; least change %ld pixels\n",
                still_stretches, still_runs, least_change);
}
