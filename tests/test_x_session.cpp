// test_x_session.cpp -- the private X server the end-to-end tests stand on: it starts on a free display,
// runs a program there and stops by its process id.
#include <gtest/gtest.h>

#include "x_session.h"

TEST(XSession, StartsOnAFreeDisplayGrabsAndStops) {
    XSession first, second;
    ASSERT_TRUE(start_x_session(first, 800, 600));
    ASSERT_TRUE(start_x_session(second, 320, 200));
    EXPECT_NE(first.display, second.display);
    RgbPicture root;
    ASSERT_TRUE(grab_window(second, "root", root));
    EXPECT_EQ(root.width, 320);
    EXPECT_EQ(root.height, 200);
    stop_x_session(first);
    stop_x_session(second);
    EXPECT_EQ(first.server, -1);
}
