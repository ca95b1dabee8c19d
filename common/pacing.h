// pacing.h -- the virtual clock of a period PC. Every display service charges what it would have cost
// there; the platform holds virtual time to wall time x speed x the pace factor, which the rate of
// visible change sets. The arithmetic here is pure: the platform and the run-duration benchmark call the
// same functions at the same virtual times.
#pragma once
#include <atomic>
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
// Virtual time at which the platform next acts (presents, records, gathers events, paces); UINT64_MAX
// for never. A cleared screen sets it to now: a new picture starts at the period pace again, from its
// first poll. A signal handler sets it to 0: lock-free, and a plain load for the poll.
extern std::atomic<uint64_t> next_service_ns;
static_assert(std::atomic<uint64_t>::is_always_lock_free, "a signal handler writes it");

inline void charge(uint64_t virtual_ns) { virtual_time_ns += virtual_ns; }

// The rate rule. A watcher sees a picture stop when less than about a tenth of a percent of it changes
// in ten seconds (31 pixels a second). Every paced service (30 a second) counts the pixels that changed
// since the last one, as presented, each pixel once in a two-second window however often it changed (a
// border flickering between two colours is a few pixels, not a moving picture). While fewer than the
// watchable count changed in the window, the pace factor rises by 2^(1/3) a service (doubling in a
// tenth of a second) up to 8,192 times the pace, beyond what the machine does unpaced: as far as
// unpaced; while more than three times that did, it falls back, halving a second, to 1. The watchable
// count starts at 100 in two seconds (50 pixels a second, just above what is seen to move) for a new
// picture and rises to 800 (400 a second) over its first 90 seconds: a slow start is watched, a picture
// that has crept along for minutes is shown sooner. A cleared screen is a new picture: the factor
// starts again from 1 and rises only once two seconds of it have been seen. A picture in which no pixel
// at all changed for half a second is seen as stopped well before the window could empty: then the
// factor doubles every service (unpaced in under half a second more), new picture or not; the slowest
// runs that still move go at most 12 services without a changed pixel. What is drawn never changes,
// only how soon.
constexpr double paced_service_seconds = 1.0 / 30;
constexpr int rate_window_services = 60;            // two seconds
constexpr uint64_t first_watchable_pixels = 100;    // in the window, for a new picture
constexpr uint64_t watchable_pixels = 800;          // in the window, once the picture is 90 s old
constexpr uint32_t watchable_ramp_services = 90 * 30;
constexpr double most_pace_factor = 8192;
constexpr double factor_rise = 1.2599210498948732;  // 2^(1/3) a service
constexpr double factor_fall = 0.9771599684342459;  // 2^(-1/30) a service
constexpr uint32_t still_services = 15;             // half a second with no pixel changed
constexpr double factor_still_rise = 2;             // a service, while nothing changes
constexpr double most_lag_seconds = 0.25;           // a paced run that falls further behind drops the debt

// How the platform decides when to present and how long to sleep. Wall times in seconds.
struct Pacer {
    double speed;               // --speed: virtual seconds per wall second; 0 runs unpaced
    double factor;              // the rate rule's multiple of it, 1 ... most_pace_factor
    double wall_origin;         // wall time at which virtual_origin is due
    uint64_t virtual_origin;
    uint64_t last_clears;       // clear_screen calls seen
    uint32_t service;           // number of the current service
    int grace;                  // services until a new picture's window is its own
    uint32_t age;               // services since the picture was new
    uint32_t unchanged;         // services in a row at which no pixel changed
    // The pixels whose latest change came at each of the window's services, and their sum: the pixels
    // that changed in the window, each once however often it changed.
    uint32_t window[rate_window_services];
    uint64_t window_sum;
};

void start_pacer(Pacer& pacer, double speed, double wall_now, uint64_t virtual_now, uint64_t clears);
// A paced service: begin_pace_service, then note_pixel_change for every pixel that changed since the
// last one (as a watcher saw it: from one presentation to the next), then end_pace_service, which
// applies the rate rule and moves the origin so that the pace changes from this moment on.
void begin_pace_service(Pacer& pacer);
// The caller keeps, for each pixel, the low byte of the number of the service at which it last changed:
// a byte is all the window's two seconds need, and a quarter of the memory that the rate rule touches
// at random. A stamp stays exact while it is under 256 services old; older ones are swept to
// "long ago" (just out of the window) every stamp_sweep_services, when stamp_sweep_due, and they are
// all long ago when the pacer starts (old_change_stamp). So the count is that of whole service numbers.
using ChangeStamp = uint8_t;
constexpr uint32_t stamp_sweep_services = 128;   // no stamp can wrap before the next: 195 services at the soonest
inline uint8_t change_stamp_age(const Pacer& pacer, ChangeStamp latest) { return uint8_t(pacer.service - latest); }
inline ChangeStamp old_change_stamp(const Pacer& pacer) { return ChangeStamp(pacer.service - rate_window_services); }
inline bool stamp_sweep_due(const Pacer& pacer) { return pacer.service % stamp_sweep_services == 0; }
inline void sweep_change_stamp(const Pacer& pacer, ChangeStamp& latest) {
    if (change_stamp_age(pacer, latest) >= rate_window_services) latest = old_change_stamp(pacer);
}
inline void note_pixel_change(Pacer& pacer, ChangeStamp& latest) {
    uint32_t age = change_stamp_age(pacer, latest);
    if (age < uint32_t(rate_window_services) && pacer.window[(pacer.service - age) % rate_window_services] > 0) {
        --pacer.window[(pacer.service - age) % rate_window_services];   // counted once: now at this service
        --pacer.window_sum;
    }
    latest = ChangeStamp(pacer.service);
    ++pacer.window[pacer.service % rate_window_services];
    ++pacer.window_sum;
}
void end_pace_service(Pacer& pacer, uint64_t virtual_now, uint64_t clears);
// Pixels that must change in the window for the picture, at its present age, to count as moving.
uint64_t watchable_count(const Pacer& pacer);
// Wall time at which the program is due to reach virtual_now.
double due_wall_time(const Pacer& pacer, uint64_t virtual_now);
// How long to sleep before going on (0 for none); far behind, the debt is dropped.
double pacing_delay(Pacer& pacer, double wall_now, uint64_t virtual_now);
// Virtual time at which the paced program next needs the platform.
uint64_t next_service_virtual(const Pacer& pacer, uint64_t virtual_now, double interval_seconds);
