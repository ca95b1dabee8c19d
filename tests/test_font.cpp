// test_font.cpp -- the code page 437 table and the 8 x 16 font generated from Unifont.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "cp437.h"
#include "font.h"

namespace {

// The set of columns (bit 7 = leftmost) that any row of a glyph lights.
uint8_t columns_used(int code) {
    uint8_t used = 0;
    for (int row = 0; row < 16; ++row) used |= font_glyphs[code][row];
    return used;
}

int pixel_count(int code) {
    int count = 0;
    for (int row = 0; row < 16; ++row) {
        for (uint8_t bits = font_glyphs[code][row]; bits != 0; bits &= bits - 1) ++count;
    }
    return count;
}

}  // namespace

TEST(Cp437, EveryCodeRoundTripsThroughADistinctCodePoint) {
    std::set<uint32_t> seen;
    for (int code = 1; code < 256; ++code) {
        const uint32_t code_point = cp437_to_unicode[code];
        EXPECT_TRUE(seen.insert(code_point).second) << "code 0x" << std::hex << code << " repeats U+" << code_point;
        EXPECT_EQ(cp437_from_unicode(code_point), code) << "code 0x" << std::hex << code;
    }
}

TEST(Cp437, KnownEntries) {
    struct Case {
        int code;
        uint32_t code_point;
    };
    const Case cases[] = {
        {0x01, 0x263A},  // ☺
        {0x0A, 0x25D9},  // ◙
        {0x1F, 0x25BC},  // ▼
        {0x7F, 0x2302},  // ⌂
        {0x80, 0x00C7},  // Ç
        {0x9E, 0x20A7},  // ₧
        {0xB0, 0x2591},  // ░
        {0xC4, 0x2500},  // ─
        {0xC9, 0x2554},  // ╔
        {0xDB, 0x2588},  // █
        {0xE1, 0x00DF},  // ß
        {0xE3, 0x03C0},  // π
        {0xFE, 0x25A0},  // ■
        {0xFF, 0x00A0},  // no-break space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp437_to_unicode[c.code], c.code_point) << "code 0x" << std::hex << c.code;
        EXPECT_EQ(cp437_from_unicode(c.code_point), c.code) << "U+" << std::hex << c.code_point;
    }
}

TEST(Cp437, PrintableAsciiIsItselfAndControlsHaveNoCode) {
    for (int code = 0x20; code < 0x7F; ++code) {
        EXPECT_EQ(cp437_to_unicode[code], code);
        EXPECT_EQ(cp437_from_unicode(static_cast<uint32_t>(code)), code);
    }
    for (uint32_t control = 0; control < 0x20; ++control) EXPECT_EQ(cp437_from_unicode(control), -1) << control;
    EXPECT_EQ(cp437_from_unicode(0x7F), -1);
    // Characters outside the set, including ones whose low 16 bits match an entry.
    for (uint32_t absent : {0x0080u, 0x00C0u, 0x20ACu, 0x1F600u, 0x12500u, 0x10041u}) {
        EXPECT_EQ(cp437_from_unicode(absent), -1) << "U+" << std::hex << absent;
    }
}

TEST(Font, BlankAndSolidCells) {
    for (int code : {0x00, 0x20, 0xFF}) EXPECT_EQ(pixel_count(code), 0) << "code 0x" << std::hex << code;
    EXPECT_GT(pixel_count('A'), 10);
    struct Block {
        int code;
        uint8_t top_half, bottom_half;
    };
    // The block elements pin down the bit order: the left half is the high nibble.
    const Block blocks[] = {
        {0xDB, 0xFF, 0xFF},  // █
        {0xDC, 0x00, 0xFF},  // ▄
        {0xDF, 0xFF, 0x00},  // ▀
        {0xDD, 0xF0, 0xF0},  // ▌
        {0xDE, 0x0F, 0x0F},  // ▐
    };
    for (const Block& b : blocks) {
        for (int row = 0; row < 16; ++row) {
            EXPECT_EQ(font_glyphs[b.code][row], row < 8 ? b.top_half : b.bottom_half)
                << "code 0x" << std::hex << b.code << " row " << std::dec << row;
        }
    }
}

TEST(Font, BoxDrawingReachesTheCellEdges) {
    // ─ is one full-width row with nothing above or below it, so adjacent cells join into a line.
    int line_rows = 0;
    for (int row = 0; row < 16; ++row) {
        if (font_glyphs[0xC4][row] == 0xFF) {
            ++line_rows;
            for (int above = 0; above < row; ++above) EXPECT_EQ(font_glyphs[0xC4][above], 0) << above;
        } else {
            EXPECT_EQ(font_glyphs[0xC4][row], 0) << row;
        }
    }
    EXPECT_EQ(line_rows, 1);

    // │ lights the same single column in every row.
    const uint8_t column = font_glyphs[0xB3][0];
    EXPECT_EQ(column & (column - 1), 0) << "more than one column";
    EXPECT_NE(column, 0);
    for (int row = 0; row < 16; ++row) EXPECT_EQ(font_glyphs[0xB3][row], column) << row;

    // ╔ opens right and down: it touches the right edge and the bottom, never the left edge or the top.
    EXPECT_EQ(font_glyphs[0xC9][0], 0);
    EXPECT_NE(font_glyphs[0xC9][15], 0);
    EXPECT_NE(columns_used(0xC9) & 0x01, 0);
    EXPECT_EQ(columns_used(0xC9) & 0x80, 0);
    // ╗ is its mirror image.
    EXPECT_NE(columns_used(0xBB) & 0x80, 0);
    EXPECT_EQ(columns_used(0xBB) & 0x01, 0);
}

TEST(Font, NarrowLettersStayInANarrowBand) {
    for (int code : {'I', 'l', '|'}) {
        const uint8_t used = columns_used(code);
        int first = 0, last = 7;
        while (!(used & (0x80 >> first))) ++first;
        while (!(used & (0x80 >> last))) --last;
        EXPECT_LE(last - first + 1, 5) << static_cast<char>(code);
        EXPECT_GT(first, 0) << static_cast<char>(code);
        EXPECT_LT(last, 7) << static_cast<char>(code);
        // The stem: at least eight rows light exactly one column.
        int stem_rows = 0;
        for (int row = 0; row < 16; ++row) {
            const uint8_t bits = font_glyphs[code][row];
            if (bits != 0 && (bits & (bits - 1)) == 0) ++stem_rows;
        }
        EXPECT_GE(stem_rows, 8) << static_cast<char>(code);
    }
}

TEST(Font, EveryCodeButTheBlanksHasPixels) {
    for (int code = 1; code < 0xFF; ++code) {
        if (code == 0x20) continue;
        EXPECT_GT(pixel_count(code), 0) << "code 0x" << std::hex << code;
    }
    // Distinct characters must not share a picture, as they would if lookups fell back to one glyph.
    std::set<std::string> pictures;
    for (int code = 0x21; code < 0x7F; ++code) {
        pictures.insert(std::string(reinterpret_cast<const char*>(font_glyphs[code]), 16));
    }
    EXPECT_EQ(pictures.size(), 0x7Fu - 0x21u);
}
