// test_wayland.cpp -- both programs on Wayland alone: a weston compositor on its X11 backend inside a
// private Xvfb (so that it has a seat: keyboard and pointer), the programs started with no DISPLAY. The
// window opens, takes keys through the compositor and ends on Escape.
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

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

TEST_P(Wayland, AWindowOnWestonTakesKeysAndEndsOnEscape) {
    const Program& program = GetParam();
    if (!on_path("weston")) SKIP_UNLESS_CI("weston is not installed (Debian package weston)");
    XSession session;
    ASSERT_TRUE(start_x_session(session, 1400, 1000));
    std::string runtime = temporary_folder();
    chmod(runtime.c_str(), 0700);   // libwayland insists
    const std::string socket = "velorium-test";
    Child weston, running;
    // Whatever ends the test, a failed assertion too, nothing it started outlives it: weston stays up
    // when its X server goes.
    struct Cleanup {
        Child &weston, &running;
        XSession& session;
        ~Cleanup() {
            kill_child(running);
            if (weston.pid > 0) kill(weston.pid, SIGTERM);
            if (wait_for_exit(weston, 5) == -1) kill_child(weston);
            kill_child(weston);
            stop_x_session(session);
        }
    } cleanup{weston, running, session};
    weston = start_in_session(session, {"weston", "--backend=x11-backend.so", "--socket=" + socket, "--width=1300",
                                              "--height=1000", "--idle-time=0"},
                                    {"XDG_RUNTIME_DIR=" + runtime});
    // Its log names its X window ("x11 output 1300x1000, window id 2097157") and then its shell.
    std::string log, compositor;
    fcntl(weston.err, F_SETFL, fcntl(weston.err, F_GETFL) | O_NONBLOCK);
    for (int i = 0; i < 200 && log.find("weston-desktop-shell") == std::string::npos; ++i) {
        sleep_seconds(0.05);
        char buffer[4096];
        ssize_t got;
        while ((got = read(weston.err, buffer, sizeof buffer)) > 0) log.append(buffer, size_t(got));
    }
    size_t id = log.find("window id ");
    if (id != std::string::npos) compositor = log.substr(id + 10, log.find('\n', id) - id - 10);
    ASSERT_FALSE(compositor.empty() || access((runtime + "/" + socket).c_str(), F_OK) != 0)
        << "weston did not start: " << log;
    sleep_seconds(1);   // its shell and panel

    // "DISPLAY" alone takes the variable away: Wayland is all there is. Under the sanitizers, the graphics
    // libraries SDL loads for Wayland and unloads again leak, under names gone by the time they are
    // reported: no suppression can name them, so leaks are not looked for here.
    running = start_in_session(session, {program.path, "--window", "--seed", "13"},
                                     {"DISPLAY", "XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket,
                                      "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    sleep_seconds(2);
    int early = wait_for_exit(running, 0);
    ASSERT_EQ(early, -1) << "ended at once, status " << early << ": " << drain(running.err);
    // The compositor's window has the X keyboard; weston gives it to the window it shows, which a click
    // makes sure of.
    run_in_session(session, {"xdotool", "windowfocus", compositor});
    run_in_session(session, {"xdotool", "mousemove", "600", "500", "click", "1"});
    type_keys(session, {"space"});   // the title's key: the first run starts
    sleep_seconds(0.5);
    EXPECT_EQ(wait_for_exit(running, 0), -1) << "a key other than Escape does not end it";
    type_keys(session, {"Escape"});
    int status = wait_for_exit(running, 10);
    std::string said = drain(running.err);
    EXPECT_EQ(status, 0) << "Escape through the compositor ends it: " << said;
    EXPECT_EQ(said.find("Illegal function call"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Programs, Wayland, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
