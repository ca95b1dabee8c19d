// test_wine.cpp -- the Windows programs (scripts/build-windows) run under wine, all in the one wine prefix
// and X server made for the test run (wine_prefix.sh): headless runs the same as the Linux programs', the
// window with its title and keys, and the screen saver's /s, /p HWND and /c.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "palette.h"
#include "screen.h"
#include "support.h"
#include "x_session.h"

#ifndef WINDOWS_BUILD
#error "WINDOWS_BUILD comes from tests/windows/wine_tests.cmake"
#endif

namespace {

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::string windows_program(const std::string& file) { return std::string(WINDOWS_BUILD) + "/frontends/windows/" + file; }
const std::string parent_window_program = std::string(WINDOWS_BUILD) + "/tests/windows/parent_window.exe";

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// What a wine test needs, or why it cannot run: wine, the Windows build, the run's prefix.
std::string missing_for_wine() {
    if (!on_path("wine")) return "wine is not installed (scripts/install-dependencies installs it)";
    for (const char* file : {"kestiran.exe", "kestiran.scr", "dorvak.exe", "dorvak.scr"})
        if (!exists(windows_program(file)))
            return windows_program(file) + " is missing (scripts/build-windows OUT build-windows makes it)";
    if (!exists(parent_window_program)) return parent_window_program + " is missing";
    if (!exists(WINE_FOLDER "/prefix/system.reg") || !exists(WINE_FOLDER "/display"))
        return "the run's X server and wine prefix (" WINE_FOLDER ") were not made: ctest's wine_prefix_make makes them";
    return "";
}

#define REQUIRE_WINE()                                         \
    do {                                                       \
        std::string missing = missing_for_wine();              \
        if (!missing.empty()) {                                \
            SKIP_UNLESS_CI(missing);                           \
        }                                                      \
    } while (0)

const std::vector<std::string> wine_environment = {"WINEPREFIX=" WINE_FOLDER "/prefix", "WINEDEBUG=-all",
                                                   "WINEDLLOVERRIDES=mscoree=d;mshtml=d"};

std::vector<std::string> under_wine(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"wine", program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// A command under wine's environment, with no display; one that had to be killed has status -1.
ProcessResult run_with_wine(const std::vector<std::string>& command, double timeout_seconds = 120) {
    ProcessResult result = run_process(command, timeout_seconds, wine_environment, true);
    if (result.timed_out) result.exit_status = -1;
    return result;
}

// A Windows program with no display: its output, its error, its status.
ProcessResult run_windows(const std::string& program, const std::vector<std::string>& arguments) {
    return run_with_wine(under_wine(program, arguments));
}

// --- the files ------------------------------------------------------------------------------------

// Each program is one file that runs on any Windows: it loads no library but Windows's own (zlib, the
// C++ runtime linked in, none beside it).
TEST(WineProgramFiles, LoadNoLibraryButWindowsOwn) {
    REQUIRE_WINE();
    const std::set<std::string> windows_own = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
                                               "ole32.dll", "shell32.dll", "user32.dll"};
    for (const char* file : {"kestiran.exe", "kestiran.scr", "dorvak.exe", "dorvak.scr"}) {
        ProcessResult dump = run_process({"x86_64-w64-mingw32-objdump", "-p", windows_program(file)}, 60);
        ASSERT_EQ(dump.exit_status, 0) << dump.err;
        std::istringstream lines(dump.out);
        int libraries = 0;
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find("DLL Name: ");
            if (at == std::string::npos) continue;
            std::string name = line.substr(at + 10);
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(windows_own.count(name)) << file << " loads " << name;
            ++libraries;
        }
        EXPECT_GE(libraries, 3) << file << ": no imports read from " << dump.out.substr(0, 200);
    }
}

// --- headless ---------------------------------------------------------------------------------------

struct HeadlessRun {
    const char* program;
    std::vector<std::string> arguments;
    const char* known_lines;   // computed independently; null where the Linux program's lines are the measure
};
void PrintTo(const HeadlessRun& run, std::ostream* out) {
    *out << run.program;
    for (const std::string& argument : run.arguments) *out << ' ' << argument;
}

const HeadlessRun headless_runs[] = {
    {"kestiran", {"--seed", "1", "--frames", "60000"},
     "run 1 dot points=10 class=10 frames=18160 end=distance\n"
     "run 2 line points=11 class=4 frames=4176 end=distance\n"
     "run 3 dot points=11 class=0 frames=2073 end=distance\n"
     "run 4 line points=10 class=3 frames=2912 end=distance\n"
     "run 5 dot points=14 class=3 frames=16477 end=distance\n"
     "run 6 line points=14 class=9 frames=16202 end=limit\n"},
    {"kestiran", {"--seed", "2", "--frames", "3000"}, "run 1 dot points=10 class=2 frames=3000 end=limit\n"},
    {"dorvak", {"--seed", "1", "--steps", "2000000"},
     "run 1 threshold=27 half_side=5 steps=122137 end=score\n"
     "run 2 threshold=4 half_side=2 steps=1407808 end=score\n"
     "run 3 threshold=61 half_side=4 steps=470055 end=limit\n"},
    {"dorvak", {"--seed", "2", "--steps", "150000"}, "run 1 threshold=28 half_side=2 steps=150000 end=limit\n"},
    // Longer runs, the extreme seeds, and a speed, which headless means nothing: the Linux lines.
    {"kestiran", {"--seed", "4294967295", "--frames", "150000"}, nullptr},
    {"kestiran", {"--seed", "0", "--frames", "100000", "--speed", "max"}, nullptr},
    {"dorvak", {"--seed", "7", "--steps", "4000000"}, nullptr},
    {"dorvak", {"--seed", "4294967295", "--steps", "3000000", "--speed", "3"}, nullptr},
};

class WineHeadless : public ::testing::TestWithParam<HeadlessRun> {};

TEST_P(WineHeadless, RunLinesAreTheLinuxProgramsBytes) {
    REQUIRE_WINE();
    const HeadlessRun& run = GetParam();
    std::vector<std::string> arguments = {"--headless"};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    std::vector<std::string> linux_command = {std::string(run.program) == "kestiran" ? KESTIRAN_PATH : DORVAK_PATH};
    linux_command.insert(linux_command.end(), arguments.begin(), arguments.end());
    ProcessResult linux_run = run_process(linux_command, 120);
    ProcessResult windows_run = run_windows(windows_program(std::string(run.program) + ".exe"), arguments);
    ASSERT_FALSE(linux_run.timed_out);
    ASSERT_EQ(linux_run.exit_status, 0) << linux_run.err;
    EXPECT_EQ(windows_run.exit_status, 0) << windows_run.err;
    if (run.known_lines) {
        EXPECT_EQ(linux_run.out, run.known_lines);
    }
    EXPECT_GE(std::count(linux_run.out.begin(), linux_run.out.end(), '\n'), 1);
    EXPECT_EQ(windows_run.out, linux_run.out);
    EXPECT_EQ(windows_run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, WineHeadless, ::testing::ValuesIn(headless_runs));

// The console program and the screen saver are one program: the .scr takes the options too.
TEST(WineHeadlessScreenSaverFile, TakesTheSameOptions) {
    REQUIRE_WINE();
    ProcessResult run = run_windows(windows_program("dorvak.scr"), {"--headless", "--seed", "2", "--steps", "150000"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, "run 1 threshold=28 half_side=2 steps=150000 end=limit\n");
}

// What the Windows programs refuse, each with one line on standard error and its status, before any
// window or file: files in a folder that is not there (the Linux programs' words), the screen saver
// arguments they do not take.
struct Refusal {
    const char* program;
    std::vector<std::string> arguments;
    int status;
    const char* message;
};
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.program;
    for (const std::string& argument : refusal.arguments) *out << ' ' << argument;
}

const Refusal refusals[] = {
    {"kestiran.exe", {"--headless", "--frames", "10", "--screenshot", "missing/k.png"}, 1,
     "kestiran: cannot write screenshot 'missing/k.png': No such file or directory\n"},
    {"dorvak.exe", {"--headless", "--steps", "10", "--record", "missing\\d.gif"}, 1,
     "dorvak: cannot write recording 'missing\\\\d.gif': No such file or directory\n"},
    {"dorvak.exe", {"--headless", "--steps", "10", "--record", "."}, 1, "dorvak: cannot write recording '.': it is a folder\n"},
    {"kestiran.exe", {"--headless", "--frames", "10", "--screenshot", "K.PNG", "--record", "k.png"}, 1,
     "kestiran: cannot write recording 'k.png': --screenshot names the same file\n"},
    {"kestiran.scr", {"/a"}, 2, "kestiran: /a (a password for the screen saver) is not taken: Windows asks for its own\n"},
    {"kestiran.scr", {"/A:1234"}, 2,
     "kestiran: /a (a password for the screen saver) is not taken: Windows asks for its own\n"},
    {"dorvak.scr", {"/p"}, 2, "dorvak: /p needs the preview's window handle\n"},
    {"dorvak.scr", {"/p:4000000000"}, 2, "dorvak: the preview's window 4000000000 is no window\n"},
    {"kestiran.exe", {"/s", "--window"}, 2, "kestiran: --root and --window cannot go together\n"},
    {"kestiran.exe", {"/x"}, 2, "kestiran: unknown option '/x' (try --help)\n"},
};

class WineRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(WineRefusals, OneLineAndTheStatus) {
    REQUIRE_WINE();
    const Refusal& refusal = GetParam();
    std::string folder = temporary_folder();
    std::vector<std::string> command = {"sh", "-c", "cd \"$0\" && shift && exec \"$@\"", folder, "x", "wine",
                                        windows_program(refusal.program)};
    command.insert(command.end(), refusal.arguments.begin(), refusal.arguments.end());
    ProcessResult result = run_with_wine(command);
    EXPECT_EQ(result.exit_status, refusal.status);
    EXPECT_EQ(result.err, refusal.message);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(leftovers(folder).empty());
    EXPECT_FALSE(exists(folder + "/k.png") || exists(folder + "/d.gif"));
}

INSTANTIATE_TEST_SUITE_P(Arguments, WineRefusals, ::testing::ValuesIn(refusals));

// --- screenshots and recordings ---------------------------------------------------------------------

// A run with a screenshot or a recording or both, each into a file or to standard output ("-"), made by
// the Windows program and by the Linux one: the same picture and palette, the same recording's bytes,
// the same lines, the same status.
struct OutputRun {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    const char* screenshot;   // "-", a file name in the run's folder, or null
    const char* recording;
};
void PrintTo(const OutputRun& run, std::ostream* out) { *out << run.name; }

const OutputRun output_runs[] = {
    // A run cut off by the limit, and the README's pictures: runs at their ends.
    {"chase_mid_run", "kestiran", {"--seed", "2", "--frames", "3000"}, "k.png", "k.gif"},
    {"chase_end_of_two_runs", "kestiran", {"--seed", "3", "--frames", "7539"}, "kestiran-line.png", "kestiran-line.gif"},
    {"growth_mid_run", "dorvak", {"--seed", "2", "--steps", "150000", "--record-fps", "100"}, "d.png", "d.gif"},
    {"growth_end_of_run", "dorvak", {"--seed", "1", "--steps", "122137", "--speed", "3"}, "dorvak.png", "dorvak.gif"},
    {"screenshot_to_standard_output", "dorvak", {"--seed", "7", "--steps", "40000"}, "-", nullptr},
    {"recording_to_standard_output", "kestiran", {"--seed", "4294967295", "--frames", "5000"}, "still.png", "-"},
    {"into_a_missing_folder", "kestiran", {"--seed", "2", "--frames", "30"}, "missing/k.png", nullptr},
};

// Runs one program in the folder with the run's options, its files named there.
ProcessResult run_for_outputs(const OutputRun& run, bool windows, const std::string& folder) {
    std::vector<std::string> arguments = {"--headless"};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    auto target = [&](const char* name) {
        return std::string(name) == "-" ? std::string("-") : (windows ? "Z:" : "") + folder + "/" + name;
    };
    if (run.screenshot) arguments.insert(arguments.end(), {"--screenshot", target(run.screenshot)});
    if (run.recording) arguments.insert(arguments.end(), {"--record", target(run.recording)});
    if (!windows) {
        std::vector<std::string> command = {std::string(run.program) == "kestiran" ? KESTIRAN_PATH : DORVAK_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_process(command, 240);
    }
    return run_windows(windows_program(std::string(run.program) + ".exe"), arguments);
}

// What a picture shows: its size, its pixels and its palette, as libpng decodes them.
std::string picture_problem(const std::string& windows_path, const std::string& linux_path) {
    PngPicture windows_picture, linux_picture;
    if (!read_png(linux_path, linux_picture)) return "the Linux program's picture is no PNG";
    if (!read_png(windows_path, windows_picture)) return "the Windows program's picture is no PNG";
    if (!windows_picture.paletted) return "the Windows program's picture is not indexed";
    if (windows_picture.width != linux_picture.width || windows_picture.height != linux_picture.height)
        return "another size";
    if (windows_picture.indices != linux_picture.indices) return "other pixels";
    if (windows_picture.palette_rgb.size() != linux_picture.palette_rgb.size()) return "another palette size";
    for (size_t i = 0; i < linux_picture.palette_rgb.size(); ++i) {
        const ColourRegister &a = windows_picture.palette_rgb[i], &b = linux_picture.palette_rgb[i];
        if (a.red != b.red || a.green != b.green || a.blue != b.blue) return "palette entry " + std::to_string(i) + " differs";
    }
    return "";
}

class WineOutputs : public ::testing::TestWithParam<OutputRun> {};

TEST_P(WineOutputs, AreTheLinuxProgramsFiles) {
    REQUIRE_WINE();
    const OutputRun& run = GetParam();
    std::string windows_folder = temporary_folder(), linux_folder = temporary_folder();
    ProcessResult windows_run = run_for_outputs(run, true, windows_folder);
    ProcessResult linux_run = run_for_outputs(run, false, linux_folder);
    ASSERT_FALSE(linux_run.timed_out);
    EXPECT_EQ(windows_run.exit_status, linux_run.exit_status) << windows_run.err;
    // The run lines, on standard error when a file goes to standard output; an error line names the file
    // as it was given, in the other program's folder.
    std::string windows_err = windows_run.err, windows_name = "Z:" + windows_folder;
    for (size_t at; (at = windows_err.find(windows_name)) != std::string::npos;)
        windows_err.replace(at, windows_name.size(), linux_folder);
    EXPECT_EQ(windows_err, linux_run.err);
    bool standard_output = (run.screenshot && std::string(run.screenshot) == "-") ||
                           (run.recording && std::string(run.recording) == "-");
    if (!standard_output) {
        EXPECT_EQ(windows_run.out, linux_run.out);
    }
    if (linux_run.exit_status != 0) {
        EXPECT_NE(linux_run.err.find("No such file or directory"), std::string::npos) << linux_run.err;
        EXPECT_TRUE(leftovers(windows_folder).empty());
        return;
    }
    ASSERT_EQ(linux_run.exit_status, 0) << linux_run.err;
    if (run.screenshot) {
        std::string name = std::string(run.screenshot) == "-" ? "out.png" : run.screenshot;
        if (std::string(run.screenshot) == "-") {
            write_file(windows_folder + "/" + name, windows_run.out, 0644);
            write_file(linux_folder + "/" + name, linux_run.out, 0644);
        }
        EXPECT_EQ(picture_problem(windows_folder + "/" + name, linux_folder + "/" + name), "");
    }
    if (run.recording) {
        std::string windows_gif = std::string(run.recording) == "-" ? windows_run.out
                                                                     : file_bytes(windows_folder + "/" + run.recording);
        std::string linux_gif = std::string(run.recording) == "-" ? linux_run.out
                                                                   : file_bytes(linux_folder + "/" + run.recording);
        ASSERT_GT(linux_gif.size(), 1000u);
        EXPECT_EQ(windows_gif.size(), linux_gif.size());
        EXPECT_TRUE(windows_gif == linux_gif) << "the Windows program's recording differs";
    }
    EXPECT_TRUE(leftovers(windows_folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, WineOutputs, ::testing::ValuesIn(output_runs),
                         [](const ::testing::TestParamInfo<OutputRun>& info) { return std::string(info.param.name); });

// --- in a window ------------------------------------------------------------------------------------

uint32_t rgb(const unsigned char* pixel) { return uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]; }

// The colours of the first run's first frame, from the Linux program with the same seed: every one of
// them stays on the screen through the run, and the run draws in no other.
std::set<uint32_t> first_run_colours(const char* linux_program, const char* limit_option, const char* seed) {
    std::string path = temporary_folder() + "/first.png";
    ProcessResult result =
        run_process({linux_program, "--headless", "--seed", seed, limit_option, "1", "--screenshot", path}, 30);
    std::set<uint32_t> colours;
    PngPicture picture;
    if (result.exit_status != 0 || !read_png(path, picture)) return colours;
    for (uint8_t index : picture.indices)
        if (index < picture.palette_rgb.size()) {
            const ColourRegister& c = picture.palette_rgb[index];
            colours.insert(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
        }
    return colours;
}

uint32_t title_colour() {
    const ColourRegister& reg = mode_switch_registers[text_attribute];
    return uint32_t(expand_component(reg.red)) << 16 | uint32_t(expand_component(reg.green)) << 8 |
           expand_component(reg.blue);
}

std::set<uint32_t> colours_in(const RgbPicture& picture, int x, int y, int width, int height) {
    std::set<uint32_t> colours;
    for (int row = y; row < y + height && row < picture.height; ++row)
        for (int column = x; column < x + width && column < picture.width; ++column)
            colours.insert(rgb(picture.at(column, row)));
    return colours;
}

// The X window wine made for the Windows window of that title, waiting for it to be mapped.
std::string wait_for_named_window(const XSession& session, const std::string& title, double timeout_seconds = 60) {
    double deadline = now_seconds() + timeout_seconds;
    while (now_seconds() < deadline) {
        std::string found = run_in_session(session, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        size_t end = found.find('\n');
        if (end != std::string::npos && end > 0) return found.substr(0, end);
        sleep_seconds(0.1);
    }
    return "";
}

// Grabs the window until the colours in the area satisfy the test, or the time is up.
template <typename Test>
bool wait_for_picture(const XSession& session, const std::string& window, Test test, double timeout_seconds = 60) {
    double deadline = now_seconds() + timeout_seconds;
    while (now_seconds() < deadline) {
        RgbPicture picture;
        if (grab_window(session, window, picture) && test(picture)) return true;
        sleep_seconds(0.1);
    }
    return false;
}

// The run's X server (1024 x 768), which wine_prefix.sh started and stops; every window a test opens is
// gone when it ends.
struct WineSession : ::testing::Test {
    XSession session;
    std::deque<Child> children;   // a deque: start's references stay valid
    void SetUp() override {
        std::ifstream display(WINE_FOLDER "/display");
        std::getline(display, session.display);
    }
    void TearDown() override {
        for (Child& child : children) kill_child(child);
    }
    Child& start(const std::string& program, const std::vector<std::string>& arguments) {
        children.push_back(start_in_session(session, under_wine(program, arguments), wine_environment));
        return children.back();
    }
};

// kestiran's first run of seed 13 lasts far longer than a test at the period pace. Which run shows is
// seen in its colours: the keys that give nothing (Shift, Control alone, the key that ends a pause, with
// its typed character) start no run, and Enter (a key text and a typed character both) the first.
TEST_F(WineSession, WindowTitleKeysAndEscape) {
    REQUIRE_WINE();
    std::set<uint32_t> first_colours = first_run_colours(KESTIRAN_PATH, "--frames", "13");
    ASSERT_GT(first_colours.size(), 1u);
    first_colours.insert(0);   // the border
    Child& program = start(windows_program("kestiran.exe"), {"--window", "--scale", "1", "--seed", "13"});
    std::string window = wait_for_named_window(session, "Kestiran");
    ASSERT_FALSE(window.empty()) << "no window titled Kestiran";
    WindowGeometry geometry = window_geometry(session, window);
    EXPECT_EQ(geometry.width, screen_width);
    EXPECT_EQ(geometry.height, screen_height);
    auto colours_are = [&](const std::set<uint32_t>& wanted) {
        return wait_for_picture(session, window, [&](const RgbPicture& picture) {
            return colours_in(picture, 0, 0, picture.width, picture.height) == wanted;
        });
    };
    auto press = [&](const std::vector<std::string>& keys) {
        std::vector<std::string> command = {"xdotool", "key", "--window", window};
        command.insert(command.end(), keys.begin(), keys.end());
        run_in_session(session, command);
    };
    double deadline = now_seconds() + 120;
    auto title_becomes = [&](const std::string& wanted) {
        std::string name;
        while (now_seconds() < deadline &&
               (name = run_in_session(session, {"xdotool", "getwindowname", window})) != wanted + "\n")
            sleep_seconds(0.1);
        return name;
    };
    const std::string paused = "Kestiran: paused (any key goes on)";

    // The title screen: the text's colour on black, and nothing else.
    const std::set<uint32_t> title_screen = {0, title_colour()};
    EXPECT_TRUE(colours_are(title_screen)) << "the title screen never showed";
    // Shift and Control alone give nothing; Pause holds the title too, and the key that ends it is used up,
    // its typed character with it. A key given to the title would be taken at once, the run set up before
    // the next Pause is even read: held again, the picture is still the title's.
    press({"shift", "ctrl", "Pause"});
    EXPECT_EQ(title_becomes(paused), paused + "\n");
    EXPECT_TRUE(colours_are(title_screen)) << "a modifier alone ended the title screen";
    press({"x"});
    EXPECT_EQ(title_becomes("Kestiran"), "Kestiran\n");
    press({"Pause"});
    EXPECT_EQ(title_becomes(paused), paused + "\n");
    EXPECT_TRUE(colours_are(title_screen)) << "the key that ended the pause ended the title screen too";
    press({"y"});
    EXPECT_EQ(title_becomes("Kestiran"), "Kestiran\n");
    // Enter starts the first run, once: its colours exactly, each of them and none but them.
    press({"Return"});
    EXPECT_TRUE(colours_are(first_colours)) << "the first run's colours never showed alone";

    // A new run shows: a colour the run before had not; its picture is kept for the next key's check.
    RgbPicture second;
    auto a_new_run_shows = [&](const std::set<uint32_t>& before) {
        return wait_for_picture(session, window, [&](const RgbPicture& picture) {
            for (uint32_t colour : colours_in(picture, 0, 0, picture.width, picture.height))
                if (!before.count(colour)) {
                    second = picture;
                    return true;
                }
            return false;
        });
    };
    // Control+C in the window is the program's key, not an end: it starts the next run, in other colours.
    press({"ctrl+c"});
    EXPECT_TRUE(a_new_run_shows(first_colours)) << "Control+C started no run";
    // A typed character (space) and an extended key (F1) start a run each as well.
    for (const char* key : {"space", "F1"}) {
        std::set<uint32_t> before = colours_in(second, 0, 0, second.width, second.height);
        press({key});
        EXPECT_TRUE(a_new_run_shows(before)) << key << " started no run";
    }

    // Alt+Enter: the whole screen, and back to the window's place and size.
    auto wait_for_size = [&](int width, int height) {
        WindowGeometry now;
        while (now_seconds() < deadline) {
            now = window_geometry(session, window);
            if (now.width == width && now.height == height) break;
            sleep_seconds(0.1);
        }
        return now;
    };
    press({"alt+Return"});
    WindowGeometry full = wait_for_size(1024, 768);
    EXPECT_EQ(full.width, 1024);
    EXPECT_EQ(full.height, 768);
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    press({"alt+Return"});
    WindowGeometry back = wait_for_size(screen_width, screen_height);
    EXPECT_EQ(back.width, screen_width);
    EXPECT_EQ(back.height, screen_height);
    EXPECT_EQ(back.x, geometry.x);
    EXPECT_EQ(back.y, geometry.y);
    press({"Escape"});
    EXPECT_EQ(wait_for_exit(program, 60), 0);
    EXPECT_EQ(drain(program.err), "");
}

// Ctrl+F5 on the title screen: the picture goes into the user's Pictures folder under a dated name that
// the title bar names, the title screen stays (the key is the window's, not the program's), a second key
// at once after it makes no second picture, and the picture is what --screenshot writes at the close.
TEST_F(WineSession, CtrlF5SavesThePictureInThePicturesFolder) {
    REQUIRE_WINE();
    const std::string folder = temporary_folder(), end = folder + "/end.png";
    Child& program =
        start(windows_program("kestiran.exe"), {"--window", "--scale", "1", "--seed", "13", "--screenshot", "Z:" + end});
    std::string window = wait_for_named_window(session, "Kestiran");
    ASSERT_FALSE(window.empty()) << "no window titled Kestiran";
    const std::set<uint32_t> title_screen = {0, title_colour()};
    auto shows_title_screen = [&](const RgbPicture& picture) {
        return colours_in(picture, 0, 0, picture.width, picture.height) == title_screen;
    };
    ASSERT_TRUE(wait_for_picture(session, window, shows_title_screen)) << "the title screen never showed";

    run_in_session(session, {"xdotool", "key", "--window", window, "ctrl+F5", "ctrl+F5"});
    const std::regex note(R"(Kestiran: saved (kestiran-\d{8}-\d{6}(-\d+)?\.png) in (.+)\n)");
    std::smatch said;
    std::string name;
    double deadline = now_seconds() + 60;
    while (now_seconds() < deadline &&
           !std::regex_match(name = run_in_session(session, {"xdotool", "getwindowname", window}), said, note))
        sleep_seconds(0.1);
    ASSERT_FALSE(said.empty()) << "the title bar named no saved picture: " << name;
    ProcessResult unix_folder = run_with_wine({"winepath", "-u", said[3].str()});
    ASSERT_EQ(unix_folder.exit_status, 0) << said[3].str();
    std::string pictures = unix_folder.out.substr(0, unix_folder.out.find('\n'));
    while (pictures.size() > 1 && pictures.back() == '/') pictures.pop_back();
    const std::string saved = pictures + "/" + said[1].str();
    ASSERT_TRUE(exists(saved)) << saved;
    auto pictures_of_this_second = [&] {
        std::vector<std::string> found;
        const std::string stem = said[1].str().substr(0, std::string("kestiran-00000000-000000").size());
        for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
            std::string file = entry.path().filename().string();
            if (file.compare(0, stem.size(), stem) == 0) found.push_back(file);
        }
        return found;
    };
    std::vector<std::string> made = pictures_of_this_second();
    EXPECT_EQ(made.size(), 1u) << "the second key at once made a picture too";
    EXPECT_TRUE(wait_for_picture(session, window, shows_title_screen, 2)) << "Ctrl+F5 ended the title screen";

    ASSERT_TRUE(send_close_request(session, window));
    EXPECT_EQ(wait_for_exit(program, 60), 0);
    EXPECT_EQ(picture_problem(saved, end), "") << "the saved picture is not the one the window showed";
    for (const std::string& file : made) std::filesystem::remove(pictures + "/" + file);
}

// Closing the window, as a window manager asks it, is Escape.
TEST_F(WineSession, ClosingTheWindowEndsTheProgram) {
    REQUIRE_WINE();
    Child& program = start(windows_program("dorvak.exe"), {"--window", "--seed", "2"});
    std::string window = wait_for_named_window(session, "Dorvak");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(send_close_request(session, window));
    EXPECT_EQ(wait_for_exit(program, 60), 0);
}

// --- the console ------------------------------------------------------------------------------------

// A Windows program on a terminal of its own (wine's console is the terminal), in the run's X server when
// display is not empty.
struct TerminalChild {
    pid_t pid = -1;
    int terminal = -1;
};

TerminalChild start_on_terminal(const std::vector<std::string>& command, const std::string& display) {
    TerminalChild child;
    child.pid = forkpty(&child.terminal, nullptr, nullptr, nullptr);
    if (child.pid == 0) {
        if (display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", display.c_str(), 1);
        for (const std::string& setting : wine_environment) putenv(strdup(setting.c_str()));
        std::vector<char*> argv;
        for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

// The text of what a terminal was sent: wine's console draws each character between control sequences
// of its own, and a space as a move to the right.
std::string terminal_text(const std::string& sent) {
    std::string text;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] != '\x1b') {
            text += sent[i];
            continue;
        }
        if (i + 1 >= sent.size() || sent[i + 1] != '[') continue;
        size_t end = i + 2;
        while (end < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[end]))) ++end;
        if (end < sent.size() && sent[end] == 'C') {
            int count = std::atoi(sent.substr(i + 2, end - i - 2).c_str());
            text.append(size_t(count > 0 ? count : 1), ' ');
        }
        i = end;
    }
    return text;
}

// What the terminal shows until it holds the text (or the time is up), its control sequences and all.
std::string read_terminal_until(TerminalChild& child, const std::string& text, double timeout_seconds) {
    std::string seen;
    double deadline = now_seconds() + timeout_seconds;
    while (now_seconds() < deadline) {
        pollfd watched = {child.terminal, POLLIN, 0};
        if (poll(&watched, 1, 100) <= 0) continue;
        char buffer[512];
        ssize_t got = read(child.terminal, buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, size_t(got));
        std::string letters = terminal_text(seen);
        if (letters.find(text) != std::string::npos) return letters;
    }
    return terminal_text(seen);
}

// Its exit status within the time, reading what it writes meanwhile; -1 when it did not end.
int wait_on_terminal(TerminalChild& child, double timeout_seconds) {
    double deadline = now_seconds() + timeout_seconds;
    while (now_seconds() < deadline) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        pollfd watched = {child.terminal, POLLIN, 0};
        char buffer[512];
        if (poll(&watched, 1, 20) > 0 && read(child.terminal, buffer, sizeof buffer) < 0) sleep_seconds(0.02);
    }
    return -1;
}

void end_terminal_child(TerminalChild& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
    }
    if (child.terminal >= 0) close(child.terminal);
    child = TerminalChild{};
}

// Windows's status for a program ended from the console, 0xC000013A, as wine gives it to its Unix parent.
constexpr int ended_from_console = 0xC000013A & 0xFF;

// Ctrl+C on the console ends the program as a signal does on Linux: its window closed, Windows's status.
TEST_F(WineSession, ControlCOnTheConsoleEndsTheProgram) {
    REQUIRE_WINE();
    TerminalChild program = start_on_terminal(under_wine(windows_program("kestiran.exe"), {"--window"}), session.display);
    std::string window = wait_for_named_window(session, "Kestiran");
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(write(program.terminal, "\x03", 1), 1);
    EXPECT_EQ(wait_on_terminal(program, 60), ended_from_console);
    EXPECT_FALSE(window_exists(session, window));
    end_terminal_child(program);
}

// Ctrl+C in the middle of a recording ends the program as a signal does on Linux: the recording finished
// (a whole GIF, its trailer last), no screenshot written, no temporary left.
TEST_F(WineSession, ControlCOnTheConsoleFinishesTheRecording) {
    REQUIRE_WINE();
    std::string folder = temporary_folder();
    TerminalChild program = start_on_terminal(
        under_wine(windows_program("kestiran.exe"), {"--headless", "--seed", "1", "--frames", "100000000", "--record",
                                                     "Z:" + folder + "/r.gif", "--screenshot", "Z:" + folder + "/s.png"}),
        "");
    // The first run's line: frames are recorded by then, the recording's temporary open.
    std::string shown = read_terminal_until(program, "run 1 dot points=10 class=10 frames=18160 end=distance", 120);
    ASSERT_NE(shown.find("run 1 dot"), std::string::npos) << shown;
    EXPECT_EQ(leftovers(folder).size(), 1u);
    ASSERT_EQ(write(program.terminal, "\x03", 1), 1);
    EXPECT_EQ(wait_on_terminal(program, 60), ended_from_console);
    end_terminal_child(program);
    std::string gif = file_bytes(folder + "/r.gif");
    ASSERT_GT(gif.size(), 1000u);
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), ';');
    EXPECT_FALSE(exists(folder + "/s.png"));
    EXPECT_TRUE(leftovers(folder).empty());
}

// No window can be opened (no display here): the old two lines, then a wait for one key on the console;
// with no console to press a key on, no wait.
TEST_F(WineSession, NoWindowWaitsForOneKeyOnTheConsole) {
    REQUIRE_WINE();
    TerminalChild program = start_on_terminal(under_wine(windows_program("dorvak.exe"), {"--window"}), "");
    std::string shown = read_terminal_until(program, "Hit any key to return to system", 60);
    EXPECT_NE(shown.find("dorvak: cannot open a window"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Illegal function call"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Hit any key to return to system"), std::string::npos) << shown;
    ASSERT_EQ(write(program.terminal, "x", 1), 1);
    EXPECT_EQ(wait_on_terminal(program, 60), 255);
    end_terminal_child(program);

    ProcessResult no_console = run_windows(windows_program("dorvak.exe"), {"--window"});
    EXPECT_EQ(no_console.exit_status, 255);
    // The reason is wine's: the line names it after the program.
    EXPECT_EQ(no_console.err.rfind("dorvak: cannot open a window", 0), 0u) << no_console.err;
    const std::string old_lines = "\nIllegal function call\nHit any key to return to system\n";
    ASSERT_GT(no_console.err.size(), old_lines.size());
    EXPECT_EQ(no_console.err.substr(no_console.err.size() - old_lines.size()), old_lines);
    EXPECT_EQ(std::count(no_console.err.begin(), no_console.err.end(), '\n'), 3);
}

// --- the screen saver -------------------------------------------------------------------------------

// What ends /s: a key, a click, the mouse moved beyond the few pixels a knock gives.
struct SaverEnding {
    const char* name;
    std::vector<std::vector<std::string>> xdotool_commands;
};
void PrintTo(const SaverEnding& ending, std::ostream* out) { *out << ending.name; }

const SaverEnding saver_endings[] = {
    {"mouse", {{"mousemove", "--sync", "600", "450"}}},
    {"click", {{"click", "1"}}},
    {"key", {{"key", "x"}}},
};

class WineScreenSaver : public WineSession, public ::testing::WithParamInterface<SaverEnding> {};

TEST_P(WineScreenSaver, CoversTheScreenAndEnds) {
    REQUIRE_WINE();
    std::set<uint32_t> run_colours = first_run_colours(KESTIRAN_PATH, "--frames", "13");
    ASSERT_GT(run_colours.size(), 1u);
    run_colours.insert(0);
    run_in_session(session, {"xdotool", "mousemove", "--sync", "500", "400"});
    // Upper case, as Windows may pass it; the options after it are the program's.
    Child& program = start(windows_program("kestiran.scr"), {"/S", "--seed", "13"});
    std::string window = wait_for_named_window(session, "Kestiran");
    ASSERT_FALSE(window.empty());
    WindowGeometry geometry = window_geometry(session, window);
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.y, 0);
    EXPECT_EQ(geometry.width, 1024);
    EXPECT_EQ(geometry.height, 768);
    // No title screen: the first run at once, in its colours.
    EXPECT_TRUE(wait_for_picture(session, window, [&](const RgbPicture& picture) {
        return colours_in(picture, 0, 0, picture.width, picture.height) == run_colours;
    }));
    for (const std::vector<std::string>& command : GetParam().xdotool_commands) {
        std::vector<std::string> full = {"xdotool"};
        full.insert(full.end(), command.begin(), command.end());
        run_in_session(session, full);
    }
    EXPECT_EQ(wait_for_exit(program, 60), 0);
    EXPECT_EQ(drain(program.err), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, WineScreenSaver, ::testing::ValuesIn(saver_endings),
                         [](const ::testing::TestParamInfo<SaverEnding>& info) { return std::string(info.param.name); });

// Reads one line from a child's output, waiting up to the timeout; empty when none came.
std::string read_line(int fd, std::string& pending, double timeout_seconds) {
    double deadline = now_seconds() + timeout_seconds;
    for (;;) {
        size_t end = pending.find('\n');
        if (end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        double left = deadline - now_seconds();
        if (left <= 0) return "";
        pollfd watched = {fd, POLLIN, 0};
        if (poll(&watched, 1, int(left * 1000) + 1) <= 0) continue;
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return "";
        pending.append(buffer, size_t(got));
    }
}

// The preview: a child window of the given one, covering its client area, ended when that window goes.
// Wine shows no GDI drawing of a child window whose parent is another process's, so the picture inside
// it is not looked at here.
TEST_F(WineSession, PreviewLivesInItsParentAndEndsWithIt) {
    REQUIRE_WINE();
    std::string folder = temporary_folder();
    Child& parent = start(parent_window_program, {"Z:" + folder + "/destroy"});
    std::string pending;
    std::istringstream first(read_line(parent.out, pending, 60));
    unsigned long long handle = 0;
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(first >> handle >> x >> y >> width >> height) << first.str();
    Child& preview = start(windows_program("dorvak.scr"), {"/p", std::to_string(handle), "--seed", "2"});
    EXPECT_EQ(read_line(parent.out, pending, 60),
              "child 0 0 0 " + std::to_string(width) + " " + std::to_string(height));
    std::ofstream(folder + "/destroy").put('\n');
    EXPECT_EQ(wait_for_exit(parent, 60), 0);
    EXPECT_EQ(wait_for_exit(preview, 60), 0);
    EXPECT_EQ(drain(preview.err), "");
}

// The settings dialog (/c): the speed typed there is saved for the user, and the next /s runs at it. A
// value saved by hand that the option does not take is dropped with a line: the screen saver still runs.
TEST_F(WineSession, SettingsDialogSavesTheSpeedTheScreenSaverUses) {
    REQUIRE_WINE();
    // dorvak's own key: the other tests' screen savers (kestiran's) keep the default speed.
    const std::string key = "HKCU\\Software\\Velorium\\dorvak";
    ASSERT_EQ(run_with_wine({"wine", "reg", "add", key, "/v", "Speed", "/d", "fast", "/f"}).exit_status, 0);
    Child& refused = start(windows_program("dorvak.scr"), {"/s", "--seed", "2", "--steps", "1"});
    EXPECT_EQ(wait_for_exit(refused, 120), 0);
    EXPECT_EQ(drain(refused.err), "dorvak: the saved speed 'fast' is not one --speed takes; the default instead\n");

    Child& dialog = start(windows_program("dorvak.scr"), {"/c"});
    std::string window = wait_for_named_window(session, "Dorvak settings");
    ASSERT_FALSE(window.empty()) << "no settings dialog";
    // The speed field has the focus, its text selected: typing replaces it.
    run_in_session(session, {"xdotool", "windowfocus", "--sync", window});
    run_in_session(session, {"xdotool", "type", "--delay", "30", "max"});
    run_in_session(session, {"xdotool", "key", "Return"});
    EXPECT_EQ(wait_for_exit(dialog, 60), 0);
    ProcessResult saved = run_with_wine({"wine", "reg", "query", key});
    EXPECT_NE(saved.out.find("Speed    REG_SZ    max"), std::string::npos) << saved.out;
    EXPECT_NE(saved.out.find("Scale    REG_SZ    whole"), std::string::npos) << saved.out;
    // Twenty million growth steps take half an hour at the period pace, and seconds as fast as the
    // machine goes: a screen saver that ends of its own accord here ran at the saved speed.
    Child& saver = start(windows_program("dorvak.scr"), {"/s", "--seed", "2", "--steps", "20000000"});
    EXPECT_EQ(wait_for_exit(saver, 240), 0);
    EXPECT_EQ(drain(saver.err), "");
}

}  // namespace
