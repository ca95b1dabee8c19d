// test_known_runs.cpp -- the programs run headless as processes reproduce runs computed independently:
// the run lines, and for the runs whose picture is fixed by the rules, the attributes and registers.
#include <gtest/gtest.h>

#include "support.h"

namespace {

// Runs each program headless with a fixed seed and limit, and compares its whole output with lines
// recorded in the table. Each run also saves a screenshot, whose size and palette length are
// checked; where the row has a digest, the pixel indices and the palette are compared too. The
// row's registers pass through expanded first, so both palettes are compared as 8-bit text.
struct KnownRun {
    const char* program;
    std::vector<std::string> arguments;
    // The complete standard output, newlines included; one extra line fails the test.
    const char* lines;
    const char* digest;      // empty where a line's inner pixels are ours to choose
    // Sixteen triples of 6-bit components, read only when the digest is not empty.
    const char* registers;
};

// The counts in a row add up to its limit, a quick check when editing: 122137 + 1407808 + 470055
// is the 2000000 steps asked for.
const KnownRun known_runs[] = {
    {KESTIRAN_PATH, {"--seed", "1", "--frames", "60000"},
     "run 1 dot points=10 class=10 frames=18160 end=distance\n"
     "run 2 line points=11 class=4 frames=4176 end=distance\n"
     "run 3 dot points=11 class=0 frames=2073 end=distance\n"
     "run 4 line points=10 class=3 frames=2912 end=distance\n"
     "run 5 dot points=14 class=3 frames=16477 end=distance\n"
     "run 6 line points=14 class=9 frames=16202 end=limit\n",
     "", ""},
    {KESTIRAN_PATH, {"--seed", "2", "--frames", "3000"}, "run 1 dot points=10 class=2 frames=3000 end=limit\n",
     "2c6b8b713c77503e49646855767ac4790a5fb1c7b86867f06dd0c19bdeaf8fa9",
     "0,0,0 35,60,27 13,44,39 31,17,40 33,43,8 37,11,46 54,34,31 11,5,62 8,31,38 14,6,49 40,41,30 21,63,63 "
     "63,21,21 63,21,63 63,63,21 63,63,63"},
    {DORVAK_PATH, {"--seed", "1", "--steps", "2000000"},
     "run 1 threshold=27 half_side=5 steps=122137 end=score\n"
     "run 2 threshold=4 half_side=2 steps=1407808 end=score\n"
     "run 3 threshold=61 half_side=4 steps=470055 end=limit\n",
     "b6be3d522604077e326b6de438e2fa6d559b5cb3b4da9f136e05f0e18fb00aae",
     "0,0,0 48,42,22 32,7,16 37,47,52 34,39,52 59,48,52 28,53,2 63,60,36 35,63,7 40,19,9 50,33,18 7,1,58 "
     "62,38,7 42,59,16 57,21,0 21,56,55"},
    {DORVAK_PATH, {"--seed", "2", "--steps", "150000"}, "run 1 threshold=28 half_side=2 steps=150000 end=limit\n",
     "c9d2c9972c39ea3984b2742c3c6069263c92415154a42451cab713cb18b3cf7a",
     "0,0,0 35,60,27 13,44,39 31,17,40 33,43,8 37,11,46 54,34,31 11,5,62 8,31,38 14,6,49 40,41,30 42,24,39 "
     "37,7,10 54,61,32 56,63,21 16,27,51"},
};

// The registers as the PNG holds them: each 6-bit component expanded to 8 bits.
std::string expanded(const char* registers) {
    std::string text;
    int r, g, b, consumed;
    const char* at = registers;
    // %n stores how far the triple reached but is not counted in the result, so 3 means a full
    // match. The next %d skips the blank, and the end of the string ends the loop.
    while (std::sscanf(at, "%d,%d,%d%n", &r, &g, &b, &consumed) == 3) {
        if (!text.empty()) text += ' ';
        text += std::to_string(expand_component(uint8_t(r))) + "," + std::to_string(expand_component(uint8_t(g))) +
                "," + std::to_string(expand_component(uint8_t(b)));
        at += consumed;
    }
    return text;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of KnownRun; without
// it a failure would print the struct's raw bytes.
void PrintTo(const KnownRun& run, std::ostream* out) { *out << run.program; }

class KnownRuns : public ::testing::TestWithParam<KnownRun> {};

TEST_P(KnownRuns, HeadlessRunGivesTheKnownLinesAndPicture) {
    const KnownRun& run = GetParam();
    std::string picture_path = temporary_folder() + "/stop.png";
    std::vector<std::string> arguments = {run.program, "--headless"};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    arguments.push_back("--screenshot");
    arguments.push_back(picture_path);
    ProcessResult result = run_process(arguments, 120);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, run.lines);
    // Any warning fails the run, even with the right lines and exit status.
    EXPECT_EQ(result.err, "");

    PngPicture picture;
    ASSERT_TRUE(read_png(picture_path, picture)) << picture_path;
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    ASSERT_EQ(picture.palette_rgb.size(), 16u);
    if (*run.digest) {
        // The digest covers palette indices, not colours, so a wrong colour shows only in the
        // palette comparison below.
        EXPECT_EQ(digest_of(picture.indices), run.digest) << "picture kept at " << picture_path;
        std::string palette_text;
        for (const ColourRegister& entry : picture.palette_rgb) {
            if (!palette_text.empty()) palette_text += ' ';
            palette_text += std::to_string(entry.red) + "," + std::to_string(entry.green) + "," +
                            std::to_string(entry.blue);
        }
        EXPECT_EQ(palette_text, expanded(run.registers));
    }
}

// Keeps the file name after the last slash, or the whole text if there is none, since npos + 1 is
// 0. Option names are left out because test names cannot hold dashes: seed 1 with 60000 frames
// adds "_1_60000". Two rows with the same program and values would clash.
std::string run_name(const ::testing::TestParamInfo<KnownRun>& info) {
    std::string name = std::string(info.param.program).substr(std::string(info.param.program).rfind('/') + 1);
    for (const std::string& argument : info.param.arguments)
        if (argument[0] != '-') name += "_" + argument;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Programs, KnownRuns, ::testing::ValuesIn(known_runs), run_name);

}  // namespace
