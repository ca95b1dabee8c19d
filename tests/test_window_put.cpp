// test_window_put.cpp -- the desktop front end in the test's own process: a window in a private Xvfb,
// the picture drawn in many small changes and a few large ones, and what the server ends up showing,
// read back, compared with the picture pixel for pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend.h"
#include "palette.h"
#include "present.h"
#include "screen.h"
#include "support.h"
#include "x11_embed.h"
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Takes the window's events (a late exposure makes it redraw everything, which would hide what the puts
// before it left) and presents, until the window has taken in every change and no put from shared
// memory is in flight, waiting on the connections in between; false when that does not happen.
bool settle(int most_presentations = 500) {
    for (int i = 0; i < most_presentations; ++i) {
        gather_window_events();
        present_window();
        if (!any_tile_dirty(picture_view(PictureReader::window)) && !x_put_in_flight()) return true;
        wait_for_window_event(0.01);
    }
    return false;
}

// The window's pixels as the server holds them, read on a connection of the test's own (a grab through
// another program could make the window redraw itself, and hide what the puts left).
bool read_window(const XSession& session, const std::string& window, RgbPicture& picture) {
    Display* display = XOpenDisplay(session.display.c_str());
    if (!display) return false;
    Window id = Window(std::stoul(window, nullptr, 0));
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, id, &attributes))
        image = XGetImage(display, id, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (image) {
        picture.width = image->width;
        picture.height = image->height;
        picture.rgb.resize(size_t(picture.width) * picture.height * 3);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                unsigned char* out = &picture.rgb[3 * (size_t(y) * picture.width + x)];
                out[0] = uint8_t(pixel >> 16);
                out[1] = uint8_t(pixel >> 8);
                out[2] = uint8_t(pixel);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return image != nullptr;
}

// Pixels of the grab that are not the picture as the window shows it: centred at its whole scale, the
// border in register 16. The first one found is described in *first.
long mismatches_with_screen(const RgbPicture& grab, std::string* first) {
    Viewport view = fit_viewport(grab.width, grab.height);
    long wrong = 0;
    for (int y = 0; y < grab.height; ++y) {
        for (int x = 0; x < grab.width; ++x) {
            int px = x - view.x, py = y - view.y;
            bool inside = px >= 0 && py >= 0 && px < view.width && py < view.height;
            int reg = inside ? screen.pixels[py / view.scale][px / view.scale] : border_register;
            Rgb8 want = register_colour(palette.registers[reg]);
            const unsigned char* got = grab.at(x, y);
            if (got[0] == want.red && got[1] == want.green && got[2] == want.blue) continue;
            if (wrong++ == 0 && first)
                *first = "at " + std::to_string(x) + "," + std::to_string(y) + ": register " + std::to_string(reg);
        }
    }
    return wrong;
}

// A 3 x 3 box inside each of `count` tiles spread over the screen, in a colour that differs from the
// one the same tile had last time: each box a change of its own, one rectangle, one request.
void draw_scattered_boxes(int round, int count) {
    int attribute = 1 + round % 15;
    for (int k = 0; k < count; ++k) {
        int tile = (k * 6 + round % 6) % (tile_columns * tile_rows);
        int x = (tile % tile_columns) * tile_size + 5, y = (tile / tile_columns) * tile_size + 7;
        fill_box(x, y, x + 2, y + 2, attribute);
    }
}

TEST(WindowPut, ManySmallPresentationsAndLargeOnesEndAsThePicture) {
    struct Case {
        const char* what;
        std::vector<std::string> server_options;
    } cases[] = {{"shared memory", {}}, {"no shared memory", {"-extension", "MIT-SHM"}}};
    // 350 presentations of 200 separate boxes: more than 65,536 requests, past the 16-bit sequence
    // numbers that the server's answers carry.
    constexpr int rounds = 350, boxes = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XSession session;
        ASSERT_TRUE(start_x_session(session, 1600, 1200, 24, c.server_options));
        setenv("DISPLAY", session.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        reset_screen();
        reset_palette();
        WindowSettings settings{false, -1, false, 0, Scaling{}, "window put test"};
        ASSERT_TRUE(open_window(settings)) << window_failure_reason();
        std::string window = find_window(session, getpid());
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(settle()) << "the first picture never reached the window";

        for (int round = 0; round < rounds; ++round) {
            draw_scattered_boxes(round, boxes);
            present_window();
        }
        ASSERT_TRUE(settle()) << "the small presentations never all went";
        RgbPicture shown;
        std::string where;
        ASSERT_TRUE(read_window(session, window, shown));
        ASSERT_GE(shown.width, screen_width);
        EXPECT_EQ(mismatches_with_screen(shown, &where), 0) << "after the small presentations, first " << where;

        // The most pixels that go in requests, 256 x 256 at 2x, in one rectangle (striped, so that each
        // row shows where it went): more than one request takes. Then a large change (from shared memory
        // where there is some), and small ones after it.
        for (int y = 336; y <= 463; ++y) fill_box(448, y, 575, y, 4 + y % 3);
        present_window();
        fill_box(20, 30, 420, 330, 9);
        present_window();
        for (int round = 0; round < 12; ++round) {
            draw_scattered_boxes(round, boxes);
            present_window();
        }
        EXPECT_TRUE(settle()) << "a put stayed in flight: its completion was never recognised";
        ASSERT_TRUE(read_window(session, window, shown));
        EXPECT_EQ(mismatches_with_screen(shown, &where), 0) << "after the large presentation, first " << where;
        close_window();
        stop_x_session(session);
    }
}

}  // namespace
