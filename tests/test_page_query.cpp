// test_page_query.cpp -- a web page's URL parameters as the options: the command line's checks, messages
// that name the parameter, and the page's own title and log switches.
#include <gtest/gtest.h>

#include "options.h"

namespace {

const ProgramInfo chase_program = {"kestiran", "--frames", "frame", "test"};
const ProgramInfo growth_program = {"dorvak", "--steps", "growth step", "test"};

ParseOutcome parse(const std::string& query, ProgramOptions& options, std::string& message,
                   const ProgramInfo& info = chase_program) {
    options = ProgramOptions{};
    message.clear();
    return parse_page_query(query, info, options, message);
}

TEST(PageQuery, TakesEveryParameter) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse("seed=4294967295&speed=0.5&frames=7&title=0&log=1", options, message), ParseOutcome::run)
        << message;
    EXPECT_TRUE(options.seeded);
    EXPECT_EQ(options.seed, 4294967295u);
    EXPECT_EQ(options.platform.speed, 0.5);
    EXPECT_EQ(options.limit, 7u);
    EXPECT_TRUE(options.platform.skip_title);
    EXPECT_TRUE(options.log_runs);
    EXPECT_FALSE(options.platform.headless);   // a page always presents

    ASSERT_EQ(parse("speed=max&steps=1&title=1&log=0", options, message, growth_program), ParseOutcome::run)
        << message;
    EXPECT_EQ(options.platform.speed, 0.0);
    EXPECT_EQ(options.limit, 1u);
    EXPECT_FALSE(options.platform.skip_title);
    EXPECT_FALSE(options.log_runs);

    // Nothing is the plain program; empty pairs and a trailing '&' are nothing.
    ASSERT_EQ(parse("", options, message), ParseOutcome::run);
    EXPECT_FALSE(options.seeded);
    EXPECT_EQ(options.platform.speed, 1.0);
    EXPECT_EQ(options.limit, 0u);
    ASSERT_EQ(parse("&seed=3&&", options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.seed, 3u);
}

TEST(PageQuery, DecodesTheAddressesEncoding) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse("se%65d=%31%32&speed=1%2e5", options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.seed, 12u);
    EXPECT_EQ(options.platform.speed, 1.5);
    // A space is refused as the command line refuses it, and quoted decoded.
    EXPECT_EQ(parse("seed=1+2", options, message), ParseOutcome::error);
    EXPECT_EQ(message, "kestiran: seed takes a whole number from 0 to 4294967295, not '1 2'");
    // A '%' without two hex digits stays as it is.
    EXPECT_EQ(parse("seed=5%2", options, message), ParseOutcome::error);
    EXPECT_EQ(message, "kestiran: seed takes a whole number from 0 to 4294967295, not '5%2'");
}

// The desktop's --scale, by the same name and values.
TEST(PageQuery, TakesTheScale) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse("scale=fit", options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.platform.scaling.mode, ScaleMode::fit);
    ASSERT_EQ(parse("scale=3&seed=1", options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.platform.scaling.mode, ScaleMode::fixed);
    EXPECT_EQ(options.platform.scaling.factor, 3);
    ASSERT_EQ(parse("scale=whole", options, message), ParseOutcome::run) << message;
    EXPECT_EQ(options.platform.scaling.mode, ScaleMode::whole);
    EXPECT_EQ(parse("scale=17", options, message), ParseOutcome::error);
    EXPECT_EQ(message, "kestiran: scale takes a whole factor from 1 to 16, 'whole' or 'fit', not '17'");
}

// A shared link carries the tags sites add to count its visitors; they are passed over, whatever their
// value, and the parameters beside them still count. Names that only resemble them are still refused.
TEST(PageQuery, PassesOverALinksTrackingTags) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse("utm_source=newsletter&seed=7&utm_medium=e%2Dmail&fbclid=IwAR0x&gclid=&msclkid=1", options,
                    message),
              ParseOutcome::run)
        << message;
    EXPECT_TRUE(options.seeded);
    EXPECT_EQ(options.seed, 7u);
    ASSERT_EQ(parse("utm_campaign=x&steps=9", options, message, growth_program), ParseOutcome::run) << message;
    EXPECT_EQ(options.limit, 9u);
    // A bad value beside a tag is still refused.
    EXPECT_EQ(parse("fbclid=1&seed=x", options, message), ParseOutcome::error);
    for (const char* near_miss : {"utm_", "utm", "fbclid2", "xgclid", "UTM_source"}) {
        EXPECT_EQ(parse(std::string(near_miss) + "=1", options, message), ParseOutcome::error) << near_miss;
        EXPECT_EQ(message, std::string("kestiran: unknown parameter '") + near_miss +
                               "' (the page takes seed, speed, frames, scale, title and log)");
    }
}

struct Refusal {
    const char* query;
    const char* message;
};

TEST(PageQuery, RefusesWithOneLineNamingTheParameter) {
    const Refusal refusals[] = {
        {"seed=4294967296", "kestiran: seed takes a whole number from 0 to 4294967295, not '4294967296'"},
        {"seed", "kestiran: seed takes a whole number from 0 to 4294967295, not ''"},
        {"speed=0", "kestiran: speed takes a number from 0.01 to 1000000, or 'max', not '0'"},
        {"speed=fast", "kestiran: speed takes a number from 0.01 to 1000000, or 'max', not 'fast'"},
        {"frames=0", "kestiran: frames takes a whole number from 1 to 18446744073709551615, not '0'"},
        {"title=no", "kestiran: title takes 0 or 1, not 'no'"},
        {"log=", "kestiran: log takes 0 or 1, not ''"},
        // kestiran counts frames; steps are dorvak's. Command-line options are not parameters.
        {"steps=5", "kestiran: unknown parameter 'steps' (the page takes seed, speed, frames, scale, title and log)"},
        {"headless=1", "kestiran: unknown parameter 'headless' (the page takes seed, speed, frames, scale, title and log)"},
        {"--seed=1", "kestiran: unknown parameter '--seed' (the page takes seed, speed, frames, scale, title and log)"},
        // The first bad parameter is the one named, wherever it stands.
        {"seed=1&speed=-1&frames=x", "kestiran: speed takes a number from 0.01 to 1000000, or 'max', not '-1'"},
    };
    for (const Refusal& refusal : refusals) {
        ProgramOptions options;
        std::string message;
        EXPECT_EQ(parse(refusal.query, options, message), ParseOutcome::error) << refusal.query;
        EXPECT_EQ(message, refusal.message) << refusal.query;
    }
    ProgramOptions options;
    std::string message;
    EXPECT_EQ(parse("frames=10", options, message, growth_program), ParseOutcome::error);
    EXPECT_EQ(message, "dorvak: unknown parameter 'frames' (the page takes seed, speed, steps, scale, title and log)");
}

TEST(CommandLine, HeadlessLogsTheRuns) {
    ProgramOptions options;
    std::string message;
    ASSERT_EQ(parse_command_line({"--headless"}, chase_program, options, message), ParseOutcome::run);
    EXPECT_TRUE(options.log_runs);
    options = ProgramOptions{};
    ASSERT_EQ(parse_command_line({"--window"}, chase_program, options, message), ParseOutcome::run);
    EXPECT_FALSE(options.log_runs);
}

}  // namespace
