// test_options.cpp -- the shared command line: what it accepts and how it refuses the rest.
#include <gtest/gtest.h>

#include <cmath>

#include "options.h"

namespace {

// Runs argument lists through parse_command_line and compares three results: the outcome, the
// options filled in and the message. The tests go through parse, which resets the options and the
// message first, so a test may parse repeatedly with the same variables. Accepted input is checked
// by the stored values, refused input by what the message says. usage_text and quoted_text are
// also called directly, the latter to build the quoted value a refusal should contain.
const ProgramInfo chase_program = {"kestiran", "--frames", "frame", "test"};
// Differs from the first program in its limit option, --steps in place of --frames. Both fill the
// same field, options.limit, and each name belongs to its own program: --steps is refused for
// chase_program.
const ProgramInfo growth_program = {"dorvak", "--steps", "growth step", "test"};

// The option as messages name it: XScreenSaver's one-dash spelling becomes the two-dash one.
std::string long_option_name(const std::string& option) { return option.rfind("--", 0) == 0 ? option : "-" + option; }

// The list holds only what follows the program's name, so an empty one is a plain start. Tests
// that expect the "kestiran: " prefix or use --frames depend on the default info; --steps needs
// growth_program passed in.
ParseOutcome parse(const std::vector<std::string>& arguments, ProgramOptions& options, std::string& message,
                   const ProgramInfo& info = chase_program) {
    options = ProgramOptions{};
    // A message left from an earlier call could satisfy a later search for the same option name,
    // so a refusal that said nothing would pass.
    message.clear();
    return parse_command_line(arguments, info, options, message);
}

TEST(CommandLine, NoOptionsIsThePlainProgram) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse({}, options, message), ParseOutcome::run);
    EXPECT_TRUE(options.platform.fullscreen);
    EXPECT_FALSE(options.platform.headless);
    // A separate flag is needed because 0 is a valid seed: --seed=0 below must give seeded true
    // with seed 0.
    EXPECT_FALSE(options.seeded);
    EXPECT_EQ(options.platform.speed, 1.0);
    // 0 here means that no limit was given. It cannot be confused with a typed limit, since
    // --frames 0 is refused.
    EXPECT_EQ(options.limit, 0u);
    EXPECT_TRUE(options.platform.screenshot_path.empty());
}

TEST(CommandLine, AcceptsEveryOptionInBothSpellings) {
    ProgramOptions options;
    std::string message;
    // Here each value is an argument of its own; the second call below uses the --name=value form.
    // 4294967295 is the largest 32-bit seed, and the table of refusals has the next number up.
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
    // Typing 0 as the speed is refused, so this stored 0 cannot come from --speed 0.
    EXPECT_EQ(options.platform.speed, 0.0);   // unpaced
    EXPECT_EQ(options.limit, 1u);
}

TEST(CommandLine, TakesXScreenSaversOptions) {
    ProgramOptions options;
    std::string message;
    // -visual has to take "default" with it, or the word would be refused as a stray argument. The
    // -speed 2 at the end shows that parsing carries on past the options before it.
    ASSERT_EQ(parse({"-root", "-visual", "default", "-install", "-noinstall", "-mono", "-fps", "-speed", "2"}, options,
                    message),
              ParseOutcome::run)
        << message;
    EXPECT_TRUE(options.platform.draw_on_root);
    EXPECT_EQ(options.platform.speed, 2.0);
    ASSERT_EQ(parse({"-window-id", "0x1a00003", "--display", "1"}, options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.platform.foreign_window, 0x1a00003u);
    EXPECT_EQ(options.platform.display_index, 1);
    // The same window as 0x1a00003 above, in decimal: 26 x 1048576 + 3 = 27262979.
    ASSERT_EQ(parse({"--window-id=27262979"}, options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.platform.foreign_window, 27262979u);

    // Covers zero, a prefix without digits, a trailing letter, 2^32 (one more than 32 bits hold)
    // and options whose value is absent.
    const std::vector<std::vector<std::string>> bad = {
        {"--window-id", "0"}, {"--window-id", "0x"}, {"--window-id", "12z"}, {"--window-id", "0x100000000"},
        {"--window-id"}, {"--display", "-1"}, {"--display", "x"}, {"-visual"},
    };
    for (const auto& arguments : bad) {
        EXPECT_EQ(parse(arguments, options, message), ParseOutcome::error) << arguments[0];
        // The message must use the two-dash spelling even when one dash was typed: "-visual" is
        // looked for as "--visual".
        EXPECT_NE(message.find(long_option_name(arguments[0])), std::string::npos) << message;
    }
}

TEST(CommandLine, HelpAndVersion) {
    ProgramOptions options;
    std::string message;
    EXPECT_EQ(parse({"--help"}, options, message), ParseOutcome::help);
    // An ordinary option before --version does not keep it from deciding the outcome.
    EXPECT_EQ(parse({"--window", "--version"}, options, message), ParseOutcome::version);
    std::string usage = usage_text(growth_program);
    // The usage text takes the limit option's name from the ProgramInfo, so this program's must
    // offer --steps.
    EXPECT_NE(usage.find("--steps N"), std::string::npos);
    EXPECT_NE(usage.find("--speed"), std::string::npos);
}

// One command line that must be refused. The name is searched for as a substring, so "--999" is
// enough to recognise an option of 5000 nines without expecting it whole.
struct BadCommandLine {
    std::vector<std::string> arguments;
    const char* named;   // what the message must name
};

TEST(CommandLine, RefusesBadInvocationsWithOneLineNamingTheOption) {
    // Serves twice: as a seed far too large for 32 bits, and as an unknown option name that the
    // message must shorten.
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
        // Cut to 30 characters so that a failure in the 5000-digit case stays readable.
        std::string shown = bad.arguments.empty() ? "" : bad.arguments[0].substr(0, 30);
        EXPECT_EQ(parse(bad.arguments, options, message), ParseOutcome::error) << shown;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(message.rfind("kestiran: ", 0), 0u) << message;
        EXPECT_NE(message.find(bad.named), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_LT(message.size(), 200u) << "a long argument is quoted short";
    }
}

// One grammar for every number: decimal digits (and for --speed a decimal point), nothing else; the
// bounds the messages state are the ones applied.
TEST(CommandLine, NumbersHaveOneGrammarAndTheStatedBounds) {
    struct Case {
        std::vector<std::string> arguments;
        bool accepted;
        const char* said;   // in the refusal
    };
    // Bounds are tested on both sides: 0.01 passes and 0.0099 fails, 255 passes and 256 fails,
    // 2^64 - 1 passes and 2^64 fails. For accepted rows the last field is not looked at.
    const Case cases[] = {
        {{"--speed", "0.01"}, true, ""},
        {{"--speed", ".5"}, true, ""},
        {{"--speed", "2."}, true, ""},
        {{"--speed", "1000000"}, true, ""},
        {{"--speed", "0.0099"}, false, "from 0.01 to 1000000"},
        {{"--speed", "1e-300"}, false, "from 0.01 to 1000000"},
        {{"--speed", "1000000.5"}, false, "from 0.01 to 1000000"},
        {{"--speed", "0x10"}, false, "--speed"},
        {{"--speed", "+2"}, false, "--speed"},
        {{"--speed", " 2"}, false, "--speed"},
        {{"--speed", "2 "}, false, "--speed"},
        {{"--speed", "1e1"}, false, "--speed"},
        {{"--speed", "."}, false, "--speed"},
        {{"--speed", "1.2.3"}, false, "--speed"},
        {{"--seed", "+1"}, false, "--seed"},
        {{"--seed", " 1"}, false, "--seed"},
        {{"--seed", "0x10"}, false, "--seed"},
        {{"--frames", "18446744073709551615"}, true, ""},
        {{"--frames", "18446744073709551616"}, false, "from 1 to 18446744073709551615"},
        {{"--frames", "1000000000000000001"}, true, ""},
        {{"--display", "255"}, true, ""},
        {{"--display", "256"}, false, "from 0 to 255"},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        std::string message;
        // The quotes make a leading or trailing space in the value visible in a failure.
        SCOPED_TRACE(c.arguments[0] + " '" + c.arguments[1] + "'");
        ParseOutcome outcome = parse(c.arguments, options, message);
        EXPECT_EQ(outcome, c.accepted ? ParseOutcome::run : ParseOutcome::error) << message;
        if (!c.accepted) {
            EXPECT_NE(message.find(c.said), std::string::npos) << message;
        }
    }
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse({"--speed", "0.01", "--frames", "18446744073709551615"}, options, message), ParseOutcome::run);
    EXPECT_EQ(options.platform.speed, 0.01);
    // The table above checks only the outcome; this checks the stored number. A limit that went
    // through a double would not survive, as 2^64 - 1 rounds to 2^64 there.
    EXPECT_EQ(options.limit, UINT64_MAX);
}

// A refusal is always one line, and nothing of a value reaches the terminal as a control sequence.
TEST(CommandLine, AValueIsQuotedWithItsControlBytesEscaped) {
    // Each row pairs the raw bytes with their quoted form. The literal before "2J" is split
    // because a hex escape takes in every hex digit that follows, and would swallow the 2.
    const struct {
        std::string value;
        std::string shown;
    } cases[] = {
        {"1\n2", "'1\\n2'"},
        {"\x1b[2J\x1b]0;title\x07", "'\\x1b[2J\\x1b]0;title\\x07'"},
        {"tab\there\r", "'tab\\there\\r'"},
        {"it's a \\", "'it\\'s a \\\\'"},
        {"\x7f\xff\xc3", "'\\x7f\\xff\\xc3'"},                  // DEL, bytes that are no UTF-8
        {"\xc2\x9b" "2J", "'\\xc2\\x9b2J'"},                     // a C1 control in UTF-8: CSI
        {"gr\xc3\xbcn \xe2\x86\x92", "'gr\xc3\xbcn \xe2\x86\x92'"},   // printable UTF-8 as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_text(c.value), c.shown);
        ProgramOptions options;
        std::string message;
        // None of these values is a number, so --seed refuses each one and has to quote it.
        ASSERT_EQ(parse({"--seed", c.value}, options, message), ParseOutcome::error);
        EXPECT_NE(message.find(c.shown), std::string::npos) << message;
        for (char byte : message) EXPECT_FALSE(byte == '\n' || byte == '\x1b' || byte == '\x07') << message;
    }
    // The limit counts the text kept, not the quotes or the dots: of 50 characters 40 remain, then
    // "..." inside the closing quote.
    EXPECT_EQ(quoted_text(std::string(50, 'x'), 40), "'" + std::string(40, 'x') + "...'");
}

// The settings dialog's slider is over --speed-exponent, so that it is logarithmic: 2^E times the pace.
TEST(CommandLine, SpeedExponentIsAPowerOfTwoOfThePace) {
    // The range -6 to 19 keeps the result within the bounds of --speed: 2^-6 is 0.015625 and 2^19
    // is 524288, while 2^-7 falls below 0.01 and 2^20 exceeds 1000000.
    const struct {
        const char* value;
        double speed;
    } good[] = {{"0", 1.0}, {"0.0", 1.0}, {"-3", 0.125}, {"3.0", 8.0}, {"1.5", std::exp2(1.5)}, {"-.5", std::exp2(-0.5)},
                {"-6", 1.0 / 64}, {"19", 524288.0}};
    for (const auto& c : good) {
        ProgramOptions options;
        std::string message;
        // The value is a separate argument here, so "-3" and "-.5" must be read as numbers and not
        // as options, despite the dash.
        ASSERT_EQ(parse({"-speed-exponent", c.value}, options, message), ParseOutcome::run) << c.value << ": " << message;
        EXPECT_DOUBLE_EQ(options.platform.speed, c.speed) << c.value;
    }
    for (const char* bad : {"-6.5", "19.01", "", "-", ".", "--1", "+1", "1e1", "0x1", "max", "1..2", " 1"}) {
        ProgramOptions options;
        std::string message;
        EXPECT_EQ(parse({"--speed-exponent=" + std::string(bad)}, options, message), ParseOutcome::error) << bad;
        // Compares the whole message, so any change to its wording or to the stated range must be
        // made here too.
        EXPECT_EQ(message, "kestiran: --speed-exponent takes a number from -6 to 19, not " + quoted_text(bad)) << bad;
    }
}

// XScreenSaver's settings dialog starts its preview as "--root --window-id ID": the window it names wins,
// in either order and either spelling, with no message.
TEST(CommandLine, TheWindowIdWinsOverRoot) {
    const std::vector<std::vector<std::string>> cases = {
        {"--root", "--window-id", "0x1a00003"}, {"-window-id", "0x1a00003", "-root"}, {"--window-id=27262979", "--root"}};
    for (const auto& arguments : cases) {
        ProgramOptions options;
        std::string message;
        SCOPED_TRACE(arguments[0]);
        ASSERT_EQ(parse(arguments, options, message), ParseOutcome::run) << message;
        // parse clears the message beforehand, so text here could only come from this successful
        // call, such as a warning about the ignored --root.
        EXPECT_EQ(message, "");
        EXPECT_EQ(options.platform.foreign_window, 0x1a00003u);
        EXPECT_FALSE(options.platform.draw_on_root);
    }
    // Without a window id --root stays --root; with --window the pair is still refused.
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse({"--root"}, options, message), ParseOutcome::run);
    EXPECT_TRUE(options.platform.draw_on_root);
    // The window id overriding --root does not rescue this line, because --window conflicts with a
    // window id by itself.
    EXPECT_EQ(parse({"--root", "--window-id", "12", "--window"}, options, message), ParseOutcome::error);
}

// Options that say different things about one window, or about running with none, are refused naming
// both, whichever comes first and however spelt.
TEST(CommandLine, OptionsThatCannotGoTogetherAreRefusedNamingBoth) {
    // The first option of a pair must be a single string, with any value joined by "=", because
    // the reversal below treats everything after it as the second option.
    const std::vector<std::vector<std::string>> cases = {
        {"--headless", "--window"}, {"--headless", "--root"}, {"--headless", "--window-id", "0x200001"},
        {"--headless", "--display", "0"}, {"--root", "--window"}, {"--window-id=12", "--window"},
    };
    for (const auto& pair : cases) {
        for (bool reversed : {false, true}) {
            std::vector<std::string> arguments = pair;
            // The second option (with its value) first, in XScreenSaver's one-dash spelling.
            if (reversed) {
                // Takes the second option together with its value: {"--headless", "--display",
                // "0"} becomes "-display", "0", "--headless".
                std::vector<std::string> second(pair.begin() + 1, pair.end());
                second[0] = second[0].substr(1);
                arguments = second;
                arguments.push_back(pair[0]);
            }
            ProgramOptions options;
            std::string message;
            SCOPED_TRACE(arguments[0] + " " + arguments[arguments.size() - 1]);
            ASSERT_EQ(parse(arguments, options, message), ParseOutcome::error);
            // Cuts off a joined value, so "--window-id=12" is looked for as "--window-id". Without
            // an "=" find gives npos and the whole string is kept.
            std::string first = pair[0].substr(0, pair[0].find('=')), other = pair[1].substr(0, pair[1].find('='));
            EXPECT_NE(message.find(first), std::string::npos) << message;
            EXPECT_NE(message.find(other), std::string::npos) << message;
            EXPECT_NE(message.find("cannot go together"), std::string::npos) << message;
        }
    }
    ProgramOptions options;
    std::string message;
    // --display conflicts with --headless but not with --window, so the refusals above must not
    // spread to this pair.
    EXPECT_EQ(parse({"--window", "--display", "1"}, options, message), ParseOutcome::run) << "a window on monitor 1";
    EXPECT_EQ(parse({"--headless", "--speed", "2"}, options, message), ParseOutcome::run) << "said to do nothing";
}

}  // namespace
