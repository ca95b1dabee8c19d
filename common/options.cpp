// options.cpp -- the command line of both programs: how fast, where to draw, when to stop, what to keep.
#include "options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"
#include "host.h"
#include "keyboard.h"
#include "platform.h"
#include "present.h"
#include "random.h"
#include "outputs.h"

#ifndef VELORIUM_VERSION
// Turns a command line, or the query of a web page, into one ProgramOptions and readies the
// program to run with it. start_program picks the source and hands it to a parser, which fills the
// options from left to right and stops at the first error with a one-line message. The page's
// parser passes its numeric parameters back through the command line's, so both share the same
// checks. Only when the parse says run are the signals caught, the output files checked, the
// platform configured and the random source seeded, in that order.
#define VELORIUM_VERSION "0"
#endif

// The limit counts bytes of the input, not of the result: an escape makes one byte up to four
// characters long, and a UTF-8 sequence that starts before the limit is copied whole, up to three
// bytes past it.
std::string quoted_text(const std::string& text, size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "'";
    size_t i = 0;
    for (; i < text.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Printable UTF-8 passes as it is; a control code or a byte that is no character is escaped,
        // so a message stays one line and nothing reaches the terminal as a command.
        uint32_t code_point = 0;
        // Decodes from the full rest of the text, not just up to the limit, so a character lying
        // across the limit is not taken for broken bytes.
        int length = decode_utf8(text.data() + i, text.size() - i, code_point);
        bool sequence = length > 1;
        // Code points 0x80 to 0x9F are terminal controls although they are well-formed UTF-8. They
        // go on to the byte escapes: 0xC2 0x9B comes out as \xc2\x9b, the second byte as a stray
        // one on the next turn.
        bool c1_control = sequence && code_point >= 0x80 && code_point < 0xA0;
        if (sequence && !c1_control) {
            out.append(text, i, size_t(length));
            // One less than the length, since the loop's own ++i adds the last step.
            i += size_t(length) - 1;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            // High half first: the Escape byte 0x1B gives 1 and b, so \x1b.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // The dots tell that text was left out: with a limit of 40, a plain text of 40 bytes ends in
    // the quote alone, one of 41 in dots and quote.
    return out + (i < text.size() ? "...'" : "'");
}

namespace {

const char velorium_version[] = VELORIUM_VERSION;
constexpr size_t quoted_limit = 40;   // a message quotes at most this much of a value

std::string quoted(const std::string& value) { return quoted_text(value, quoted_limit); }

// The one grammar of whole numbers: decimal digits, nothing else (no sign, no space, no 0x).
bool all_digits(const std::string& text) {
    // Twenty digits hold the largest 64-bit number, 18446744073709551615. Leading zeros count
    // towards the length too.
    if (text.empty() || text.size() > 20) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool parse_whole(const std::string& text, unsigned long long lowest, unsigned long long highest,
                 unsigned long long& value) {
    // strtoull by itself would skip spaces and take a sign, turning -1 into a huge number, so the
    // digits are checked first.
    if (!all_digits(text)) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good number.
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    // Twenty nines pass the digit test and are caught here by errno. value has been written by
    // then even when the answer is false, so callers parse into a variable of their own.
    return errno == 0 && value >= lowest && value <= highest;
}

// Slower than a hundredth of the period pace a person no longer sees a run move.
constexpr double slowest_speed = 0.01;
constexpr double fastest_speed = 1e6;

// Whole numbers' grammar with a decimal fraction: "2", "0.5", ".5", "2.".
bool parse_speed(const std::string& text, double& speed) {
    if (text == "max") {
        // Zero stands for max and cannot be confused with a number given, since those start at
        // 0.01.
        speed = 0;
        return true;
    }
    // A lone point has to be refused here: both its halves are empty, and the test below lets an
    // empty half pass.
    if (text.empty() || text.size() > 32 || text == ".") return false;
    size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Keeps out what strtod would also take: signs, exponents such as 1e3, hexadecimal, inf and
    // nan. A second point fails as well, since in 1.2.3 the fraction is 2.3, which is not all
    // digits.
    if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction))) return false;
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    // The range is written as a negated test so that a value that compares false with everything
    // is refused too. speed is set only after this, so a refused text leaves the earlier one in
    // place.
    if (errno != 0 || *end != '\0' || !(value >= slowest_speed && value <= fastest_speed)) return false;
    speed = value;
    return true;
}

// Decimal digits with at most one point and a digit at least: "2", "0.5", ".5", "2.".
bool is_decimal(const std::string& text) {
    if (text.empty() || text.size() > 32) return false;
    size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return false;
    return (whole.empty() || all_digits(whole)) && (fraction.empty() || all_digits(fraction));
}

// --speed-exponent E: the speed as 2^E, so that a slider over E (XScreenSaver's settings dialog) is
// logarithmic, 1x in its middle. E is a decimal number with an optional minus sign.
constexpr double lowest_speed_exponent = -6, highest_speed_exponent = 19;   // 1/64 to 524288: within --speed's
bool parse_speed_exponent(const std::string& text, double& speed) {
    bool negative = !text.empty() && text[0] == '-';
    // The sign comes off because is_decimal takes none; only one is removed, so --5 leaves -5 and
    // is refused.
    std::string digits = negative ? text.substr(1) : text;
    if (!is_decimal(digits)) return false;
    double exponent = std::strtod(digits.c_str(), nullptr) * (negative ? -1 : 1);
    if (!(exponent >= lowest_speed_exponent && exponent <= highest_speed_exponent)) return false;
    // An exponent of -1 gives 0.5, 0 gives 1 and 3 gives 8. No exponent gives the 0 that stands
    // for max.
    speed = std::exp2(exponent);
    return true;
}

// Options that say different things about one window or one way to run; each pair is refused.
// --root with --window-id is not among them: XScreenSaver's settings dialog starts its preview with both,
// and the window it names wins, as it does for XScreenSaver's own display modes.
struct Conflict {
    // Both names are written as the parser records them: two dashes, no value. Another spelling
    // would never match.
    const char* first;
    const char* second;
};
const Conflict conflicts[] = {
    {"--headless", "--window"}, {"--headless", "--root"},      {"--headless", "--window-id"},
    {"--headless", "--display"}, {"--root", "--window"},       {"--window-id", "--window"},
};

}  // namespace

bool parse_window_id(const std::string& text, uint64_t& id) {
    if (text.empty() || text.size() > 20) return false;
    // A bare 0x is too short to count as hexadecimal; it is read as decimal and fails at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    for (char c : digits)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || (hex && std::isxdigit(static_cast<unsigned char>(c)))))
            return false;
    errno = 0;
    unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    // Zero must not pass, because a foreign_window of 0 means that none was named. 0x1c00007
    // passes as 29360135.
    if (errno != 0 || value == 0 || value > 0xFFFFFFFFull) return false;   // X ids are 29 bits, never 0
    id = value;
    return true;
}

namespace {

// XScreenSaver passes its options with one dash: accept both spellings.
std::string long_form(const std::string& argument) {
    // -root becomes --root, while -h and a lone dash are too short and stay as they are. Only
    // options go through here, so the -3 after --speed-exponent keeps its single dash.
    if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-') return "-" + argument;
    return argument;
}

}  // namespace

std::string usage_text(const ProgramInfo& info) {
    std::string text;
    text += std::string("Usage: ") + info.name + " [options]\n";
    text += std::string(info.summary) + "\n\n";
    text += "  --window            a resizable window instead of the full screen\n";
    text += "  --speed X|max       X times the period pace (0.01 to 1000000); max runs as fast as it\n"
            "                      can (headless always does)\n";
    text += "  --speed-exponent E  2^E times the period pace (-6 to 19): the settings dialog's slider\n";
    text += "  --seed S            seed the random source with S (0 to 4294967295), not the clock\n";
    // Pads the option's name to 18 characters, so its text starts in the same column as the
    // others: --frames gets ten spaces. The subtraction is unsigned, so a limit option longer than
    // 18 characters would wrap it to a huge count.
    text += std::string("  ") + info.limit_option + " N" + std::string(18 - std::strlen(info.limit_option), ' ') +
            "stop after the Nth " + info.limit_noun + " (N >= 1)\n";
    text += "  --scale N|whole|fit whole: the largest whole factor (the default); N: at most N; fit: fill\n"
            "                      the screen's height or width, sharp\n";
    text += "  --screenshot FILE   write the picture as a PNG when the program stops (- for standard\n"
            "                      output)\n";
    text += "  --record FILE.gif   record the run as an animated GIF, written when the program stops\n";
    text += "  --record-fps N      the recording's frames per second of the run's own time (1 to 100, 30)\n";
    text += "  --headless          no window and no keyboard: one line per run on standard output\n";
    text += "  --display N         full screen on monitor N (from 0)\n";
    text += "  --root              as a screen saver: draw on XSCREENSAVER_WINDOW or the root window\n";
    text += "  --window-id ID      as a screen saver: draw into the X window ID (decimal or 0x hex)\n";
    text += "  --help              this text\n";
    text += "  --version           the version\n";
    text += "  -delay N, -fps, -visual V, -install, -noinstall, -mono\n"
            "                      XScreenSaver's standard options: accepted and ignored\n\n";
    text += "Keys: any key, Escape too, ends the title screen; then Escape ends the program and any\n"
            "other key starts the next run.\n"
            "Pause holds it until the next key; Alt+Enter switches between window and full screen;\n"
            "Ctrl+F5 saves the picture in the pictures folder. None of these three reaches the program.\n";
    return text;
}

// Later options overwrite earlier ones, and help or version returns at once, before anything after
// it is read or the conflicts are tested. After an error options may be partly filled, so the
// caller must go by the outcome.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments, const ProgramInfo& info,
                                ProgramOptions& options, std::string& message) {
    auto fail = [&](const std::string& text) {
        message = std::string(info.name) + ": " + text;
        return ParseOutcome::error;
    };
    std::vector<std::string> given;   // the options met, for the conflicts
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string option = long_form(arguments[i]);
        std::string value;
        bool has_inline_value = false;
        size_t equals = option.find('=');
        // Splits at the first equals sign, so --record=a=b.gif names the file a=b.gif.
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            has_inline_value = true;
        }
        // Recorded without its value and in the long form, as the conflict table spells it. Values
        // taken from the next argument never get here, so a file named --root does not count as
        // the option.
        given.push_back(option);
        // Takes the next argument whatever it looks like, a leading dash included, and moves i
        // past it. An inline value may be empty, as in --screenshot=, so options that need a text
        // test for that themselves.
        auto takes_value = [&](const char* what) {
            if (has_inline_value) return true;
            if (i + 1 >= arguments.size()) {
                message = std::string(info.name) + ": " + option + " needs " + what;
                return false;
            }
            value = arguments[++i];
            return true;
        };
        auto no_value = [&]() {
            if (!has_inline_value) return true;
            message = std::string(info.name) + ": " + option + " takes no value";
            return false;
        };
        if (option == "--help" || option == "-h") {
            if (!no_value()) return ParseOutcome::error;
            return ParseOutcome::help;
        } else if (option == "--version") {
            if (!no_value()) return ParseOutcome::error;
            return ParseOutcome::version;
        } else if (option == "--window") {
            if (!no_value()) return ParseOutcome::error;
            options.platform.fullscreen = false;
        } else if (option == "--headless") {
            if (!no_value()) return ParseOutcome::error;
            options.platform.headless = true;
            // Without a window the run lines are what the user gets to see, so headless switches
            // them on.
            options.log_runs = true;
        } else if (option == "--seed") {
            // One wording serves both messages, for a missing value and for a bad one, so the two
            // cannot come to differ.
            const char* what = "a whole number from 0 to 4294967295";
            if (!takes_value(what)) return ParseOutcome::error;
            unsigned long long seed;
            if (!parse_whole(value, 0, 4294967295ull, seed))
                return fail("--seed takes " + std::string(what) + ", not " + quoted(value));
            options.seeded = true;
            options.seed = static_cast<uint32_t>(seed);
        } else if (option == "--speed") {
            const char* what = "a number from 0.01 to 1000000, or 'max'";
            if (!takes_value(what)) return ParseOutcome::error;
            // Writes the same field as --speed-exponent does, so of the two the one given last
            // holds.
            if (!parse_speed(value, options.platform.speed))
                return fail("--speed takes " + std::string(what) + ", not " + quoted(value));
        } else if (option == "--speed-exponent") {
            const char* what = "a number from -6 to 19";
            if (!takes_value(what)) return ParseOutcome::error;
            if (!parse_speed_exponent(value, options.platform.speed))
                return fail("--speed-exponent takes " + std::string(what) + ", not " + quoted(value));
        } else if (option == info.limit_option) {
            const char* what = "a whole number from 1 to 18446744073709551615";
            if (!takes_value(what)) return ParseOutcome::error;
            unsigned long long limit;
            // The lower bound of 1 fits the caller's count, which is compared after each step and
            // so is never 0 there.
            if (!parse_whole(value, 1, UINT64_MAX, limit))
                return fail(option + " takes " + what + ", not " + quoted(value));
            options.limit = limit;
        } else if (option == "--display") {
            const char* what = "a monitor number from 0 to 255";
            if (!takes_value(what)) return ParseOutcome::error;
            unsigned long long display;
            if (!parse_whole(value, 0, 255, display))
                return fail("--display takes " + std::string(what) + ", not " + quoted(value));
            options.platform.display_index = static_cast<int>(display);
        } else if (option == "--root") {
            if (!no_value()) return ParseOutcome::error;
            options.platform.draw_on_root = true;
        } else if (option == "--window-id") {
            const char* what = "an X window id (decimal or 0x hex)";
            if (!takes_value(what)) return ParseOutcome::error;
            if (!parse_window_id(value, options.platform.foreign_window))
                return fail("--window-id takes " + std::string(what) + ", not " + quoted(value));
        } else if (option == "--visual") {
            // XScreenSaver's standard options that mean nothing here are accepted and ignored.
            if (!takes_value("a visual")) return ParseOutcome::error;
        } else if (option == "--delay") {
            // Every stock hack takes XScreenSaver's frame delay; the pace here is --speed's.
            const char* what = "a whole number of microseconds";
            if (!takes_value(what)) return ParseOutcome::error;
            // Checked and then dropped: a malformed delay is still an error, a good one changes
            // nothing.
            unsigned long long delay;
            if (!parse_whole(value, 0, 1000000000000ull, delay))
                return fail("--delay takes " + std::string(what) + ", not " + quoted(value));
        } else if (option == "--scale") {
            const char* what = "a whole factor from 1 to 16, 'whole' or 'fit'";
            if (!takes_value(what)) return ParseOutcome::error;
            if (!parse_scaling(value, options.platform.scaling))
                return fail("--scale takes " + std::string(what) + ", not " + quoted(value));
        } else if (option == "--install" || option == "--noinstall" || option == "--mono" || option == "--fps") {
            if (!no_value()) return ParseOutcome::error;
        } else if (option == "--screenshot") {
            if (!takes_value("a file name")) return ParseOutcome::error;
            if (value.empty()) return fail("--screenshot needs a file name");
            options.platform.screenshot_path = value;
        } else if (option == "--record") {
            if (!takes_value("a file name")) return ParseOutcome::error;
            if (value.empty()) return fail("--record needs a file name");
            options.platform.record_path = value;
        } else if (option == "--record-fps") {
            const char* what = "a whole number from 1 to 100";
            if (!takes_value(what)) return ParseOutcome::error;
            unsigned long long fps;
            if (!parse_whole(value, 1, most_record_fps, fps))
                return fail("--record-fps takes " + std::string(what) + ", not " + quoted(value));
            options.platform.record_fps = static_cast<int>(fps);
        } else {
            // Quotes the argument as it was typed, before the second dash was added; i still
            // points at it, as an unknown option takes no value.
            return fail("unknown option " + quoted(arguments[i]) + " (try --help)");
        }
    }
    auto was_given = [&](const char* option) {
        for (const std::string& one : given)
            if (one == option) return true;
        return false;
    };
    // Tested after the whole line is read, so the order in which the two options were given does
    // not matter.
    for (const Conflict& conflict : conflicts)
        if (was_given(conflict.first) && was_given(conflict.second))
            return fail(std::string(conflict.first) + " and " + conflict.second + " cannot go together");
    if (options.platform.foreign_window != 0) options.platform.draw_on_root = false;   // the named window wins
    return ParseOutcome::run;
}

namespace {

// --help and --version: a text that did not reach its reader (a full disk, a closed output) is a failure.
[[noreturn]] void print_and_exit(const ProgramInfo& info, const std::string& text) {
    // Cleared so that an error found below belongs to this output; if it is still 0 after a
    // failure, the message falls back to "write error".
    errno = 0;
    bool written = std::fputs(text.c_str(), stdout) >= 0;
    // fputs may only fill the buffer, so a full disk can first show here. The flush stands before
    // the && and so is made even when fputs failed.
    written = std::fflush(stdout) == 0 && written;
    int error = errno;
    // A close that fails after good writes is a failure too; after an earlier one, the first error
    // is the one kept.
    if (std::fclose(stdout) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) std::exit(0);
    std::fprintf(stderr, "%s: standard output: %s\n", info.name, error ? std::strerror(error) : "write error");
    std::exit(1);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A URL's form encoding: '+' is a space, %XY the byte XY; a '%' without two hex digits stays itself.
std::string percent_decoded(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure both digits exist: in a text of just %41, i + 2 is 2 and the size
        // 3, while %4 stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            // %2B gives 2 * 16 + 11 = 43, a plus sign; added directly, it is not turned into a
            // space as a bare plus is.
            decoded += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

// Parameters that sites and mail add to a shared link to count its visitors (utm_source, fbclid, ...):
// they say nothing to the program, so a link that carries them still starts it.
bool is_tracking_tag(const std::string& name) {
    static const char* const tags[] = {"fbclid", "gclid", "gclsrc", "dclid", "gbraid", "wbraid", "msclkid",
                                       "yclid", "twclid", "ttclid", "igshid", "mc_cid", "mc_eid", "_ga", "_gl",
                                       "li_fat_id", "s_kwcid", "srsltid"};
    // The prefix alone is no tag: utm_ with nothing after it is reported as an unknown parameter.
    if (name.rfind("utm_", 0) == 0 && name.size() > 4) return true;
    for (const char* tag : tags)
        if (name == tag) return true;
    return false;
}

}  // namespace

// Takes a short list of names only, so a link cannot set, for instance, an output file or headless
// mode. Each parameter adds to the same options, and a later one overwrites an earlier one of its
// name.
ParseOutcome parse_page_query(const std::string& query, const ProgramInfo& info, ProgramOptions& options,
                              std::string& message) {
    // Drops the two dashes, so --frames is the parameter frames; the limit option must therefore
    // start with them.
    const std::string limit_name = std::string(info.limit_option).substr(2);
    size_t start = 0;
    // The end is always put past the last piece, so start reaches size + 1 and the loop stops; an
    // empty query goes round once and finds an empty pair.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        // Split before decoding, so that an encoded & or = inside a value, %26 or %3D, does not
        // cut it.
        size_t equals = pair.find('=');
        std::string name = percent_decoded(pair.substr(0, equals));
        std::string value = equals == std::string::npos ? "" : percent_decoded(pair.substr(equals + 1));
        if (name == "seed" || name == "speed" || name == "scale" || name == limit_name) {
            // The command line's own checks; its message names the option, the page's the parameter.
            std::string option = "--" + name;
            // Joined with an equals sign into one argument, so that an empty value, or one with a
            // leading dash, is still read as this option's value.
            if (parse_command_line({option + "=" + value}, info, options, message) != ParseOutcome::run) {
                size_t at = message.find(option);
                if (at != std::string::npos) message.replace(at, option.size(), name);
                return ParseOutcome::error;
            }
        } else if (name == "title" || name == "log") {
            // A bare title or log without an equals sign has an empty value and is refused here as
            // well.
            if (value != "0" && value != "1") {
                message = std::string(info.name) + ": " + name + " takes 0 or 1, not " + quoted(value);
                return ParseOutcome::error;
            }
            if (name == "log") options.log_runs = value == "1";
            else options.platform.skip_title = value == "0";
        } else if (!is_tracking_tag(name)) {
            message = std::string(info.name) + ": unknown parameter " + quoted(name) + " (the page takes seed, speed, " +
                      limit_name + ", scale, title and log)";
            return ParseOutcome::error;
        }
    }
    return ParseOutcome::run;
}

// Returns only when there is a run to make: help and version exit with 0 once written, a bad
// option exits with 2, and an output that cannot be written with 1.
ProgramOptions start_program(int argc, char** argv, const ProgramInfo& info) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    ProgramOptions options;
    options.platform.program_name = info.name;
    std::string message;
    std::string query;
    ParseOutcome outcome = page_query(query) ? parse_page_query(query, info, options, message)
                                             : parse_command_line(arguments, info, options, message);
    switch (outcome) {
        case ParseOutcome::help:
            // Does not return, so the case needs no break and cannot run on into the next one.
            print_and_exit(info, usage_text(info));
        case ParseOutcome::version:
            print_and_exit(info, std::string(info.name) + " (Velorium) " + velorium_version + "\n");
        case ParseOutcome::error:
            std::fprintf(stderr, "%s\n", message.c_str());
            std::exit(2);
        case ParseOutcome::run:
            break;
    }
    // --help and --version into a closed output are its failure; a run's files must not take its number.
    open_missing_standard_streams();
    catch_signals();   // before the outputs' checks make their temporaries
    if (!options.platform.screenshot_path.empty()) {
        // An empty text means no objection. Asking now tells the user of a bad path before the
        // run, not after it, when the picture is due.
        std::string problem = check_screenshot_path(options.platform.screenshot_path);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: cannot write screenshot %s: %s\n", info.name,
                         quoted_text(options.platform.screenshot_path).c_str(), problem.c_str());
            std::exit(1);
        }
    }
    if (!options.platform.record_path.empty()) {
        // The comparison with the screenshot's path is made only when the recording's own check
        // found nothing, so the first problem is the one reported.
        std::string problem = check_record_path(options.platform.record_path);
        if (problem.empty() && !options.platform.screenshot_path.empty() &&
            outputs_are_one_file(options.platform.record_path, options.platform.screenshot_path))
            problem = "--screenshot names the same file";
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: cannot write recording %s: %s\n", info.name,
                         quoted_text(options.platform.record_path).c_str(), problem.c_str());
            std::exit(1);
        }
    }
    configure_platform(options.platform);
    // The clock's seed is the hundredths of a second since midnight.
    seed_random(options.seeded ? options.seed : static_cast<uint32_t>(std::nearbyint(clock_seconds() * 100.0)));
    return options;
}
