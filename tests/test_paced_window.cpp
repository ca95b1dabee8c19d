// test_paced_window.cpp -- pacing in a real window: --speed reaches the clock, and a paced run draws
// exactly what an unpaced one does.
#include <gtest/gtest.h>

#include <chrono>

#include "support.h"
#include "x_session.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct WindowRun {
    int status = -1;
    double seconds = 0;   // from just after the key that ends the title to the program's end
    PngPicture picture;
};

WindowRun run_in_window(const XSession& session, const std::string& speed, const std::string& folder) {
    WindowRun run;
    std::string path = folder + "/speed-" + speed + ".png";
    Child child = start_in_session(session, {KESTIRAN_PATH, "--window", "--seed", "9", "--frames", "600", "--speed",
                                             speed, "--screenshot", path});
    std::string window = find_window(session, child.pid);
    if (window.empty()) {
        kill_child(child);
        return run;
    }
    if (!type_keys(session, window, {"space"})) {
        kill_child(child);
        return run;
    }
    auto start = std::chrono::steady_clock::now();   // after the key: a slow focus cannot shorten the run
    run.status = wait_for_exit(child, 60);
    run.seconds = seconds_since(start);
    kill_child(child);
    read_png(path, run.picture);
    return run;
}

TEST(PacedWindow, SpeedReachesTheClockAndNeverChangesThePicture) {
    XSession session;
    ASSERT_TRUE(start_x_session(session));
    std::string folder = temporary_folder();
    WindowRun unpaced = run_in_window(session, "max", folder);
    WindowRun slow = run_in_window(session, "0.25", folder);
    stop_x_session(session);

    ASSERT_EQ(unpaced.status, 0);
    ASSERT_EQ(slow.status, 0);
    ASSERT_EQ(unpaced.picture.indices.size(), 640u * 480u);
    EXPECT_EQ(slow.picture.indices, unpaced.picture.indices) << "pacing must not change what is drawn";
    EXPECT_EQ(slow.picture.palette_rgb.size(), unpaced.picture.palette_rgb.size());
    // 600 frames of a dot run of at least six points cost at least 600 x 6 x 100 us of period time:
    // 0.36 s, so 1.44 s at a quarter of the pace. A slow machine can only take longer.
    EXPECT_GE(slow.seconds, 1.2) << "a quarter of the pace";
    std::printf("600 frames in a window: %.2f s unpaced, %.2f s at --speed 0.25\n", unpaced.seconds, slow.seconds);
}

}  // namespace
