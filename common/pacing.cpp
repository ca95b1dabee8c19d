// pacing.cpp -- the cost of each display service on a 486-class PC, and the arithmetic that holds the
// virtual clock to wall time.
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

void start_pacer(Pacer& pacer, double speed, double wall_now, uint64_t virtual_now,
                 uint64_t background_count) {
    pacer.speed = speed;
    pacer.wall_origin = wall_now;
    pacer.virtual_origin = virtual_now;
    pacer.last_progress_wall = wall_now;
    pacer.last_background_count = background_count;
    pacer.idle = false;
}

double pacing_delay(Pacer& pacer, double wall_now, uint64_t virtual_now, uint64_t background_count,
                    bool key_arrived) {
    if (pacer.speed <= 0) return 0;
    if (key_arrived || background_count != pacer.last_background_count) {
        pacer.last_background_count = background_count;
        pacer.last_progress_wall = wall_now;
        if (pacer.idle) {   // something new to watch: pace again from here
            pacer.idle = false;
            pacer.wall_origin = wall_now;
            pacer.virtual_origin = virtual_now;
        }
    } else if (!pacer.idle && wall_now - pacer.last_progress_wall >= idle_after_seconds) {
        pacer.idle = true;
    }
    if (pacer.idle) return 0;
    double due = pacer.wall_origin + double(virtual_now - pacer.virtual_origin) * 1e-9 / pacer.speed;
    double delay = due - wall_now;
    if (delay < -most_lag_seconds) {
        // Far behind (a slow machine, a suspended process): carry on from now rather than race to catch up.
        pacer.wall_origin = wall_now;
        pacer.virtual_origin = virtual_now;
        return 0;
    }
    return std::max(delay, 0.0);
}

uint64_t next_service_virtual(const Pacer& pacer, uint64_t virtual_now, double interval_seconds) {
    return virtual_now + static_cast<uint64_t>(interval_seconds * pacer.speed * 1e9);
}
