// test_random_colour.cpp -- set_random_colour with scripted draws: which draws it refuses, the colour it
// writes, and the four DAC port writes that load the one register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "palette.h"
#include "random.h"
#include "random_colour.h"

namespace {

// a component's draw: u with floor(u * 64) == component
float component_draw(int component) { return component / 64.0f; }

// The draws go in threes, red, green, blue. A three whose components are all below 30 is refused,
// so the colour comes from the last three of draws.
struct ColourCase {
    const char* name;
    std::vector<float> draws;   // the draws set_random_colour should take, in order
    int red, green, blue;       // the colour it accepts
};

// 30/64 is exact in a float and so is multiplying by 64, so the next float down stays under 30
// after scaling and floors to 29.
const float just_below_30 = std::nextafter(30.0f / 64, 0.0f);   // floor(u * 64) is 29

// In "two refusals", 0, 0, 0 and then 29, 1, 28 are refused because neither holds a component of
// 30 or more; 63, 1, 2 is accepted at the ninth draw.
const ColourCase colour_cases[] = {
    {"all three 29 refused, then blue 30",
     {component_draw(29), component_draw(29), component_draw(29), 0, 0, component_draw(30)}, 0, 0, 30},
    {"red 30 alone accepted", {component_draw(30), 0, 0}, 30, 0, 0},
    {"green 30 alone accepted", {0, component_draw(30), 0}, 0, 30, 0},
    {"blue 30 alone accepted", {0, 0, component_draw(30)}, 0, 0, 30},
    {"just under 30 floors to 29 and is refused",
     {just_below_30, just_below_30, just_below_30, component_draw(30), just_below_30, just_below_30}, 30, 29, 29},
    {"largest draw gives 63", {0.99999994f, 0.99999994f, 0.99999994f}, 63, 63, 63},
    {"zeros refused, then halves", {0, 0, 0, 0.5f, 0.5f, 0.5f}, 32, 32, 32},
    {"two refusals", {0, 0, 0, component_draw(29), component_draw(1), component_draw(28),
                      component_draw(63), component_draw(1), component_draw(2)}, 63, 1, 2},
    {"dim components kept beside a bright one", {component_draw(5), component_draw(44), component_draw(29)}, 5, 44, 29},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ColourCase for failures to show the case's name.
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class RandomColourTest : public ::testing::TestWithParam<ColourCase> {
protected:
    void SetUp() override { reset_palette(); }
    // The draw-count test leaves its local vector installed as the script; detaching it here keeps
    // later tests from drawing through a dangling pointer.
    void TearDown() override {
        palette.port_log = nullptr;
        script_random(nullptr);
    }
};

TEST_P(RandomColourTest, DrawsUntilOneComponentIsBrightThenWritesOneRegister) {
    const ColourCase& c = GetParam();
    for (int16_t attribute : {int16_t{1}, int16_t{9}, int16_t{15}}) {
        SCOPED_TRACE("attribute " + std::to_string(attribute));
        reset_palette();
        ColourRegister before[colour_register_count];
        std::copy(std::begin(palette.registers), std::end(palette.registers), before);

        // spare draws after the expected ones: taking more shows in the draw count, not as an abort
        std::vector<float> draws = c.draws;
        // 0.75 gives component 48, so a spare three is bright enough to be accepted: a wrongly
        // refused colour ends the loop at 48, 48, 48.
        for (int i = 0; i < 6; ++i) draws.push_back(0.75f);
        script_random(&draws);
        std::vector<PortWrite> log;
        // Attached only after reset_palette and detached right after the call, so the log holds
        // nothing but the writes of set_random_colour.
        palette.port_log = &log;
        // Kept apart from the variable passed in, so the checks below still know the register
        // asked for if the call changes it.
        const int16_t given = attribute;
        set_random_colour(attribute);
        palette.port_log = nullptr;
        script_random(nullptr);

        EXPECT_EQ(attribute, given) << "the attribute variable is left as it was";
        // This must be an ASSERT: the loop below indexes log[0] to log[3].
        ASSERT_EQ(log.size(), 4u) << "exactly one register load";
        // On the VGA DAC, port 0x3C8 selects the register and three writes to 0x3C9 then fill its
        // red, green and blue, so order matters. Attribute 9 with colour 5, 44, 29 expects 9, 5,
        // 44, 29.
        const PortWrite expected[4] = {{0x3C8, uint8_t(given)},
                                       {0x3C9, uint8_t(c.red)},
                                       {0x3C9, uint8_t(c.green)},
                                       {0x3C9, uint8_t(c.blue)}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(log[i].port, expected[i].port) << "write " << i;
            EXPECT_EQ(log[i].value, expected[i].value) << "write " << i;
        }
        for (int i = 0; i < colour_register_count; ++i) {
            const ColourRegister& reg = palette.registers[i];
            if (i == given) {
                EXPECT_EQ(reg.red, c.red);
                EXPECT_EQ(reg.green, c.green);
                EXPECT_EQ(reg.blue, c.blue);
            } else {
                EXPECT_TRUE(reg.red == before[i].red && reg.green == before[i].green && reg.blue == before[i].blue)
                    << "register " << i << " changed";
            }
        }
    }
}

// the draw count is checked alone: the scripted source counts since script_random
TEST_P(RandomColourTest, TakesExactlyTheDrawsItNeeds) {
    const ColourCase& c = GetParam();
    std::vector<float> draws = c.draws;
    for (int i = 0; i < 6; ++i) draws.push_back(0.75f);
    script_random(&draws);
    int16_t attribute = 4;
    set_random_colour(attribute);
    // Read before any further script_random call, which would restart the count. One round too
    // many would show as three extra draws, 12 instead of 9 for "two refusals".
    EXPECT_EQ(random_draw_count(), c.draws.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomColourTest, ::testing::ValuesIn(colour_cases),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here and
                             // needs unique names, so case names must still differ once spaces and
                             // punctuation are dropped: "two refusals" becomes "tworefusals".
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
