// test_screensaver.cpp -- both programs as XScreenSaver's display modes, in a private X server: the
// picture in the window they are given (--window-id, or XSCREENSAVER_WINDOW with --root) or on the root
// window, rescaled when that window changes size, no keys taken, and a quiet end on SIGTERM or when the
// window goes. Last, XScreenSaver itself running kestiran, where it is installed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "palette.h"
#include "screen.h"
#include "support.h"
#include "x_session.h"

#ifndef MAKE_WINDOW_PATH
#error "MAKE_WINDOW_PATH comes from tests/screensaver_test.cmake, which tests/CMakeLists.txt must include"
#endif

namespace {

struct Program {
    const char* path;
    const char* limit_option;
    const char* name;
    const char* seed;   // its first run lasts far longer than a test at the period pace
};
// kestiran's first run of seed 13 has 13 points, dorvak's of seed 2 all 15 squares.
const Program programs[] = {{KESTIRAN_PATH, "--frames", "kestiran", "13"}, {DORVAK_PATH, "--steps", "dorvak", "2"}};
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ScreenSaver : public ::testing::TestWithParam<Program> {};

constexpr uint32_t black = 0;   // the border register after the mode switch, and the cleared picture

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

uint32_t rgb(const unsigned char* pixel) { return uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2]; }

uint32_t rgb(const ColourRegister& reg) { return uint32_t(reg.red) << 16 | uint32_t(reg.green) << 8 | reg.blue; }

std::string hex(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", colour);
    return text;
}

// The colours of the first run's first frame, from the headless program with the same seed: every one
// of them stays on the screen through the run, and the run draws in no other.
std::set<uint32_t> first_run_colours(const Program& program) {
    std::string path = temporary_folder() + "/first.png";
    ProcessResult result = run_process(
        {program.path, "--headless", "--seed", program.seed, program.limit_option, "1", "--screenshot", path}, 30);
    std::set<uint32_t> colours;
    PngPicture picture;
    if (result.exit_status != 0 || !read_png(path, picture)) return colours;
    for (uint8_t index : picture.indices)
        if (index < picture.palette_rgb.size()) colours.insert(rgb(picture.palette_rgb[index]));
    return colours;
}

uint32_t title_colour() {
    const ColourRegister& reg = mode_switch_registers[text_attribute];
    return uint32_t(expand_component(reg.red)) << 16 | uint32_t(expand_component(reg.green)) << 8 |
           expand_component(reg.blue);
}

struct Placement {
    int width, height;   // of the whole window
    int x, y, scale;     // where the 640 x 480 picture lands in it
};

// What is wrong with a grab that should show the first run placed so; empty when nothing is.
std::string picture_problem(const RgbPicture& grab, const Placement& place, const std::set<uint32_t>& run_colours) {
    if (grab.width != place.width || grab.height != place.height)
        return "grab is " + std::to_string(grab.width) + "x" + std::to_string(grab.height);
    std::set<uint32_t> seen;
    int right = place.x + 640 * place.scale, bottom = place.y + 480 * place.scale;
    for (int y = 0; y < grab.height; ++y) {
        for (int x = 0; x < grab.width; ++x) {
            uint32_t colour = rgb(grab.at(x, y));
            auto at = [&] { return " at " + std::to_string(x) + "," + std::to_string(y); };
            if (x < place.x || x >= right || y < place.y || y >= bottom) {
                if (colour != black) return "border " + hex(colour) + at();
                continue;
            }
            if (!run_colours.count(colour)) return "colour " + hex(colour) + " of no first-run register" + at();
            // Each picture pixel is a whole block of scale x scale.
            int block_x = place.x + (x - place.x) / place.scale * place.scale;
            int block_y = place.y + (y - place.y) / place.scale * place.scale;
            if (colour != rgb(grab.at(block_x, block_y))) return "block not of one colour" + at();
            seen.insert(colour);
        }
    }
    for (uint32_t colour : run_colours)
        if (!seen.count(colour)) return "first-run colour " + hex(colour) + " not shown";
    return "";
}

// Grabs until the window shows the first run so, for up to timeout_seconds; the last problem otherwise.
std::string wait_for_picture(const XSession& session, const std::string& window, const Placement& place,
                             const std::set<uint32_t>& run_colours, RgbPicture& grab, double timeout_seconds = 6) {
    double deadline = now_seconds() + timeout_seconds;
    std::string problem;
    do {
        if (!grab_window(session, window, grab)) problem = "no grab";
        else if ((problem = picture_problem(grab, place, run_colours)).empty()) return "";
        sleep_seconds(0.1);
    } while (now_seconds() < deadline);
    return problem;
}

// Of the pixels drawn in the first grab, the share that the second, larger, shows in the same colour.
double share_kept(const RgbPicture& small, const Placement& small_place, const RgbPicture& large,
                  const Placement& large_place) {
    long drawn = 0, kept = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            uint32_t colour = rgb(small.at(small_place.x + x * small_place.scale, small_place.y + y * small_place.scale));
            if (colour == black) continue;
            ++drawn;
            kept += colour == rgb(large.at(large_place.x + x * large_place.scale, large_place.y + y * large_place.scale));
        }
    }
    return drawn ? double(kept) / drawn : 0;
}

// A window of tests/make_window.cpp: mapped, of a colour no picture has.
struct ForeignWindow {
    Child child;
    std::string id;
};

bool make_window(const XSession& session, int width, int height, ForeignWindow& made, bool input_only = false) {
    std::vector<std::string> command = {MAKE_WINDOW_PATH, std::to_string(width), std::to_string(height)};
    if (input_only) command.push_back("input-only");
    made.child = start_in_session(session, command);
    pollfd reading = {made.child.out, POLLIN, 0};
    double deadline = now_seconds() + 10;
    char c;
    while (now_seconds() < deadline && poll(&reading, 1, 100) >= 0) {
        if (!(reading.revents & (POLLIN | POLLHUP))) continue;
        if (read(made.child.out, &c, 1) != 1) break;
        if (c == '\n') return made.id.rfind("0x", 0) == 0;
        made.id += c;
    }
    return false;
}

std::string window_info(const XSession& session, const std::string& window) {
    return run_in_session(session, {"xwininfo", "-id", window});
}

// SIGTERM, and how long until the program had ended.
double terminate(Child& child, int& status) {
    double start = now_seconds();
    if (child.pid > 0) kill(child.pid, SIGTERM);   // never kill(-1): as root that is every process
    status = wait_for_exit(child, 5);
    return now_seconds() - start;
}

void expect_quiet_end_by_sigterm(Child& program, const char* name, const std::string& how) {
    int status = -1;
    double seconds = terminate(program, status);
    EXPECT_TRUE(status == 128 + SIGTERM || status == 0) << how << ": status " << status;
    EXPECT_LT(seconds, 1.0) << how;
    std::printf("%s %s: ended %.1f ms after SIGTERM\n", name, how.c_str(), seconds * 1000);
    EXPECT_EQ(drain(program.out), "") << how;
    EXPECT_EQ(drain(program.err), "") << how;
}

TEST_P(ScreenSaver, DrawsIntoTheWindowItIsGivenFollowsItsSizeAndLeavesIt) {
    const Program& program = GetParam();
    std::set<uint32_t> run_colours = first_run_colours(program);
    ASSERT_GE(run_colours.size(), 7u);
    ASSERT_TRUE(run_colours.count(black));
    ASSERT_FALSE(run_colours.count(title_colour())) << "the title would not be told from the run";
    XSession session;
    ASSERT_TRUE(start_x_session(session));
    // The settings dialog starts its preview as "--root --window-id ID": the window named wins.
    enum Way { window_id, environment_and_root, root_and_window_id };
    for (Way way : {window_id, environment_and_root, root_and_window_id}) {
        bool through_environment = way == environment_and_root;
        std::string how = through_environment       ? "XSCREENSAVER_WINDOW and --root"
                          : way == root_and_window_id ? "--root --window-id, as the settings dialog"
                                                      : "--window-id";
        ForeignWindow foreign;
        if (!make_window(session, 640, 480, foreign)) {
            ADD_FAILURE() << "no window from make_window: " << foreign.id;
            kill_child(foreign.child);
            break;
        }
        std::vector<std::string> command = {program.path, "--seed", program.seed};
        std::vector<std::string> environment;
        if (through_environment) {
            command.push_back("--root");
            environment.push_back("XSCREENSAVER_WINDOW=" + foreign.id);
        } else {
            if (way == root_and_window_id) command.push_back("--root");
            command.insert(command.end(), {"--window-id", foreign.id});
        }
        Child running = start_in_session(session, command, environment);

        // 640 x 480: the picture as it is, the whole window.
        const Placement small = {640, 480, 0, 0, 1};
        RgbPicture before, after;
        EXPECT_EQ(wait_for_picture(session, foreign.id, small, run_colours, before), "") << how;
        // 1400 x 1000: twice, centred in a black surround of 60 and 20 pixels.
        run_in_session(session, {"xdotool", "windowsize", foreign.id, "1400", "1000"});
        const Placement large = {1400, 1000, 60, 20, 2};
        EXPECT_EQ(wait_for_picture(session, foreign.id, large, run_colours, after), "") << how;
        if (before.width == 640 && after.width == 1400) {
            double kept = share_kept(before, small, after, large);
            std::printf("%s %s: %.4f of the drawn pixels kept through the rescale\n", program.name, how.c_str(), kept);
            EXPECT_GT(kept, 0.9) << how << ": the same picture, rescaled";
        }

        expect_quiet_end_by_sigterm(running, program.name, how);
        std::string info = window_info(session, foreign.id);
        EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << how << ": the window stays\n" << info;
        EXPECT_NE(info.find("Width: 1400"), std::string::npos) << info;
        kill_child(running);
        kill_child(foreign.child);
    }
    stop_x_session(session);
}

TEST_P(ScreenSaver, RootWithoutXScreenSaverWindowDrawsOnTheRootTakesNoKeysAndFollowsTheScreen) {
    const Program& program = GetParam();
    std::set<uint32_t> run_colours = first_run_colours(program);
    ASSERT_GE(run_colours.size(), 7u);
    XSession session;
    ASSERT_TRUE(start_x_session(session, 1600, 1200));
    // Empty counts as unset.
    Child running = start_in_session(session, {program.path, "--root", "--seed", program.seed}, {"XSCREENSAVER_WINDOW="});
    RgbPicture grab;
    EXPECT_EQ(wait_for_picture(session, "root", {1600, 1200, 160, 120, 2}, run_colours, grab), "");

    // Escape would end it, any other key start the next run in new colours.
    type_keys_to_focus(session, {"Escape", "space", "a", "Return"});
    EXPECT_EQ(wait_for_exit(running, 0.5), -1) << "ended by a key";
    EXPECT_EQ(wait_for_picture(session, "root", {1600, 1200, 160, 120, 2}, run_colours, grab, 0), "")
        << "a key started another run";

    // The screen made smaller, as a new monitor layout would: 1280 x 1024 holds it twice, 32 pixels down.
    run_in_session(session, {"xrandr", "--fb", "1280x1024"});
    EXPECT_EQ(wait_for_picture(session, "root", {1280, 1024, 0, 32, 2}, run_colours, grab), "");

    expect_quiet_end_by_sigterm(running, program.name, "--root");
    kill_child(running);
    stop_x_session(session);
}

// A window id that names nothing to draw on is a bad value: one line naming the window and why, status 2,
// no X error.
TEST_P(ScreenSaver, AWindowThatCannotBeDrawnOnIsOneLineNamingItAndStatusTwo) {
    const Program& program = GetParam();
    XSession session;
    ASSERT_TRUE(start_x_session(session, 320, 240));
    // The id of a window that was there and is not any more.
    ForeignWindow gone, input_only;
    EXPECT_TRUE(make_window(session, 100, 100, input_only, true));   // first: the server reuses a gone id
    EXPECT_TRUE(make_window(session, 100, 100, gone));
    kill_child(gone.child);
    EXPECT_FALSE(window_exists(session, gone.id));
    const std::string name = std::string(program.name) + ": ";
    const struct {
        std::vector<std::string> arguments;
        std::string environment;
        std::string message;
    } cases[] = {
        {{"--window-id", gone.id}, "XSCREENSAVER_WINDOW=", "--window-id " + gone.id + ": there is no such window"},
        {{"--root"}, "XSCREENSAVER_WINDOW=" + gone.id, "XSCREENSAVER_WINDOW='" + gone.id + "': there is no such window"},
        {{"--root"}, "XSCREENSAVER_WINDOW=junk\x1b[2J", "XSCREENSAVER_WINDOW is 'junk\\x1b[2J', which is no X window id"},
        {{"--window-id", input_only.id}, "XSCREENSAVER_WINDOW=",
         "--window-id " + input_only.id + ": an input-only window, which cannot be drawn on"},
    };
    for (const auto& one : cases) {
        std::vector<std::string> command = {program.path};
        command.insert(command.end(), one.arguments.begin(), one.arguments.end());
        ProcessResult result = run_process(command, 20, {"DISPLAY=" + session.display, one.environment});
        std::string what = one.arguments[0] + " " + one.environment;
        EXPECT_FALSE(result.timed_out) << what;
        EXPECT_EQ(result.exit_status, 2) << what;
        EXPECT_EQ(result.err, name + one.message + "\n") << what;
        EXPECT_EQ(result.out, "") << what;
    }
    kill_child(input_only.child);
    stop_x_session(session);
}

TEST_P(ScreenSaver, EndsQuietlyWhenItsWindowIsDestroyed) {
    const Program& program = GetParam();
    XSession session;
    ASSERT_TRUE(start_x_session(session, 800, 600));
    ForeignWindow foreign;
    EXPECT_TRUE(make_window(session, 640, 480, foreign));
    Child running = start_in_session(session, {program.path, "--window-id", foreign.id, "--seed", program.seed});
    RgbPicture grab;
    // Its window goes once the program draws in it.
    EXPECT_EQ(wait_for_picture(session, foreign.id, {640, 480, 0, 0, 1}, first_run_colours(program), grab, 20), "");
    if (wait_for_exit(running, 0) == -1) {
        // The server destroys the windows of a client that is gone.
        kill_child(foreign.child);
        double start = now_seconds();
        int status = wait_for_exit(running, 5);
        EXPECT_EQ(status, 0);
        EXPECT_LT(now_seconds() - start, 1.0);
        EXPECT_EQ(drain(running.out), "");
        EXPECT_EQ(drain(running.err), "");
    } else {
        ADD_FAILURE() << "ended before its window went: " << drain(running.err);
    }
    kill_child(running);
    kill_child(foreign.child);
    stop_x_session(session);
}

// Run colours, other than black, that a grab shows.
int run_colours_shown(const RgbPicture& grab, const std::set<uint32_t>& run_colours) {
    std::set<uint32_t> shown;
    for (int y = 0; y < grab.height; ++y)
        for (int x = 0; x < grab.width; ++x) {
            uint32_t colour = rgb(grab.at(x, y));
            if (colour != black && run_colours.count(colour)) shown.insert(colour);
        }
    return static_cast<int>(shown.size());
}

// The X server's own screen saver, after a second without input, stands in for XScreenSaver's timer: as
// a screen saver the program lets it come, full screen it holds it off, as SDL does by default.
TEST_P(ScreenSaver, LetsTheScreenSaverComeButHoldsItOffFullScreen) {
    const Program& program = GetParam();
    std::set<uint32_t> run_colours = first_run_colours(program);
    ASSERT_GE(run_colours.size(), 7u);
    XSession session;
    ASSERT_TRUE(start_x_session(session, 1280, 960));
    Child saver = start_in_session(session, {program.path, "--root", "--seed", program.seed}, {"XSCREENSAVER_WINDOW="});
    RgbPicture grab;
    EXPECT_EQ(wait_for_picture(session, "root", {1280, 960, 0, 0, 2}, run_colours, grab), "");
    // noblank: the server covers the screen with its own pattern, which a grab sees.
    run_in_session(session, {"xset", "s", "noblank"});
    run_in_session(session, {"xset", "s", "1", "1"});
    // A second after the last input it comes; a slow server may take longer, never for ever.
    double deadline = now_seconds() + 20;
    do {
        sleep_seconds(0.2);
        EXPECT_TRUE(grab_window(session, "root", grab));
    } while (run_colours_shown(grab, run_colours) != 0 && now_seconds() < deadline);
    EXPECT_EQ(run_colours_shown(grab, run_colours), 0) << "the screen saver did not come";
    expect_quiet_end_by_sigterm(saver, program.name, "--root");
    kill_child(saver);

    Child full_screen = start_in_session(session, {program.path, "--seed", program.seed});
    std::string window = find_window(session, full_screen.pid);
    ASSERT_FALSE(window.empty()) << "no full-screen window";
    EXPECT_TRUE(type_keys(session, window, {"space"}));   // past the title; the last input
    // Once the run shows, the server's timer has had its second without input when 2.5 s have passed
    // without the screen saver.
    deadline = now_seconds() + 20;
    do {
        sleep_seconds(0.1);
        EXPECT_TRUE(grab_window(session, "root", grab));
    } while (run_colours_shown(grab, run_colours) != int(run_colours.size()) - 1 && now_seconds() < deadline);
    ASSERT_EQ(run_colours_shown(grab, run_colours), int(run_colours.size()) - 1) << "the run never showed";
    sleep_seconds(2.5);
    EXPECT_TRUE(grab_window(session, "root", grab));
    EXPECT_EQ(run_colours_shown(grab, run_colours), int(run_colours.size()) - 1) << "the screen saver came";
    kill_child(full_screen);
    stop_x_session(session);
}

INSTANTIATE_TEST_SUITE_P(Programs, ScreenSaver, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// The process whose command line starts with this program path, or -1.
pid_t find_process(const std::string& program) {
    pid_t found = -1;
    DIR* processes = opendir("/proc");
    if (!processes) return found;
    while (dirent* entry = readdir(processes)) {
        std::ifstream file(std::string("/proc/") + entry->d_name + "/cmdline");
        std::string first;
        if (std::getline(file, first, '\0') && first == program) found = static_cast<pid_t>(std::atoi(entry->d_name));
    }
    closedir(processes);
    return found;
}

// The state letter and parent of a process from /proc/PID/stat; false when it is gone.
bool process_state(pid_t pid, char& state, pid_t& parent) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 1));
    return bool(fields >> state >> parent);
}

// Gone, or a zombie waiting for XScreenSaver to reap it.
bool process_ended(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return !process_state(pid, state, parent) || state == 'Z';
}

bool wait_for_end(pid_t pid, double seconds) {
    double start = now_seconds();
    while (!process_ended(pid) && now_seconds() - start < seconds) sleep_seconds(0.01);
    return process_ended(pid);
}

// XScreenSaver blanks with kestiran as its one display mode: the first run appears on the screen, and
// when it unblanks kestiran ends, having said nothing.
TEST(XScreenSaver, ShowsKestiranAndEndsIt) {
    if (!on_path("xscreensaver") || !on_path("xscreensaver-command"))
        SKIP_UNLESS_CI("XScreenSaver is not installed (Debian package xscreensaver)");
    const Program& kestiran = programs[0];
    std::set<uint32_t> run_colours = first_run_colours(kestiran);
    ASSERT_GE(run_colours.size(), 7u);

    // XScreenSaver launches no display mode as root: run it as nobody then, with the program copied
    // where nobody may run it.
    std::string folder = temporary_folder();
    std::vector<std::string> as_user;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody || !on_path("setpriv")) SKIP_UNLESS_CI("running as root, with no user nobody or no setpriv");
        ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        as_user = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                   "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
    }
    // The window program beside it, where the program looks for it (it is no install's).
    std::string program = folder + "/kestiran";
    ASSERT_EQ(run_process({"/bin/cp", kestiran.path, program}, 10).exit_status, 0);
    ASSERT_EQ(run_process({"/bin/cp", std::string(kestiran.path) + "-window", program + "-window"}, 10).exit_status, 0);
    // XScreenSaver runs the line as "exec LINE" in a shell: the redirection costs no process in between.
    std::ofstream(folder + "/.xscreensaver")
        << "mode: one\nselected: 0\ntimeout: 1:00:00\nlock: False\nsplash: False\nfade: False\nunfade: False\n"
        << "programs: \"Kestiran\" " << program << " --root --seed " << kestiran.seed << " 2>" << folder
        << "/hack.err \\n\\\n\n";
    auto command = [&](std::vector<std::string> arguments) {
        std::vector<std::string> full = as_user;
        full.insert(full.end(), {"env", "HOME=" + folder});
        full.insert(full.end(), arguments.begin(), arguments.end());
        return full;
    };

    XSession session;
    ASSERT_TRUE(start_x_session(session, 1600, 1200));
    Child daemon = start_in_session(session, command({"xscreensaver", "-no-splash", "-verbose"}));
    int status = -1;
    double deadline = now_seconds() + 10;
    do {
        sleep_seconds(0.2);
        run_in_session(session, command({"xscreensaver-command", "-activate"}), &status);
    } while (status != 0 && now_seconds() < deadline);
    RgbPicture grab;
    EXPECT_EQ(status, 0) << "xscreensaver did not answer";
    if (status == 0) {
        EXPECT_EQ(wait_for_picture(session, "root", {1600, 1200, 160, 120, 2}, run_colours, grab), "");
    }
    pid_t hack = find_process(program);
    if (hack <= 0) {
        std::string log = drain(daemon.err);
        kill_child(daemon);
        stop_x_session(session);
        FAIL() << "kestiran is not running; xscreensaver said:\n" << log;
    }

    // How soon is XScreenSaver's: loaded, it has taken seconds to pass the SIGTERM on. The other tests
    // time kestiran's part.
    char state = 0;
    pid_t gfx = 0;
    ASSERT_TRUE(process_state(hack, state, gfx));
    run_in_session(session, command({"xscreensaver-command", "-deactivate"}));
    bool ended = wait_for_end(hack, 15);
    if (!ended && !process_ended(gfx)) {
        // Under load xscreensaver-gfx has been seen to sit on the daemon's SIGTERM until the next one
        // (CI: unblanked at :31, acted only on exit at :46), so kestiran was never told. The exit passes
        // the signal on; kestiran must end then.
        std::printf("xscreensaver-gfx (pid %d) has not passed the SIGTERM on; asking XScreenSaver to exit\n",
                    int(gfx));
        run_in_session(session, command({"xscreensaver-command", "-exit"}));
        ended = wait_for_end(hack, 15);
    }
    EXPECT_TRUE(ended) << "kestiran still running after XScreenSaver unblanked";
    std::ifstream errors(folder + "/hack.err");
    std::string said((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(errors.is_open());
    EXPECT_EQ(said, "");

    run_in_session(session, command({"xscreensaver-command", "-exit"}));
    wait_for_exit(daemon, 5);
    std::string log = drain(daemon.err);
    kill_child(daemon);
    if (HasFailure()) std::printf("xscreensaver said:\n%s\n", log.c_str());
    stop_x_session(session);
}

}  // namespace
