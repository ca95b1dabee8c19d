// test_palette.cpp -- the colour registers after the mode switch, the DAC's index and data ports, and the
// expansion of 6-bit components to 8-bit channels.
#include <gtest/gtest.h>

#include <vector>

#include "palette.h"
#include "platform.h"
#include "screen.h"

namespace {

struct Rgb { int red, green, blue; };

// The registers the mode switch leaves, as the PC's 16-colour mode has them.
const Rgb mode_switch_colours[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

Rgb register_value(int index) {
    const ColourRegister& reg = palette.registers[index];
    return {reg.red, reg.green, reg.blue};
}

void expect_register(int index, Rgb expected) {
    Rgb got = register_value(index);
    EXPECT_EQ(got.red, expected.red) << "register " << index << " red";
    EXPECT_EQ(got.green, expected.green) << "register " << index << " green";
    EXPECT_EQ(got.blue, expected.blue) << "register " << index << " blue";
}

void write_register(int index, int red, int green, int blue) {
    port_write(dac_write_index_port, uint8_t(index));
    port_write(dac_data_port, uint8_t(red));
    port_write(dac_data_port, uint8_t(green));
    port_write(dac_data_port, uint8_t(blue));
}

class PaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        palette.port_log = nullptr;
        reset_palette();
    }
    void TearDown() override { palette.port_log = nullptr; }
    std::vector<Rgb> snapshot() {
        std::vector<Rgb> all;
        for (int i = 0; i < colour_register_count; ++i) all.push_back(register_value(i));
        return all;
    }
};

TEST_F(PaletteTest, ModeSwitchLeavesTheStandardSixteenColoursAndABlackBorder) {
    // spoil every register first, then both ways of reaching the mode-switch state
    for (int i = 0; i < colour_register_count; ++i) write_register(i, 11 + i, 33, 50 - i);
    reset_palette();
    for (int i = 0; i < 16; ++i) expect_register(i, mode_switch_colours[i]);
    expect_register(border_register, {0, 0, 0});

    for (int i = 0; i < colour_register_count; ++i) write_register(i, 7, 8 + i, 9);
    configure_platform([] { PlatformSettings s; s.headless = true; return s; }());
    set_graphics_mode();
    configure_platform(PlatformSettings{});
    for (int i = 0; i < 16; ++i) expect_register(i, mode_switch_colours[i]);
    expect_register(border_register, {0, 0, 0});
}

TEST_F(PaletteTest, DataPortKeepsTheLowSixBitsAndMovesOnAfterBlue) {
    std::vector<Rgb> before = snapshot();
    port_write(dac_write_index_port, 3);
    const uint8_t values[6] = {0x7F, 0x40, 0xC5, 0x3F, 0x00, 0x81};
    for (uint8_t value : values) port_write(dac_data_port, value);
    expect_register(3, {63, 0, 5});
    expect_register(4, {63, 0, 1});
    for (int i = 0; i < colour_register_count; ++i)
        if (i != 3 && i != 4) expect_register(i, before[i]);

    // a seventh write goes on into register 5's red
    port_write(dac_data_port, 17);
    expect_register(5, {17, before[5].green, before[5].blue});

    // the last attribute register runs on into the border register
    port_write(dac_write_index_port, 15);
    for (uint8_t value : {1, 2, 3, 4, 5, 6}) port_write(dac_data_port, value);
    expect_register(15, {1, 2, 3});
    expect_register(border_register, {4, 5, 6});
}

TEST_F(PaletteTest, WritingOneRegisterChangesThatRegisterAlone) {
    for (int target : {0, 9, 15, 16}) {
        SCOPED_TRACE("register " + std::to_string(target));
        reset_palette();
        std::vector<Rgb> before = snapshot();
        write_register(target, 12, 34, 56);
        for (int i = 0; i < colour_register_count; ++i)
            expect_register(i, i == target ? Rgb{12, 34, 56} : before[i]);
    }
}

TEST_F(PaletteTest, PortLogSeesEveryWriteInOrder) {
    std::vector<PortWrite> log;
    palette.port_log = &log;
    write_register(9, 1, 2, 3);
    palette.port_log = nullptr;
    write_register(9, 4, 5, 6);   // not logged any more
    ASSERT_EQ(log.size(), 4u);
    const PortWrite expected[4] = {{0x3C8, 9}, {0x3C9, 1}, {0x3C9, 2}, {0x3C9, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].port, expected[i].port) << "write " << i;
        EXPECT_EQ(log[i].value, expected[i].value) << "write " << i;
    }
}

TEST_F(PaletteTest, RegistersKeepTheirValuesAcrossClearScreen) {
    reset_screen();
    write_register(9, 10, 20, 30);
    write_register(16, 5, 6, 7);
    std::vector<Rgb> before = snapshot();
    fill_box(0, 0, 639, 479, 9);
    clear_screen();
    for (int i = 0; i < colour_register_count; ++i) expect_register(i, before[i]);
    expect_register(9, {10, 20, 30});
}

TEST(ExpandComponent, ZeroToZeroSixtyThreeToFullAndMonotone) {
    EXPECT_EQ(expand_component(0), 0);
    EXPECT_EQ(expand_component(63), 255);
    for (int c = 1; c <= 63; ++c)
        EXPECT_GE(expand_component(uint8_t(c)), expand_component(uint8_t(c - 1))) << "component " << c;
    // 42 and 21, the mode switch's levels, land near two thirds and one third of full
    EXPECT_NEAR(expand_component(42), 170, 2);
    EXPECT_NEAR(expand_component(21), 85, 2);
}

// Each register as a destination packs it: through the one expansion of its components, the channels
// where the layout puts them, the opaque bits set.
TEST(PaletteToPixels, EachRegisterInTheDestinationsLayout) {
    reset_palette();
    palette.registers[3] = {63, 21, 0};
    palette.registers[border_register] = {1, 2, 62};
    uint32_t argb[colour_register_count], canvas[colour_register_count], bare[colour_register_count];
    palette_to_pixels(argb, argb_layout);
    palette_to_pixels(canvas, {0, 8, 16, 0xFF000000u});   // a canvas's bytes: red, green, blue, alpha
    palette_to_pixels(bare, {16, 8, 0, 0});
    EXPECT_EQ(argb[3], 0xFFFF5500u);
    EXPECT_EQ(canvas[3], 0xFF0055FFu);
    EXPECT_EQ(bare[3], 0x00FF5500u);
    EXPECT_EQ(argb[border_register], 0xFF0408FBu);
    for (int i = 0; i < colour_register_count; ++i) {
        Rgb8 colour = register_colour(palette.registers[i]);
        EXPECT_EQ(argb[i], 0xFF000000u | uint32_t{colour.red} << 16 | uint32_t{colour.green} << 8 | colour.blue)
            << "register " << i;
    }
}

}  // namespace
