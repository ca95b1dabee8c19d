// test_wayland.cpp -- both programs on Wayland alone: a weston compositor on its X11 backend inside a
// private Xvfb (so that it has a seat: keyboard and pointer), its kiosk shell (no panel to click on: the
// one window gets the keyboard), the programs started with no DISPLAY. Keys reach the window through
// the compositor: the title's key lets a limited run reach its limit, and Escape ends a run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support.h"
#include "x_session.h"

namespace {

struct Program {
    const char* path;
    const char* name;
};
const Program programs[] = {{KESTIRAN_PATH, "kestiran"}, {DORVAK_PATH, "dorvak"}};
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class Wayland : public ::testing::TestWithParam<Program> {};

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// What a child has written to a pipe so far, kept reading (a client under WAYLAND_DEBUG writes every
// message it exchanges: a pipe nobody empties would stop it).
void read_more(int fd, std::string& into) {
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[8192];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, size_t(got));
}

// How many of the log's lines tell of the keyboard's `event` ("enter", "key").
int keyboard_events(const std::string& said, const std::string& event) {
    int found = 0;
    size_t start = 0;
    while (start < said.size()) {
        size_t end = said.find('\n', start);
        if (end == std::string::npos) break;   // a line still being written
        size_t keyboard = said.find("wl_keyboard@", start);
        if (keyboard < end && said.find("." + event + "(", keyboard) < end) ++found;
        start = end + 1;
    }
    return found;
}

// Waits until the child's standard error has told of n such keyboard events, reading it all the while:
// false when the child ended or the time ran out first.
bool wait_for_keyboard(Child& child, std::string& said, const std::string& event, int n, double timeout_seconds) {
    double deadline = now_seconds() + timeout_seconds;
    for (;;) {
        read_more(child.err, said);
        if (keyboard_events(said, event) >= n) return true;
        if (now_seconds() > deadline || wait_for_exit(child, 0) != -1) return false;
        sleep_seconds(0.02);
    }
}

// Waits for the child to end, reading its standard error meanwhile: its status, or -1 on time-out.
int wait_for_end(Child& child, std::string& said, double timeout_seconds) {
    double deadline = now_seconds() + timeout_seconds;
    for (;;) {
        read_more(child.err, said);
        int status = wait_for_exit(child, 0);
        if (status != -1 || now_seconds() > deadline) return status;
        sleep_seconds(0.02);
    }
}

// The lines of a WAYLAND_DEBUG log that a bug report wants, not its thousands of frame commits.
std::string summary(const std::string& said) {
    std::string lines;
    size_t start = 0;
    while (start < said.size()) {
        size_t end = said.find('\n', start);
        if (end == std::string::npos) end = said.size();
        std::string line = said.substr(start, end - start);
        if (line.find("wl_keyboard") != std::string::npos || line.find('[') != 0) lines += line + "\n";
        start = end + 1;
    }
    return lines;
}

struct Compositor {
    XSession session;
    Child weston;
    std::string runtime, socket = "velorium-test", window;
    ~Compositor() {
        if (weston.pid > 0) kill(weston.pid, SIGTERM);
        if (wait_for_exit(weston, 5) == -1) kill_child(weston);
        kill_child(weston);
        stop_x_session(session);
    }
};

// weston on the X server, ready when its kiosk shell offers windows to clients (xdg_wm_base, asked of
// it by weston-info); its X window named in its log.
::testing::AssertionResult start_compositor(Compositor& c) {
    if (!start_x_session(c.session, 1400, 1000)) return ::testing::AssertionFailure() << "no Xvfb";
    c.runtime = temporary_folder();
    chmod(c.runtime.c_str(), 0700);   // libwayland insists
    c.weston = start_in_session(c.session, {"weston", "--backend=x11-backend.so", "--shell=kiosk-shell.so",
                                            "--socket=" + c.socket, "--width=1300", "--height=1000",
                                            "--idle-time=0"},
                                {"XDG_RUNTIME_DIR=" + c.runtime});
    std::string log;
    double deadline = now_seconds() + 20;
    bool ready = false;
    while (!ready && now_seconds() < deadline && wait_for_exit(c.weston, 0) == -1) {
        read_more(c.weston.err, log);
        if (access((c.runtime + "/" + c.socket).c_str(), F_OK) == 0) {
            ProcessResult info = run_process({"weston-info"}, 10,
                                             {"XDG_RUNTIME_DIR=" + c.runtime, "WAYLAND_DISPLAY=" + c.socket});
            ready = info.exit_status == 0 && info.out.find("xdg_wm_base") != std::string::npos;
        }
        if (!ready) sleep_seconds(0.05);
    }
    read_more(c.weston.err, log);
    size_t id = log.find("window id ");
    if (id != std::string::npos) c.window = log.substr(id + 10, log.find('\n', id) - id - 10);
    if (!ready || c.window.empty()) return ::testing::AssertionFailure() << "weston did not start: " << log;
    // The X keyboard goes to the compositor's window; the kiosk shell gives it to the window it shows.
    run_in_session(c.session, {"xdotool", "windowfocus", "--sync", c.window});
    return ::testing::AssertionSuccess();
}

// "DISPLAY" alone takes the variable away: Wayland is all there is. WAYLAND_DEBUG has libwayland log
// every message, the keyboard's arrival at the window and each key among them. Under the sanitizers,
// the graphics libraries SDL loads for Wayland and unloads again leak, under names gone by the time they
// are reported: no suppression can name them, so leaks are not looked for here.
Child start_client(const Compositor& c, const Program& program, const std::vector<std::string>& options) {
    std::vector<std::string> command = {program.path};
    command.insert(command.end(), options.begin(), options.end());
    return start_in_session(c.session, command,
                            {"DISPLAY", "XDG_RUNTIME_DIR=" + c.runtime, "WAYLAND_DISPLAY=" + c.socket,
                             "WAYLAND_DEBUG=client", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
}

TEST_P(Wayland, TheTitlesKeyStartsALimitedRunAndEscapeEndsAnother) {
    const Program& program = GetParam();
    if (!on_path("weston")) SKIP_UNLESS_CI("weston is not installed (Debian package weston)");
    Compositor c;
    ASSERT_TRUE(start_compositor(c));
    const char* limit = program.name == std::string("kestiran") ? "--frames" : "--steps";

    // At the title the program waits for ever; only a key that arrives lets it run to its limit.
    std::string said;
    Child limited = start_client(c, program, {"--window", "--seed", "13", "--speed", "max", limit, "3000"});
    struct Cleanup {
        Child& child;
        ~Cleanup() { kill_child(child); }
    } end_limited{limited};
    ASSERT_TRUE(wait_for_keyboard(limited, said, "enter", 1, 20)) << "the window never had the keyboard:\n"
                                                                     << summary(said);
    type_keys(c.session, c.window, {"space"});
    int status = wait_for_end(limited, said, 30);
    EXPECT_EQ(status, 0) << "the title's key starts the run, which ends at its limit:\n" << summary(said);

    // Two keys other than Escape (the title's, then a new run's) leave it running; Escape then ends it.
    said.clear();
    Child running = start_client(c, program, {"--window", "--seed", "13"});
    Cleanup end_running{running};
    ASSERT_TRUE(wait_for_keyboard(running, said, "enter", 1, 20)) << "the window never had the keyboard:\n"
                                                                     << summary(said);
    type_keys(c.session, c.window, {"space", "a"});
    // Each key is a press and a release: four key events once both have arrived.
    ASSERT_TRUE(wait_for_keyboard(running, said, "key", 4, 10)) << "the keys never arrived:\n" << summary(said);
    EXPECT_EQ(wait_for_end(running, said, 0.5), -1) << "a key other than Escape does not end it:\n"
                                                       << summary(said);
    type_keys(c.session, c.window, {"Escape"});
    status = wait_for_end(running, said, 10);
    EXPECT_EQ(status, 0) << "Escape through the compositor ends it:\n" << summary(said);
    EXPECT_EQ(said.find("Illegal function call"), std::string::npos) << summary(said);
}

INSTANTIATE_TEST_SUITE_P(Programs, Wayland, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
