// pacing.cpp -- the cost of each display service on a 486-class PC, and the arithmetic that holds the
// virtual clock to wall time: the pace and the rate rule that raises it while the picture barely changes.
#include "pacing.h"

#include <algorithm>

// Virtual nanoseconds. A dot costs a pixel, a line its length, a sample on colour nine reads.
const ServiceCosts service_costs = {
    /* pixel_set */ 100000,
    /* pixel_read */ 20000,
    /* line_fixed */ 120000,
    /* line_per_pixel */ 2400,
    /* circle */ 60000,
    /* box_fixed */ 30000,
    /* box_per_pixel */ 150,
    /* text_line */ 400000,
    /* screen_clear */ 5000000,
    /* key_poll */ 15000,
    /* random_draw */ 4000,
};

uint64_t virtual_time_ns = 0;
std::atomic<uint64_t> next_service_ns{UINT64_MAX};

namespace {

void set_factor(Pacer& pacer, uint64_t virtual_now, double factor) {
    if (factor == pacer.factor) return;
    pacer.wall_origin = due_wall_time(pacer, virtual_now);
    pacer.virtual_origin = virtual_now;
    pacer.factor = factor;
}

}  // namespace

// Rising in whole pixels from the first count to the last over the picture's first 90 seconds.
uint64_t watchable_count(const Pacer& pacer) {
    uint32_t age = std::min(pacer.age, watchable_ramp_services);
    return first_watchable_pixels + (watchable_pixels - first_watchable_pixels) * age / watchable_ramp_services;
}

void start_pacer(Pacer& pacer, double speed, double wall_now, uint64_t virtual_now, uint64_t clears) {
    pacer.speed = speed;
    pacer.factor = 1;
    pacer.wall_origin = wall_now;
    pacer.virtual_origin = virtual_now;
    pacer.last_clears = clears;
    // Far from 0, so that no pixel's latest change (0 before the first) counts as recent.
    pacer.service = 2 * rate_window_services;
    pacer.grace = rate_window_services;
    pacer.age = 0;
    pacer.unchanged = 0;
    std::fill(pacer.window, pacer.window + rate_window_services, 0u);
    pacer.window_sum = 0;
}

void begin_pace_service(Pacer& pacer) {
    ++pacer.service;
    uint32_t& leaving = pacer.window[pacer.service % rate_window_services];   // two seconds ago
    pacer.window_sum -= leaving;
    leaving = 0;
}

void end_pace_service(Pacer& pacer, uint64_t virtual_now, uint64_t clears) {
    if (clears != pacer.last_clears) {
        pacer.last_clears = clears;
        pacer.grace = rate_window_services;
        pacer.age = 0;
        pacer.unchanged = 0;
        set_factor(pacer, virtual_now, 1);
        return;
    }
    if (pacer.grace > 0) --pacer.grace;
    ++pacer.age;
    // The pixels that changed at this service are in its own place of the window.
    pacer.unchanged = pacer.window[pacer.service % rate_window_services] == 0 ? pacer.unchanged + 1 : 0;
    uint64_t target = watchable_count(pacer);
    if (pacer.unchanged >= still_services)
        set_factor(pacer, virtual_now, std::min(pacer.factor * factor_still_rise, most_pace_factor));
    else if (pacer.window_sum < target && pacer.grace == 0)
        set_factor(pacer, virtual_now, std::min(pacer.factor * factor_rise, most_pace_factor));
    else if (pacer.window_sum > 3 * target)
        set_factor(pacer, virtual_now, std::max(pacer.factor * factor_fall, 1.0));
}

double due_wall_time(const Pacer& pacer, uint64_t virtual_now) {
    return pacer.wall_origin + double(virtual_now - pacer.virtual_origin) * 1e-9 / (pacer.speed * pacer.factor);
}

double pacing_delay(Pacer& pacer, double wall_now, uint64_t virtual_now) {
    if (pacer.speed <= 0) return 0;
    double delay = due_wall_time(pacer, virtual_now) - wall_now;
    if (delay < -most_lag_seconds) {
        // Far behind (a slow machine, a suspended process): carry on from now rather than race to catch up.
        pacer.wall_origin = wall_now;
        pacer.virtual_origin = virtual_now;
        return 0;
    }
    return std::max(delay, 0.0);
}

uint64_t next_service_virtual(const Pacer& pacer, uint64_t virtual_now, double interval_seconds) {
    return virtual_now + static_cast<uint64_t>(interval_seconds * pacer.speed * pacer.factor * 1e9);
}
