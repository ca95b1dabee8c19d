// test_options.cpp -- the shared command line: what it accepts and how it refuses the rest.
#include <gtest/gtest.h>

#include "options.h"

namespace {

const ProgramInfo chase_program = {"kestiran", "--frames", "frame", "test"};
const ProgramInfo growth_program = {"dorvak", "--steps", "growth step", "test"};

// The option as messages name it: XScreenSaver's one-dash spelling becomes the two-dash one.
std::string long_option_name(const std::string& option) { return option.rfind("--", 0) == 0 ? option : "-" + option; }

ParseOutcome parse(const std::vector<std::string>& arguments, ProgramOptions& options, std::string& message,
                   const ProgramInfo& info = chase_program) {
    options = ProgramOptions{};
    message.clear();
    return parse_command_line(arguments, info, options, message);
}

TEST(CommandLine, NoOptionsIsThePlainProgram) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse({}, options, message), ParseOutcome::run);
    EXPECT_TRUE(options.platform.fullscreen);
    EXPECT_FALSE(options.platform.headless);
    EXPECT_FALSE(options.seeded);
    EXPECT_EQ(options.platform.speed, 1.0);
    EXPECT_EQ(options.limit, 0u);
    EXPECT_TRUE(options.platform.screenshot_path.empty());
}

TEST(CommandLine, AcceptsEveryOptionInBothSpellings) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse({"--seed", "4294967295", "--speed", "0.5", "--frames", "7", "--screenshot", "a.png",
                     "--headless"},
                    options, message),
              ParseOutcome::run)
        << message;
    EXPECT_TRUE(options.platform.headless);
    EXPECT_TRUE(options.seeded);
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(options.platform.speed, 0.5);
    EXPECT_EQ(options.limit, 7u);
    EXPECT_EQ(options.platform.screenshot_path, "a.png");

    ASSERT_EQ(parse({"-window", "--seed=0", "--speed=max", "--steps=1"}, options, message, growth_program),
              ParseOutcome::run)
        << message;
    EXPECT_FALSE(options.platform.fullscreen);
    EXPECT_TRUE(options.seeded);
    EXPECT_EQ(options.seed, 0u);
    EXPECT_EQ(options.platform.speed, 0.0);   // unpaced
    EXPECT_EQ(options.limit, 1u);
}

TEST(CommandLine, TakesXScreenSaversOptions) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse({"-root", "-visual", "default", "-install", "-noinstall", "-mono", "-fps", "-speed", "2"}, options,
                    message),
              ParseOutcome::run)
        << message;
    EXPECT_TRUE(options.platform.draw_on_root);
    EXPECT_EQ(options.platform.speed, 2.0);
    ASSERT_EQ(parse({"-window-id", "0x1a00003", "--display", "1"}, options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.platform.foreign_window, 0x1a00003u);
    EXPECT_EQ(options.platform.display_index, 1);
    ASSERT_EQ(parse({"--window-id=27262979"}, options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.platform.foreign_window, 27262979u);

    const std::vector<std::vector<std::string>> bad = {
        {"--window-id", "0"}, {"--window-id", "0x"}, {"--window-id", "12z"}, {"--window-id", "0x100000000"},
        {"--window-id"}, {"--display", "-1"}, {"--display", "x"}, {"-visual"},
    };
    for (const auto& arguments : bad) {
        EXPECT_EQ(parse(arguments, options, message), ParseOutcome::error) << arguments[0];
        EXPECT_NE(message.find(long_option_name(arguments[0])), std::string::npos) << message;
    }
}

TEST(CommandLine, HelpAndVersion) {
    ProgramOptions options;
    std::string message;
    EXPECT_EQ(parse({"--help"}, options, message), ParseOutcome::help);
    EXPECT_EQ(parse({"--window", "--version"}, options, message), ParseOutcome::version);
    std::string usage = usage_text(growth_program);
    EXPECT_NE(usage.find("--steps N"), std::string::npos);
    EXPECT_NE(usage.find("--speed"), std::string::npos);
}

struct BadCommandLine {
    std::vector<std::string> arguments;
    const char* named;   // what the message must name
};

TEST(CommandLine, RefusesBadInvocationsWithOneLineNamingTheOption) {
    const std::string long_value(5000, '9');
    const BadCommandLine cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"-x"}, "-x"},
        {{"stray"}, "stray"},
        {{"--seed"}, "--seed"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "4294967296"}, "--seed"},
        {{"--seed", "12abc"}, "--seed"},
        {{"--seed", ""}, "--seed"},
        {{"--seed", long_value}, "--seed"},
        {{"--frames", "0"}, "--frames"},
        {{"--frames", "abc"}, "--frames"},
        {{"--frames", "-3"}, "--frames"},
        {{"--frames"}, "--frames"},
        {{"--steps", "5"}, "--steps"},   // the other program's option
        {{"--speed", "0"}, "--speed"},
        {{"--speed", "-2"}, "--speed"},
        {{"--speed", "nan"}, "--speed"},
        {{"--speed", "inf"}, "--speed"},
        {{"--speed", "2x"}, "--speed"},
        {{"--speed"}, "--speed"},
        {{"--screenshot"}, "--screenshot"},
        {{"--screenshot", ""}, "--screenshot"},
        {{"--window=yes"}, "--window"},
        {{"--" + long_value}, "--999"},
    };
    for (const BadCommandLine& bad : cases) {
        ProgramOptions options;
        std::string message;
        std::string shown = bad.arguments.empty() ? "" : bad.arguments[0].substr(0, 30);
        EXPECT_EQ(parse(bad.arguments, options, message), ParseOutcome::error) << shown;
        EXPECT_EQ(message.rfind("kestiran: ", 0), 0u) << message;
        EXPECT_NE(message.find(bad.named), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_LT(message.size(), 200u) << "a long argument is quoted short";
    }
}

}  // namespace
