// test_title.cpp -- the title screen: its six lines, which text cells it paints and which it leaves, and
// the one key it waits for and uses up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "font.h"
#include "keyboard.h"
#include "palette.h"
#include "platform.h"
#include "screen.h"
#include "title.h"

namespace {

// show_title waits for ever when no key comes: end the whole test program rather than hang it.
void show_title_within_time(const std::string& title) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        show_title(title);
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "show_title(\"%s\") still waiting after 10 s with a key pending\n", title.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
}

class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // no window: the keys come only from the buffer this test fills
        configure_platform(PlatformSettings{});
        clear_key_buffer();
        reset_screen();
        reset_palette();
    }
    void TearDown() override {
        clear_key_buffer();
        configure_platform(PlatformSettings{});
    }
};

// text row r (1-based) -> the text that show_title(title) puts there, or null
const char* title_row_text(int r, const char* title) {
    switch (r) {
        case 2: return "Velorium";
        case 4: return title;
        case 6: return title_credit_line;
        default: return nullptr;
    }
}

TEST_F(TitleTest, WritesTheSixLinesIntoTheirCellsAndLeavesTheRestAlone) {
    for (const char* title : {"DORVAK v1", "KESTIRAN v1"}) {
        SCOPED_TRACE(title);
        reset_screen();
        std::memset(screen.pixels, 3, sizeof screen.pixels);
        ASSERT_TRUE(push_key(ordinary_key(' ')));
        show_title_within_time(title);
        EXPECT_EQ(screen.cursor_row, 7);
        EXPECT_EQ(screen.cursor_column, 1);
        EXPECT_EQ(pending_keys(), 0);

        for (int r = 1; r <= text_rows; ++r) {
            const char* text = title_row_text(r, title);
            int written = text ? int(std::strlen(text)) : 0;
            for (int c = 1; c <= text_columns; ++c) {
                for (int dy = 0; dy < cell_height; ++dy)
                    for (int dx = 0; dx < cell_width; ++dx) {
                        int x = 8 * (c - 1) + dx, y = 16 * (r - 1) + dy;
                        int expected = 3;
                        if (c <= written) {
                            unsigned char code = static_cast<unsigned char>(text[c - 1]);
                            expected = (font_glyphs[code][dy] & (0x80 >> dx)) ? 15 : 0;
                        }
                        ASSERT_EQ(screen.pixels[y][x], expected)
                            << "text row " << r << " column " << c << ", pixel (" << x << "," << y << ")";
                    }
            }
        }
    }
}

// Needs the real font: the written rows show lit text, and nothing else is lit.
TEST_F(TitleTest, TextRowsAreLitAndTheEmptyRowsStayDark) {
    ASSERT_TRUE(push_key(ordinary_key('x')));
    show_title_within_time("DORVAK v1");
    auto lit_in_rows = [](int first, int last, int x_first, int x_last) {
        int lit = 0;
        for (int y = first; y <= last; ++y)
            for (int x = x_first; x <= x_last; ++x) lit += screen.pixels[y][x] != 0;
        return lit;
    };
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            int p = screen.pixels[y][x];
            ASSERT_TRUE(p == 0 || p == 15) << "pixel (" << x << "," << y << ") is " << p;
        }
    EXPECT_GT(lit_in_rows(16, 31, 0, 639), 0) << "\"Velorium\"";
    EXPECT_GT(lit_in_rows(48, 63, 0, 639), 0) << "the title";
    EXPECT_GT(lit_in_rows(80, 95, 0, 639), 0) << "the credit line";
    EXPECT_EQ(lit_in_rows(0, 15, 0, 639), 0);
    EXPECT_EQ(lit_in_rows(32, 47, 0, 639), 0);
    EXPECT_EQ(lit_in_rows(64, 79, 0, 639), 0);
    EXPECT_EQ(lit_in_rows(96, 479, 0, 639), 0);
    // every visible character of the title lights its own cell; the space does not
    const char title[] = "DORVAK v1";
    for (int c = 1; c <= 9; ++c) {
        int lit = lit_in_rows(48, 63, 8 * (c - 1), 8 * c - 1);
        if (title[c - 1] == ' ')
            EXPECT_EQ(lit, 0) << "cell " << c;
        else
            EXPECT_GT(lit, 0) << "cell " << c << " ('" << title[c - 1] << "')";
    }
    EXPECT_EQ(lit_in_rows(48, 63, 72, 639), 0) << "nothing past the ninth cell";
}

TEST_F(TitleTest, AnyPendingKeyEndsTheWaitAndExactlyThatKeyIsUsedUp) {
    struct Case { const char* name; KeyText key; };
    const Case cases[] = {
        {"letter", ordinary_key('q')},
        {"Enter", ordinary_key(13)},
        {"Escape", ordinary_key(27)},
        {"Control-C", ordinary_key(3)},
        {"extended (cursor up)", extended_key(72)},
        {"extended (F1)", extended_key(59)},
    };
    const KeyText next = ordinary_key('z');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_key_buffer();
        reset_screen();
        ASSERT_TRUE(push_key(c.key));
        ASSERT_TRUE(push_key(next));
        show_title_within_time("DORVAK v1");
        ASSERT_EQ(pending_keys(), 1) << "one key used up, the second still pending";
        EXPECT_TRUE(pop_key() == next) << "the key left is the second one";
        EXPECT_TRUE(key_text_empty(pop_key()));
    }
}

// Headless, in a screen saver's window, or when a front end asks: nothing of the title is drawn (so none
// of it can be presented), and a key already waiting is not taken: it is the first run's.
TEST_F(TitleTest, SkippedTitleDrawsNothingAndLeavesAWaitingKey) {
    struct Case { const char* name; PlatformSettings settings; };
    Case cases[4];
    cases[0].name = "headless";
    cases[0].settings.headless = true;
    cases[1].name = "--root";
    cases[1].settings.draw_on_root = true;
    cases[2].name = "--window-id";
    cases[2].settings.foreign_window = 0x1a00003;
    cases[3].name = "asked by the front end";
    cases[3].settings.skip_title = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure_platform(c.settings);
        EXPECT_TRUE(platform_settings().skip_title);
        reset_screen();
        clear_key_buffer();
        ASSERT_TRUE(push_key(ordinary_key('q')));
        show_title_within_time("KESTIRAN v1");
        int drawn = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) drawn += screen.pixels[y][x] != 0;
        EXPECT_EQ(drawn, 0) << "nothing of the title drawn";
        EXPECT_EQ(screen.cursor_row, 1);
        ASSERT_EQ(pending_keys(), 1) << "the waiting key is left, and nothing added";
        EXPECT_TRUE(pop_key() == ordinary_key('q'));
    }
    configure_platform(PlatformSettings{});
    EXPECT_FALSE(platform_settings().skip_title) << "a window shows the title";
}

}  // namespace
