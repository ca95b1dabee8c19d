// test_program.cpp -- both programs run as processes: the headless contract, the failure when there is no
// display, and the refusals of bad command lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support.h"

namespace {

using Program = TestedProgram;

// Runs each entry of tested_programs as a child process and judges it only from outside: exit
// status, standard output, standard error and the files it leaves. Every test takes its program
// from GetParam(), which supplies the path, the name expected at the front of messages, and the
// limit option, which is passed in as data. The statuses checked are 0 for success, 1 for a
// screenshot that cannot be written, 2 for a refused command line and 255 for no display. The
// tests share no state, and those that name output files ask for a temporary folder first.
class EachProgram : public ::testing::TestWithParam<Program> {};

// Counts newline characters, so an unfinished last line is not counted: "a\nb" gives 1 and empty
// text gives 0.
int count_lines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += (c == '\n');
    return lines;
}

TEST_P(EachProgram, HeadlessRunIsTheSameEveryTimeForTheSameSeed) {
    const Program& program = GetParam();
    std::string folder = temporary_folder();
    ProcessResult first = run_process({program.path, "--headless", "--seed", "77", program.limit_option, "20000",
                                       "--screenshot", folder + "/first.png"},
                                      60);
    // The same run spelled differently: --seed=77 must parse like --seed 77, and --speed max must
    // change neither the text nor the picture.
    ProcessResult second = run_process({program.path, "--headless", "--seed=77", program.limit_option, "20000",
                                        "--speed", "max", "--screenshot", folder + "/second.png"},
                                       60);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    ASSERT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_GE(count_lines(first.out), 1);
    EXPECT_NE(first.out.find("end=limit\n"), std::string::npos);
    PngPicture a, b;
    ASSERT_TRUE(read_png(folder + "/first.png", a));
    ASSERT_TRUE(read_png(folder + "/second.png", b));
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.palette_rgb.size(), b.palette_rgb.size());

    // Guards the equalities above: a program that ignored its seed would pass them all, but not
    // this.
    ProcessResult other = run_process({program.path, "--headless", "--seed", "78", program.limit_option, "20000"}, 60);
    EXPECT_NE(other.out, first.out) << "another seed, another run";
}

// The reason comes first, once, naming the program; then the old two lines. libwayland's own complaint
// about XDG_RUNTIME_DIR does not get through.
TEST_P(EachProgram, WithoutADisplayItSaysWhyAndEndsWith255WithoutWaiting) {
    const Program& program = GetParam();
    const std::string old_lines = "Illegal function call\nHit any key to return to system\n";
    const struct {
        std::vector<std::string> environment;
        std::string reason;
    } cases[] = {
        {{"XDG_RUNTIME_DIR"}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{"XDG_RUNTIME_DIR", "DISPLAY=:97"}, "cannot open the display (DISPLAY=':97'): "},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.reason);
        ProcessResult result = run_process({program.path, "--window"}, 20, one.environment, true);
        // An ASSERT leaves the whole test, so a timeout in the first case also skips the second.
        ASSERT_FALSE(result.timed_out) << "standard input is not a terminal: nothing to wait for";
        EXPECT_EQ(result.exit_status, 255);
        std::string first = std::string(program.name) + ": " + one.reason;
        // rfind with position 0 can match only at the very start, so this is a "begins with" test.
        // The rest of the line stays free, as the second reason ends in a colon with more to
        // follow.
        EXPECT_EQ(result.err.rfind(first, 0), 0u) << result.err;
        EXPECT_EQ(count_lines(result.err), 3) << result.err;
        // With no newline at all, npos + 1 wraps to 0 and the whole text is compared, which still
        // fails.
        EXPECT_EQ(result.err.substr(result.err.find('\n') + 1), old_lines) << result.err;
    }
}

TEST_P(EachProgram, BadCommandLineIsStatusTwoBeforeAnythingOpens) {
    const Program& program = GetParam();
    std::string folder = temporary_folder();
    // 4294967296 is 2^32, one more than 32 unsigned bits hold. The last seed carries a newline and
    // an escape sequence, yet the error must stay on one line.
    const std::vector<std::vector<std::string>> bad = {
        {"--nonsense"}, {"--seed", "-1"}, {"--seed", "4294967296"}, {program.limit_option, "0"},
        {program.limit_option, "abc"}, {"--speed", "0"}, {"--speed", "nan"}, {"--seed"},
        {"--seed", std::string(100000, '7')}, {"--speed", "1e-300"}, {"--speed", "0x10"},
        {"--headless", "--window"}, {"--root", "--window"}, {"--seed", "1\n2\x1b[2J"},
    };
    for (const auto& arguments : bad) {
        std::vector<std::string> command = {program.path};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Added after the bad arguments, so a lone --seed is followed by --screenshot where its
        // value would stand.
        command.insert(command.end(), {"--screenshot", folder + "/never.png"});
        // Without a display: a bad option must be refused before the window is tried.
        ProcessResult result = run_process(command, 20, {}, true);
        EXPECT_EQ(result.exit_status, 2) << arguments[0];
        EXPECT_EQ(count_lines(result.err), 1) << result.err.substr(0, 200);
        EXPECT_EQ(result.err.rfind(std::string(program.name) + ": ", 0), 0u) << result.err.substr(0, 200);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(access((folder + "/never.png").c_str(), F_OK), -1) << "no file from a refused command line";
}

TEST_P(EachProgram, AScreenshotThatCannotBeWrittenIsStatusOneAndNoFile) {
    const Program& program = GetParam();
    std::string folder = temporary_folder();
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    mkdir((folder + "/locked").c_str(), 0500);
    const std::string targets[] = {folder + "/missing/shot.png", folder, folder + "/locked/shot.png"};
    for (const std::string& target : targets) {
        if (target.find("locked") != std::string::npos && geteuid() == 0) continue;   // root writes anywhere
        ProcessResult result =
            run_process({program.path, "--headless", "--seed", "1", program.limit_option, "10", "--screenshot", target}, 20);
        EXPECT_EQ(result.exit_status, 1) << target;
        EXPECT_NE(result.err.find(target), std::string::npos) << result.err;
        EXPECT_EQ(count_lines(result.err), 1) << result.err;
        EXPECT_EQ(result.out, "") << "refused before the run";
    }
    // Nothing half-written left behind in the folder that exists.
    ProcessResult listing = run_process({"/bin/ls", "-A", folder}, 5);
    // -A also lists dot files, so a hidden temporary file would show up here, as would a "missing"
    // folder made on the way.
    EXPECT_EQ(listing.out, "locked\n");
}

TEST_P(EachProgram, HelpAndVersionNeedNoDisplay) {
    const Program& program = GetParam();
    ProcessResult help = run_process({program.path, "--help"}, 10, {}, true);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find(program.limit_option), std::string::npos);
    EXPECT_NE(help.out.find("--screenshot"), std::string::npos);
    ProcessResult version = run_process({program.path, "--version"}, 10, {}, true);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out.rfind(program.name, 0), 0u) << version.out;
}

// The lambda's result becomes part of the test name, so each program's name must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, EachProgram, ::testing::ValuesIn(tested_programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
