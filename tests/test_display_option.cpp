// test_display_option.cpp -- --display picks a monitor that the display has; another is a usage error.
#include <gtest/gtest.h>

#include "x_session.h"

// Both programs take turns in one X session whose only monitor is number 0, so 1 is the smallest
// number out of range.
TEST(DisplayOption, AMonitorTheDisplayLacksIsAUsageErrorAndMonitorZeroOpens) {
    XSession session;
    ASSERT_TRUE(start_x_session(session, 800, 600));
    for (const char* program : {KESTIRAN_PATH, DORVAK_PATH}) {
        Child missing = start_in_session(session, {program, "--display", "1"});
        // The checks in this loop are EXPECT, not ASSERT, which would return at once and skip
        // kill_child and stop_x_session.
        EXPECT_EQ(wait_for_exit(missing, 20), 2) << program;
        std::string errors = drain(missing.err);
        EXPECT_NE(errors.find("--display takes a monitor number from 0 to 0, not 1"), std::string::npos) << errors;
        kill_child(missing);

        Child first = start_in_session(session, {program, "--display", "0"});
        // The window is looked up by the child's process id, and the keys typed below go to it.
        std::string window = find_window(session, first.pid);
        EXPECT_FALSE(window.empty()) << program << " opened nothing on monitor 0";
        EXPECT_TRUE(type_keys(session, window, {"Escape", "Escape"}));   // the title, then the first run
        EXPECT_EQ(wait_for_exit(first, 20), 0) << program;
        kill_child(first);
    }
    stop_x_session(session);
}
