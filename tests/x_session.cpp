// x_session.cpp -- Xvfb, xdotool and import driven from the end-to-end tests.
#include "x_session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "support.h"

// Only the types and constants of Xlib: the library itself is opened at run time (send_close_request),
// so the tests link no X11.
#include <X11/Xlib.h>

namespace {

// Seconds on the steady clock, so deadlines built from it survive a change of the system time.
// Only differences between two readings mean anything.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

// Starts Xvfb and blocks until it has reported its display number, which also shows that it is
// ready for clients. On failure it returns false and leaves the session as it was, with no server
// left to stop.
bool start_x_session(XSession& session, int width, int height, int depth,
                     const std::vector<std::string>& server_options) {
    int display_pipe[2];
    if (pipe(display_pipe) != 0) return false;
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // -displayfd: the server picks a free display number and writes it to us through the pipe it inherits.
    std::string fd = std::to_string(display_pipe[1]);
    // -noreset keeps the server's state when its last client disconnects, which happens often here
    // because each xdotool or xwininfo call is a short-lived client.
    std::vector<std::string> command = {"Xvfb", "-displayfd", fd, "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"};
    command.insert(command.end(), server_options.begin(), server_options.end());
    pid_t server = spawn_process(command, {}, nullptr, nullptr);
    // The parent must drop its copy of the write end, otherwise a server that dies early would
    // never produce end of file on the pipe.
    close(display_pipe[1]);
    if (server <= 0) {
        close(display_pipe[0]);
        return false;
    }
    std::string number;
    pollfd waiting = {display_pipe[0], POLLIN, 0};
    double deadline = now_seconds() + 15;
    char c;
    // poll wakes at least every 500 ms so that the 15 second deadline is checked even when the
    // server stays silent.
    while (now_seconds() < deadline && poll(&waiting, 1, 500) >= 0) {
        if (!(waiting.revents & (POLLIN | POLLHUP))) continue;
        // One byte per poll keeps read from blocking. The newline ends the number, and end of file
        // from a dead server ends the loop too: "99\n" gives "99", hence display ":99".
        if (read(display_pipe[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(display_pipe[0]);
    if (number.empty()) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        return false;
    }
    session.server = server;
    session.display = ":" + number;
    return true;
}

// Asks with SIGTERM, then uses SIGKILL after five seconds. Resetting the pid to -1 makes a second
// call do nothing.
void stop_x_session(XSession& session) {
    if (session.server <= 0) return;
    kill(session.server, SIGTERM);
    double deadline = now_seconds() + 5;
    while (waitpid(session.server, nullptr, WNOHANG) == 0) {
        if (now_seconds() > deadline) {
            kill(session.server, SIGKILL);
            waitpid(session.server, nullptr, 0);
            break;
        }
        sleep_seconds(0.02);
    }
    session.server = -1;
}

// The child's two output descriptors belong to the caller, who gives them up through drain or
// kill_child.
Child start_in_session(const XSession& session, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    Child child;
    std::vector<std::string> settings = {"DISPLAY=" + session.display};
    settings.insert(settings.end(), environment.begin(), environment.end());
    child.pid = spawn_process(arguments, {settings}, &child.out, &child.err);
    return child;
}

// Returns the exit code, or 128 plus the signal number, so a child ended by SIGKILL (9) gives 137.
// A timeout gives -1 and keeps the pid, so the caller can wait again or call kill_child.
int wait_for_exit(Child& child, double timeout_seconds) {
    if (child.pid <= 0) return -1;
    double deadline = now_seconds() + timeout_seconds;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) break;
        if (now_seconds() > deadline) return -1;
        sleep_seconds(0.005);
    }
    // The child is reaped and its pid may be reused, so kill_child must no longer signal it.
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void kill_child(Child& child) {
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
    if (child.out >= 0) close(child.out);
    if (child.err >= 0) close(child.err);
    child.out = child.err = -1;
}

// Takes what the pipe holds now without waiting for the writer, then closes it. Setting fd to -1
// keeps kill_child from closing the same number again.
std::string drain(int& fd) {
    std::string text;
    if (fd < 0) return text;
    char buffer[4096];
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    close(fd);
    fd = -1;
    return text;
}

// Runs the command to its end or its timeout and returns its standard output. status may be null;
// it receives -1 on a timeout.
std::string run_in_session(const XSession& session, const std::vector<std::string>& arguments, int* status,
                           double timeout_seconds) {
    ProcessResult result = run_process(arguments, timeout_seconds, {"DISPLAY=" + session.display});
    if (status) *status = result.timed_out ? -1 : result.exit_status;
    return result.out;
}

// Polls until the process has a visible window and returns the first id printed, or an empty
// string at the deadline. Output "4194307\n4194310\n" gives "4194307".
std::string find_window(const XSession& session, pid_t pid, double timeout_seconds) {
    double deadline = now_seconds() + timeout_seconds;
    while (now_seconds() < deadline) {
        std::string found = run_in_session(session, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        size_t end = found.find('\n');
        if (end != std::string::npos && end > 0) return found.substr(0, end);
        sleep_seconds(0.1);
    }
    return "";
}

bool window_exists(const XSession& session, const std::string& window) {
    int status = -1;
    run_in_session(session, {"xwininfo", "-id", window}, &status);
    return status == 0;
}

void type_keys_to_focus(const XSession& session, const std::vector<std::string>& keys) {
    std::vector<std::string> command = {"xdotool", "key", "--delay", "30"};
    command.insert(command.end(), keys.begin(), keys.end());
    run_in_session(session, command);
}

bool type_keys(const XSession& session, const std::string& window, const std::vector<std::string>& keys) {
    double deadline = now_seconds() + 10;
    // The X server refuses focus to a window that isn't viewable, so the mapping has to be
    // complete before windowfocus runs.
    while (!window_geometry(session, window).viewable) {
        if (now_seconds() > deadline) return false;
        sleep_seconds(0.02);
    }
    // Without a window manager nothing else gives a window the focus; with one, this is what a click does.
    // --sync returns once the server reports the focus on the window.
    int status = -1;
    run_in_session(session, {"xdotool", "windowfocus", "--sync", window}, &status, 10);
    if (status != 0) return false;
    type_keys_to_focus(session, keys);
    return true;
}

bool grab_window(const XSession& session, const std::string& window, RgbPicture& picture) {
    std::string path = temporary_folder() + "/grab.png";
    int status = -1;
    // The png24: prefix makes ImageMagick write plain RGB, with neither palette nor alpha channel.
    run_in_session(session, {"import", "-window", window, "-depth", "8", "png24:" + path}, &status);
    return status == 0 && read_rgb_png(path, picture);
}

// WM_DELETE_WINDOW, as a window manager sends it when someone closes the window.
bool send_close_request(const XSession& session, const std::string& window) {
    // Opened once per test process and kept loaded; a failed open is remembered as well, so later
    // calls return false at once.
    static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(x11, "XInternAtom"));
    auto send_event = reinterpret_cast<int (*)(Display*, Window, int, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto sync = reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XSync"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    if (!open_display || !intern_atom || !send_event || !sync || !close_display) return false;
    Display* display = open_display(session.display.c_str());
    if (!display) return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    // The id is parsed as decimal, the form in which xdotool prints it and find_window returns it.
    event.xclient.window = Window(std::stoul(window));
    event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(intern_atom(display, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    int sent = send_event(display, event.xclient.window, 0, NoEventMask, &event);
    // Waits until the server has processed the request before the connection goes away.
    sync(display, 0);
    close_display(display);
    return sent != 0;
}

// Parses xwininfo's text. If the window is gone no label matches, and the fields keep their
// initial values.
WindowGeometry window_geometry(const XSession& session, const std::string& window) {
    WindowGeometry g;
    std::istringstream lines(run_in_session(session, {"xwininfo", "-id", window}));
    std::string line;
    // Writes only when the current line holds the label: "  Width: 640" sets width to 640, as atoi
    // skips the blank after the colon.
    auto value = [&](const char* label, int& into) {
        size_t at = line.find(label);
        if (at != std::string::npos) into = std::atoi(line.c_str() + at + std::strlen(label));
    };
    while (std::getline(lines, line)) {
        value("Absolute upper-left X:", g.x);
        value("Absolute upper-left Y:", g.y);
        value("Width:", g.width);
        value("Height:", g.height);
        if (line.find("Map State: IsViewable") != std::string::npos) g.viewable = true;
    }
    return g;
}
