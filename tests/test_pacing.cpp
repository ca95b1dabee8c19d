// test_pacing.cpp -- the virtual clock against a fake wall clock: speed, lag, and the rate rule that
// raises the pace while the picture barely changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <vector>

#include "pacing.h"

namespace {

constexpr uint64_t second = 1000000000ull;   // virtual nanoseconds

TEST(Pacing, VirtualTimeIsHeldToWallTimeTimesSpeed) {
    struct Case {
        double speed;
        uint64_t virtual_charged;
        double wall_elapsed;
        double expected_delay;
    };
    const Case cases[] = {
        {1.0, second, 0.25, 0.75},      // a second of period work takes a second
        {2.0, second, 0.25, 0.25},      // twice as fast: half a second
        {0.5, second, 0.5, 1.5},        // half as fast: two seconds
        {1.0, second / 10, 0.1, 0.0},   // on time
        {1.0, second / 10, 0.2, 0.0},   // a little behind: no sleep, no race either
    };
    for (const Case& c : cases) {
        Pacer pacer;
        start_pacer(pacer, c.speed, 100.0, 5 * second, 0);
        double delay = pacing_delay(pacer, 100.0 + c.wall_elapsed, 5 * second + c.virtual_charged);
        EXPECT_NEAR(delay, c.expected_delay, 1e-9) << "speed " << c.speed;
    }
}

TEST(Pacing, UnpacedNeverSleeps) {
    Pacer pacer;
    start_pacer(pacer, 0, 0, 0, 0);
    EXPECT_EQ(pacing_delay(pacer, 0.001, 1000 * second), 0.0);
    EXPECT_EQ(next_service_virtual(pacer, 7, paced_service_seconds), 7u);
}

TEST(Pacing, FarBehindDropsTheDebtInsteadOfRacing) {
    Pacer pacer;
    start_pacer(pacer, 1.0, 0, 0, 0);
    // Suspended for ten seconds with one second of work done.
    EXPECT_EQ(pacing_delay(pacer, 10.0, second), 0.0);
    // From then on the pace counts from the moment it resumed.
    EXPECT_NEAR(pacing_delay(pacer, 10.0, 2 * second), 1.0, 1e-9);
}

TEST(Pacing, NextServiceIsOneServiceOfVirtualTimeAhead) {
    Pacer pacer;
    start_pacer(pacer, 2.0, 0, 0, 0);
    EXPECT_EQ(next_service_virtual(pacer, 1000, 0.01), 1000 + 20000000u);
}

// A picture and a watcher: services one after another, each a service interval of wall time later at
// the current pace, each with so many pixels changed (of a pool of distinct pixels, or the same few).
struct Watch {
    Pacer pacer;
    std::vector<ChangeStamp> latest;   // per pixel, as the screen keeps it
    uint64_t now = 0;
    uint64_t clears = 0;
    size_t next_pixel = 0;
    Watch() {
        start_pacer(pacer, 1.0, 0.0, 0, 0);
        latest.assign(100000, old_change_stamp(pacer));
    }
    // One service: `changed` pixels changed, new ones each time unless `same` (a flicker).
    void service(int changed, bool same = false) {
        now = next_service_virtual(pacer, now, paced_service_seconds);
        begin_pace_service(pacer);
        if (stamp_sweep_due(pacer))
            for (ChangeStamp& stamp : latest) sweep_change_stamp(pacer, stamp);
        for (int i = 0; i < changed; ++i) {
            size_t pixel = same ? size_t(i) : (next_pixel++ % latest.size());
            note_pixel_change(pacer, latest[pixel]);
        }
        end_pace_service(pacer, now, clears);
    }
    void seconds(double how_long, int changed_per_service, bool same = false) {
        for (int i = 0; i < int(how_long * 30); ++i) service(changed_per_service, same);
    }
    // A picture that changes so many pixels a second of period time: faster at a higher factor.
    double owed = 0;
    void seconds_at_period_rate(double how_long, double pixels_per_period_second) {
        for (int i = 0; i < int(how_long * 30); ++i) {
            owed += pixels_per_period_second * paced_service_seconds * pacer.factor;
            int changed = int(owed);
            owed -= changed;
            service(changed);
        }
    }
    double wall() const { return due_wall_time(pacer, now); }
};

// The rate rule's count kept with whole service numbers, the plain form of what the byte stamps keep.
void note_change_at_service_number(Pacer& pacer, uint32_t& latest) {
    uint32_t age = pacer.service - latest;
    if (age < uint32_t(rate_window_services) && pacer.window[latest % rate_window_services] > 0) {
        --pacer.window[latest % rate_window_services];
        --pacer.window_sum;
    }
    latest = pacer.service;
    ++pacer.window[pacer.service % rate_window_services];
    ++pacer.window_sum;
}

TEST(Pacing, ByteStampsCountExactlyAsWholeServiceNumbers) {
    // Pixels that change again after gaps around the window's edge, the sweep's interval and the
    // byte's wrap, beside pixels changed at random and ones that change once, long after the start.
    const uint32_t gaps[] = {1, 2, 59, 60, 61, 127, 128, 129, 187, 188, 189, 195, 196, 197, 255, 256, 257, 300, 511, 1000};
    constexpr int gap_pixels = 400, random_pixels = 300, late_pixels = 50;
    constexpr int pixels = gap_pixels + random_pixels + late_pixels;
    Pacer bytes, whole;
    start_pacer(bytes, 1.0, 0.0, 0, 0);
    start_pacer(whole, 1.0, 0.0, 0, 0);
    std::vector<ChangeStamp> stamps(pixels, old_change_stamp(bytes));
    std::vector<uint32_t> numbers(pixels, 0);
    std::mt19937 chance(5);
    uint64_t now = 0;
    for (int service = 0; service < 3000; ++service) {
        now += second / 30;
        begin_pace_service(bytes);
        begin_pace_service(whole);
        if (stamp_sweep_due(bytes))
            for (ChangeStamp& stamp : stamps) sweep_change_stamp(bytes, stamp);
        auto change = [&](int pixel) {
            note_pixel_change(bytes, stamps[size_t(pixel)]);
            note_change_at_service_number(whole, numbers[size_t(pixel)]);
        };
        for (int pixel = 0; pixel < gap_pixels; ++pixel)
            if ((uint32_t(service) + uint32_t(pixel)) % gaps[pixel % std::size(gaps)] == 0) change(pixel);
        for (int i = 0; i < 3; ++i) change(gap_pixels + int(chance() % random_pixels));
        if (service >= 2000 && service < 2000 + late_pixels) change(gap_pixels + random_pixels + service - 2000);
        end_pace_service(bytes, now, 0);
        end_pace_service(whole, now, 0);
        ASSERT_EQ(bytes.window_sum, whole.window_sum) << "service " << service;
        ASSERT_TRUE(std::equal(std::begin(bytes.window), std::end(bytes.window), std::begin(whole.window)))
            << "service " << service;
        ASSERT_EQ(bytes.factor, whole.factor) << "service " << service;
        ASSERT_EQ(bytes.unchanged, whole.unchanged) << "service " << service;
    }
}

// Without the sweep a byte would wrap: a pixel last changed 256 services ago would look just changed.
TEST(Pacing, AStampSweptOftenEnoughStaysOutOfTheWindow) {
    Pacer pacer;
    start_pacer(pacer, 1.0, 0.0, 0, 0);
    ChangeStamp swept = old_change_stamp(pacer), unswept = old_change_stamp(pacer);
    note_pixel_change(pacer, swept);
    note_pixel_change(pacer, unswept);
    uint64_t sum_before = pacer.window_sum;
    for (int service = 0; service < 256; ++service) {
        begin_pace_service(pacer);
        if (stamp_sweep_due(pacer)) sweep_change_stamp(pacer, swept);
    }
    EXPECT_GE(change_stamp_age(pacer, swept), uint8_t(rate_window_services));
    EXPECT_LT(change_stamp_age(pacer, unswept), uint8_t(rate_window_services)) << "the wrap the sweep prevents";
    EXPECT_EQ(pacer.window_sum, sum_before - 2) << "both changes left the window";
}

TEST(Pacing, APictureThatBarelyChangesRunsFasterUpToUnpacedAndAMovingOneReturnsToThePace) {
    Watch watch;
    watch.seconds(10, 50);   // 1,500 pixels a second: well watchable
    EXPECT_EQ(watch.pacer.factor, 1.0);
    EXPECT_NEAR(watch.wall(), 10.0, 1e-6) << "at the pace, a service is a service interval of wall time";

    // It all but stops (a pixel a service): two seconds until the window has seen it, then faster.
    watch.seconds(2, 1);
    EXPECT_GT(watch.pacer.factor, 1.0);
    watch.seconds(0.1, 1);
    double factor = watch.pacer.factor;
    watch.seconds(0.1, 1);
    EXPECT_NEAR(watch.pacer.factor, factor * 2, 1e-6) << "doubling in a tenth of a second";
    watch.seconds(3, 1);
    EXPECT_EQ(watch.pacer.factor, most_pace_factor) << "as far as unpaced, and no further";

    watch.seconds(1, 500);   // moving again: back towards the pace, halving a second
    EXPECT_LT(watch.pacer.factor, most_pace_factor);
    EXPECT_GT(watch.pacer.factor, 1.0);
    watch.seconds(20, 500);
    EXPECT_EQ(watch.pacer.factor, 1.0);
}

TEST(Pacing, TheWatchableRateRisesFromFiftyToFourHundredPixelsASecondOverNinetySeconds) {
    // A picture that changes 80 pixels a second of period time is shown at the pace at first and
    // sooner once it is old: then at about the watchable rate of an old picture.
    Watch watch;
    watch.seconds_at_period_rate(5, 80);
    EXPECT_EQ(watch.pacer.factor, 1.0) << "new picture: 80 a second is watchable";
    watch.seconds_at_period_rate(85, 80);
    EXPECT_GT(watch.pacer.factor, 1.0) << "90 seconds old: 80 a second is too slow";
    double wall_before = watch.wall();
    uint64_t period_before = watch.now;
    watch.seconds_at_period_rate(60, 80);
    double shown_rate = 80 * double(watch.now - period_before) / second / (watch.wall() - wall_before);
    EXPECT_GT(shown_rate, 400 * 0.9) << "pixels a second of wall time";
    EXPECT_LT(shown_rate, 400 * 3.0);
}

TEST(Pacing, AFlickerOfTheSamePixelsIsFewPixelsNotAMovingPicture) {
    Watch moving, flicker;
    moving.seconds(4, 20);            // 600 distinct pixels a second
    flicker.seconds(4, 20, true);     // the same 20 pixels every service
    EXPECT_EQ(moving.pacer.factor, 1.0);
    EXPECT_GT(flicker.pacer.factor, 1.0);
    EXPECT_EQ(flicker.pacer.window_sum, 20u) << "each pixel once in the window";
}

TEST(Pacing, ANewPictureStartsAgainAtThePaceWithoutAJumpInTime) {
    Watch watch;
    watch.seconds(6, 0);
    ASSERT_EQ(watch.pacer.factor, most_pace_factor);
    double before = watch.wall();
    ++watch.clears;   // the screen cleared: a new run
    watch.service(0);
    EXPECT_EQ(watch.pacer.factor, 1.0);
    EXPECT_NEAR(watch.wall(), before + paced_service_seconds, 1e-6)
        << "the factor changes from this moment on; nothing already due moves";
    watch.seconds(1.9, 1);   // a pixel a service: too slow, but it moves
    EXPECT_EQ(watch.pacer.factor, 1.0) << "two seconds of the new picture before it counts as too slow";
    watch.seconds(0.2, 1);
    EXPECT_GT(watch.pacer.factor, 1.0);
}

TEST(Pacing, HalfASecondWithNothingChangedRaisesThePaceAtOnceAndAnyChangeHoldsItBack) {
    // A picture that moved well for ten seconds (its window full), then for so many services changes
    // the pixels the pattern gives. Only a wholly still picture rises before the window empties.
    enum Pattern { nothing, one_new_pixel, same_pixel, one_pixel_each_14, nothing_after_a_clear, one_change_at_20 };
    struct Case {
        Pattern pattern;
        int services;
        double expected_factor;
        const char* why;
    };
    const Case cases[] = {
        {nothing, 14, 1.0, "not yet half a second"},
        {nothing, 15, 2.0, "half a second: rises at once"},
        {nothing, 20, 64.0, "doubling every service"},
        {nothing, 27, most_pace_factor, "unpaced in 13 services more"},
        {nothing, 60, most_pace_factor, "and no further"},
        {one_new_pixel, 45, 1.0, "slow but visible: the window still holds the earlier movement"},
        {same_pixel, 45, 1.0, "a flicker is a change"},
        {one_pixel_each_14, 45, 1.0, "never half a second without a change"},
        {nothing_after_a_clear, 14, 1.0, "a new picture, not yet half a second after the clear"},
        {nothing_after_a_clear, 15, 2.0, "a wholly still new picture does not wait for two seconds"},
        // One pixel at service 20, the factor 32 before it: the count starts again, and meanwhile the
        // full window brings the factor down (15 services) as for any moving picture.
        {one_change_at_20, 34, 32 * std::pow(2.0, -15.0 / 30), "the count starts again at a change"},
        {one_change_at_20, 35, 64 * std::pow(2.0, -15.0 / 30), "and rises half a second later"},
    };
    for (const Case& c : cases) {
        Watch watch;
        watch.seconds(10, 50);
        if (c.pattern == nothing_after_a_clear) {
            ++watch.clears;
            watch.service(5000);   // the clear itself changed the picture
        }
        for (int i = 1; i <= c.services; ++i) {
            switch (c.pattern) {
                case nothing: case nothing_after_a_clear: watch.service(0); break;
                case one_new_pixel: watch.service(1); break;
                case same_pixel: watch.service(1, true); break;
                case one_pixel_each_14: watch.service(i % 14 == 0 ? 1 : 0); break;
                case one_change_at_20: watch.service(i == 20 ? 1 : 0); break;
            }
        }
        EXPECT_NEAR(watch.pacer.factor, c.expected_factor, 1e-9 * c.expected_factor)
            << c.why << " (pattern " << c.pattern << ", " << c.services << " services)";
    }
}

}  // namespace
