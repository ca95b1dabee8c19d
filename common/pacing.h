// pacing.h -- the virtual clock of a period PC. Every display service charges what it would have cost
// there; the platform holds virtual time to wall time x speed. The arithmetic here is pure.
#pragma once
#include <cstdint>

// Virtual nanoseconds per service.
struct ServiceCosts {
    uint32_t pixel_set;
    uint32_t pixel_read;
    uint32_t line_fixed;
    uint32_t line_per_pixel;
    uint32_t circle;
    uint32_t box_fixed;
    uint32_t box_per_pixel;
    uint32_t text_line;
    uint32_t screen_clear;
    uint32_t key_poll;
    uint32_t random_draw;
};

extern const ServiceCosts service_costs;
extern uint64_t virtual_time_ns;

inline void charge(uint64_t virtual_ns) { virtual_time_ns += virtual_ns; }

// How the platform decides when to present and how long to sleep. Times in seconds.
struct Pacer {
    double speed;                     // virtual seconds per wall second; 0 runs unpaced
    double wall_origin;               // wall time at which virtual_origin was reached
    uint64_t virtual_origin;
    double last_progress_wall;        // last time a pixel left the background (or a key came)
    uint64_t last_background_count;
    bool idle;                        // paced, but nothing new drawn for a while: run unpaced
};

constexpr double idle_after_seconds = 2.0;
constexpr double most_lag_seconds = 0.25;   // a paced run that falls further behind drops the debt

void start_pacer(Pacer& pacer, double speed, double wall_now, uint64_t virtual_now,
                 uint64_t background_count);
// Called when the platform services: updates the idle rule and returns how long to sleep (0 for none).
double pacing_delay(Pacer& pacer, double wall_now, uint64_t virtual_now, uint64_t background_count,
                    bool key_arrived);
// Virtual time at which the paced program next needs the platform, given the presentation interval.
uint64_t next_service_virtual(const Pacer& pacer, uint64_t virtual_now, double interval_seconds);
