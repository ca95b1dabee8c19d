// test_pacing.cpp -- the virtual clock against a fake wall clock: speed, lag, and the idle rule.
#include <gtest/gtest.h>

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
        double delay = pacing_delay(pacer, 100.0 + c.wall_elapsed, 5 * second + c.virtual_charged, 1, false);
        EXPECT_NEAR(delay, c.expected_delay, 1e-9) << "speed " << c.speed;
    }
}

TEST(Pacing, UnpacedNeverSleeps) {
    Pacer pacer;
    start_pacer(pacer, 0, 0, 0, 0);
    EXPECT_EQ(pacing_delay(pacer, 0.001, 1000 * second, 0, false), 0.0);
    EXPECT_EQ(next_service_virtual(pacer, 7, 1.0 / 60), 7u);
}

TEST(Pacing, FarBehindDropsTheDebtInsteadOfRacing) {
    Pacer pacer;
    start_pacer(pacer, 1.0, 0, 0, 0);
    // Suspended for ten seconds with one second of work done.
    EXPECT_EQ(pacing_delay(pacer, 10.0, second, 1, false), 0.0);
    // From then on the pace counts from the moment it resumed.
    EXPECT_NEAR(pacing_delay(pacer, 10.0, 2 * second, 2, false), 1.0, 1e-9);
}

TEST(Pacing, NextServiceIsOneRefreshOfVirtualTimeAhead) {
    Pacer pacer;
    start_pacer(pacer, 2.0, 0, 0, 0);
    EXPECT_EQ(next_service_virtual(pacer, 1000, 0.01), 1000 + 20000000u);
}

TEST(Pacing, NothingNewForTwoSecondsRunsUnpacedUntilAPixelOrKey) {
    Pacer pacer;
    start_pacer(pacer, 1.0, 0, 0, 0);
    uint64_t work = 0;
    // Drawing goes on but takes no pixel off the background.
    work += second;
    EXPECT_GT(pacing_delay(pacer, 1.0 - 0.5, work, 0, false), 0.0);
    EXPECT_FALSE(pacer.idle);
    work += 2 * second;
    EXPECT_GT(pacing_delay(pacer, 1.9, work, 0, false), 0.0);
    EXPECT_FALSE(pacer.idle) << "not yet two seconds";
    work += 100 * second;
    EXPECT_EQ(pacing_delay(pacer, 2.0, work, 0, false), 0.0);
    EXPECT_TRUE(pacer.idle);
    work += 100 * second;
    EXPECT_EQ(pacing_delay(pacer, 2.1, work, 0, false), 0.0) << "idle: as fast as it goes";

    // A pixel leaves the background: paced again, counting from now, not catching up.
    EXPECT_EQ(pacing_delay(pacer, 2.2, work, 1, false), 0.0);
    EXPECT_FALSE(pacer.idle);
    EXPECT_NEAR(pacing_delay(pacer, 2.2, work + second / 2, 1, false), 0.5, 1e-9);

    // Idle again, then a key brings the pace back.
    EXPECT_EQ(pacing_delay(pacer, 5.0, work + second / 2, 1, false), 0.0);
    EXPECT_TRUE(pacer.idle);
    EXPECT_EQ(pacing_delay(pacer, 5.1, work + 10 * second, 1, true), 0.0);
    EXPECT_FALSE(pacer.idle);
    EXPECT_NEAR(pacing_delay(pacer, 5.1, work + 11 * second, 1, false), 1.0, 1e-9);
}

}  // namespace
