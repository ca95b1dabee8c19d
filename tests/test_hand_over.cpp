// test_hand_over.cpp -- the light programs and their window programs: what a run that needs no window
// loads (neither SDL nor Xlib), how a run that needs one becomes the window program in the same process,
// where the window program is looked for, and an ending signal held back over the exec.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support.h"
#include "x_session.h"

namespace {

using Program = TestedProgram;

std::string window_program_of(const Program& program) { return std::string(program.path) + "-window"; }

bool names_a_window_library(const std::string& text) {
    return text.find("libSDL2") != std::string::npos || text.find("libX11") != std::string::npos;
}

// Waits for the child to end, up to the deadline: its status (128 + signal), or -1 (then it is killed).
int wait_ended(pid_t child, double timeout_seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

class HandOver : public ::testing::TestWithParam<Program> {};

// The loader's own account of what it maps: a headless run, --help, --version and a refused option
// load no window library. The same account of the window program names them, so the check can see them.
TEST_P(HandOver, RunsWithoutAWindowLoadNoWindowLibrary) {
    const Program& program = GetParam();
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"--headless", "--seed", "1", program.limit_option, "1"}, 0},
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"--speed", "fast"}, 2},
        {{"--headless", "--window"}, 2},
    };
    for (const auto& one : cases) {
        std::vector<std::string> command = {program.path};
        command.insert(command.end(), one.arguments.begin(), one.arguments.end());
        SCOPED_TRACE(one.arguments.front());
        ProcessResult result = run_process(command, 30, {"LD_DEBUG=libs"});
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, one.status) << result.err;
        ASSERT_NE(result.err.find("libc.so.6"), std::string::npos) << "the loader's account is there:\n" << result.err;
        EXPECT_FALSE(names_a_window_library(result.err)) << result.err;
    }
    ProcessResult window_program = run_process({window_program_of(program), "--version"}, 30, {"LD_DEBUG=libs"});
    EXPECT_EQ(window_program.exit_status, 0) << window_program.err;
    EXPECT_NE(window_program.err.find("libSDL2"), std::string::npos) << window_program.err;
    EXPECT_NE(window_program.err.find("libX11"), std::string::npos) << window_program.err;
}

// What a running headless program has mapped, read while it is held at the open of its recording's FIFO
// and then writing into it: every library it ever loaded, dlopen's too, and none of them a window's.
TEST_P(HandOver, AHeadlessRunHasNoWindowLibraryMapped) {
    const Program& program = GetParam();
    std::string fifo = temporary_folder() + "/recording.gif";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t child = spawn_process({program.path, "--headless", "--seed", "1", "--record", fifo}, {}, nullptr, nullptr);
    ASSERT_GT(child, 0);
    // The first bytes of the recording: the program runs, past its start-up.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    pollfd readable = {reader, POLLIN, 0};
    bool writing = poll(&readable, 1, 30000) == 1 && (readable.revents & POLLIN);
    std::string maps = file_bytes("/proc/" + std::to_string(child) + "/maps");
    std::string exe(4096, '\0');
    ssize_t length = readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe.data(), exe.size());
    // Ended, it finishes the recording first: read to its end.
    kill(child, SIGTERM);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    while (writing && read(reader, buffer, sizeof buffer) > 0) {
    }
    close(reader);
    EXPECT_EQ(wait_ended(child, 30), 128 + SIGTERM);
    ASSERT_TRUE(writing) << "the program never wrote its recording";
    ASSERT_GT(length, 0);
    exe.resize(size_t(length));
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), program.name) << exe;
    ASSERT_NE(maps.find("libc.so.6"), std::string::npos) << maps;
    EXPECT_FALSE(names_a_window_library(maps)) << maps;
}

// A window run started as the light program is the window program from then on: the same process (its
// window is that process's), its file the window program, its arguments the ones it was given.
TEST_P(HandOver, AWindowRunIsTheWindowProgramInTheSameProcess) {
    const Program& program = GetParam();
    XSession session;
    if (!start_x_session(session)) SKIP_UNLESS_CI("Xvfb cannot be started");
    const std::vector<std::string> arguments = {program.path, "--window", "--seed", "5", "--speed=2", "--scale", "1"};
    Child child = start_in_session(session, arguments);
    ASSERT_GT(child.pid, 0);
    std::string window = find_window(session, child.pid, 20);
    std::string proc = "/proc/" + std::to_string(child.pid);
    std::string exe(4096, '\0');
    ssize_t length = readlink((proc + "/exe").c_str(), exe.data(), exe.size());
    std::string command_line = file_bytes(proc + "/cmdline");
    kill(child.pid, SIGTERM);
    int status = wait_for_exit(child, 30);
    std::string err = drain(child.err);
    stop_x_session(session);
    EXPECT_FALSE(window.empty()) << "no window of process " << child.pid << ": " << err;
    ASSERT_GT(length, 0);
    exe.resize(size_t(length));
    EXPECT_EQ(exe, window_program_of(program));
    std::string given;
    for (const std::string& argument : arguments) given += argument + '\0';
    EXPECT_EQ(command_line, given);
    EXPECT_EQ(status, 128 + SIGTERM) << err;
}

// The window program is found from the light program's own file only: in the private folder (seen from
// bindir, or from the screen-saver folder where an install copied the program), else beside it; never
// on PATH. Found, it is the one that says there is no display; not found, the light program says so.
TEST_P(HandOver, FindsTheWindowProgramFromItsOwnFolderOnly) {
    const Program& program = GetParam();
    const std::string window_name = std::string(program.name) + "-window";
    const std::string found = std::string(program.name) + ": no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n";
    const struct {
        const char* label;
        std::string light;               // where the light program is, in the scratch folder
        std::vector<std::string> good;   // where window programs are
        std::vector<std::string> unrunnable;   // files of that name that cannot be run (mode 0644)
        bool on_path;                    // a good one in a folder on PATH only
        std::string first_line;          // what standard error starts with, {} for the folder
    } cases[] = {
        {"installed", "usr/bin", {"usr/libexec/velorium"}, {}, false, found},
        {"copied into the screen-saver folder", "usr/libexec/xscreensaver", {"usr/libexec/velorium"}, {}, false, found},
        {"the build tree", "build", {"build"}, {}, false, found},
        {"the private folder first", "usr/bin", {"usr/libexec/velorium"}, {"usr/bin"}, false, found},
        {"one that cannot be run", "usr/bin", {}, {"usr/bin"}, false,
         std::string(program.name) + ": cannot start the window program {}/usr/bin/" + window_name +
             ": Permission denied\n"},
        {"only on PATH", "usr/bin", {}, {}, true,
         std::string(program.name) + ": the window program " + window_name + " is not installed (looked in " +
             "{}/usr/libexec/velorium, {}/usr/velorium, {}/usr/bin)\n"},
    };
    std::string light_bytes = file_bytes(program.path);
    std::string window_bytes = file_bytes(window_program_of(program));
    ASSERT_FALSE(light_bytes.empty());
    ASSERT_FALSE(window_bytes.empty());
    for (const auto& one : cases) {
        SCOPED_TRACE(one.label);
        std::string root = temporary_folder();
        auto place = [&](const std::string& folder, const std::string& name, const std::string& bytes, unsigned mode) {
            std::string path = root;
            size_t start = 0;
            while (start < folder.size()) {
                size_t end = std::min(folder.find('/', start), folder.size());
                path += "/" + folder.substr(start, end - start);
                mkdir(path.c_str(), 0755);
                start = end + 1;
            }
            write_file(path + "/" + name, bytes, mode);
            return path + "/" + name;
        };
        std::string light = place(one.light, program.name, light_bytes, 0755);
        for (const std::string& folder : one.good) place(folder, window_name, window_bytes, 0755);
        for (const std::string& folder : one.unrunnable) place(folder, window_name, window_bytes, 0644);
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR"};
        if (one.on_path) {
            place("elsewhere", window_name, window_bytes, 0755);
            environment.push_back("PATH=" + root + "/elsewhere:" + std::string(getenv("PATH") ? getenv("PATH") : ""));
        }
        std::string first_line = one.first_line;
        for (size_t at; (at = first_line.find("{}")) != std::string::npos;) first_line.replace(at, 2, root);
        ProcessResult result = run_process({light, "--window"}, 30, environment, true);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 255);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), first_line) << result.err;
        EXPECT_NE(result.err.find("Illegal function call\n"), std::string::npos) << result.err;
    }
}

// A program started with an ending signal blocked and already pending (as the light program leaves one
// that came while it became the window program) receives it once its handlers are in place, and ends
// by it; blocked for good, the unlimited run would go on for ever.
TEST_P(HandOver, AnEndingSignalHeldBackAtTheStartEndsTheProgram) {
    const Program& program = GetParam();
    for (const std::string& copy : {std::string(program.path), window_program_of(program)}) {
        SCOPED_TRACE(copy);
        pid_t child = fork();
        if (child == 0) {
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
            raise(SIGTERM);   // pending, blocked, through the exec
            execl(copy.c_str(), copy.c_str(), "--headless", "--speed", "max", static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        EXPECT_EQ(wait_ended(child, 30), 128 + SIGTERM);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, HandOver, ::testing::ValuesIn(tested_programs),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
