// test_files.cpp -- both programs' screenshots as processes: into a pipe, a FIFO or standard output, never
// littering when a signal comes during the write (headless and in a window), and --help and --version
// that could not be written.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>

#include "support.h"
#include "x_session.h"

namespace {

struct Program {
    const char* path;
    const char* limit_option;
    const char* name;
    const char* window_limit;   // a few tenths of a second at the period pace
};
const Program programs[] = {{KESTIRAN_PATH, "--frames", "kestiran", "300"}, {DORVAK_PATH, "--steps", "dorvak", "20000"}};
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class Files : public ::testing::TestWithParam<Program> {};

std::string picture_digest(const std::string& path) {
    PngPicture picture;
    return read_png(path, picture) ? digest_of(picture.indices) : "no picture";
}

// "-" puts the picture alone on standard output, the run line going to standard error; so does a path
// that is standard output. A FIFO gets it through its reader. All the same picture as a file's.
TEST_P(Files, ThePictureGoesIntoAPipeOrAFifoAsIntoAFile) {
    const Program& program = GetParam();
    std::string folder = temporary_folder();
    std::vector<std::string> run = {program.path, "--headless", "--seed", "2", program.limit_option, "500"};
    auto with = [&](const std::string& target) {
        std::vector<std::string> command = run;
        command.insert(command.end(), {"--screenshot", target});
        return command;
    };
    ProcessResult to_file = run_process(with(folder + "/file.png"), 30);
    ASSERT_EQ(to_file.exit_status, 0) << to_file.err;
    std::string expected = picture_digest(folder + "/file.png");
    ASSERT_NE(expected, "no picture");

    // A link of our own to /dev/stdout: should it be replaced, /dev/stdout stays the system's.
    ASSERT_EQ(symlink("/dev/stdout", (folder + "/standard-output").c_str()), 0);
    for (const std::string& target : {std::string("-"), folder + "/standard-output"}) {
        SCOPED_TRACE(target);
        ProcessResult piped = run_process(with(target), 30);
        EXPECT_EQ(piped.exit_status, 0) << piped.err;
        EXPECT_EQ(piped.err, to_file.out) << "the run line on standard error";
        std::ofstream(folder + "/piped.png", std::ios::binary) << piped.out;
        EXPECT_EQ(picture_digest(folder + "/piped.png"), expected);
    }

    std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = file_bytes(fifo); });
    ProcessResult into_fifo = run_process(with(fifo), 30);
    reader.join();
    EXPECT_EQ(into_fifo.exit_status, 0) << into_fifo.err;
    EXPECT_EQ(into_fifo.out, to_file.out);
    std::ofstream(folder + "/received.png", std::ios::binary) << received;
    EXPECT_EQ(picture_digest(folder + "/received.png"), expected);
    struct stat status;
    EXPECT_TRUE(lstat(fifo.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) << "still a FIFO";
    EXPECT_TRUE(leftovers(folder).empty());
}

// Waits for a file whose name starts with prefix to be made in the folder being watched.
bool wait_for_creation(int watch, const char* prefix, double timeout_seconds) {
    alignas(inotify_event) char buffer[4096];
    pollfd reading = {watch, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&reading, 1, 50) <= 0) continue;
        ssize_t got = read(watch, buffer, sizeof buffer);
        for (char* p = buffer; got > 0 && p < buffer + got;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if (event->len && std::strncmp(event->name, prefix, std::strlen(prefix)) == 0) return true;
            p += sizeof(inotify_event) + event->len;
        }
    }
    return false;
}

// The signal arrives while the picture's temporary is there, being written: the program ends by that
// signal, leaving the whole picture or none, and no temporary. The program is stopped the moment the
// temporary appears, and signalled only if it is still there; otherwise the write was too quick to catch
// and the attempt is made again.
void expect_signal_during_the_write_leaves_nothing(int signal_number, const std::function<pid_t(const std::string&)>& start) {
    for (int attempt = 1; attempt <= 30; ++attempt) {
        std::string folder = temporary_folder();
        std::string shot = folder + "/shot.png";
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
        pid_t child = start(shot);
        ASSERT_GT(child, 0);
        bool seen = wait_for_creation(watch, ".velorium-screenshot-", 60);
        close(watch);
        kill(child, SIGSTOP);
        int status = 0;
        waitpid(child, &status, WUNTRACED);
        bool caught = seen && WIFSTOPPED(status) && !leftovers(folder).empty();
        if (caught) kill(child, signal_number);
        kill(child, SIGCONT);
        if (WIFSTOPPED(status)) waitpid(child, &status, 0);
        if (!caught) continue;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << "ended by the signal, not " << (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                                                 : "signal " + std::to_string(WTERMSIG(status)));
        EXPECT_TRUE(leftovers(folder).empty()) << leftovers(folder)[0];
        if (access(shot.c_str(), F_OK) == 0) {
            EXPECT_NE(picture_digest(shot), "no picture") << "half a picture";
        }
        return;
    }
    ADD_FAILURE() << "in 30 attempts no write was caught with its temporary there";
}

TEST_P(Files, ASignalDuringTheHeadlessWriteLeavesNoTemporary) {
    const Program& program = GetParam();
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        expect_signal_during_the_write_leaves_nothing(signal_number, [&](const std::string& shot) {
            pid_t child = fork();
            if (child == 0) {
                rlimit no_core = {0, 0};
                setrlimit(RLIMIT_CORE, &no_core);   // SIGQUIT's default is a core dump
                int null_fd = open("/dev/null", O_RDWR);
                dup2(null_fd, STDIN_FILENO);
                dup2(null_fd, STDOUT_FILENO);
                execl(program.path, program.path, "--headless", "--seed", "1", program.limit_option, "10",
                      "--screenshot", shot.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            return child;
        });
    }
}

TEST_P(Files, ASignalDuringTheWriteInAWindowLeavesNoTemporary) {
    const Program& program = GetParam();
    XSession session;
    ASSERT_TRUE(start_x_session(session, 800, 600));
    for (int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        Child running;
        expect_signal_during_the_write_leaves_nothing(signal_number, [&](const std::string& shot) {
            kill_child(running);
            // Paced, so that the run ends well after the key that ends the title has been typed.
            running = start_in_session(session, {program.path, "--window", "--seed", "1", program.limit_option,
                                                 program.window_limit, "--screenshot", shot});
            // The title waits for a key.
            std::string window = find_window(session, running.pid);
            if (window.empty() || !type_keys(session, window, {"space"})) return pid_t(-1);
            pid_t pid = running.pid;
            running.pid = -1;   // reaped by the check
            return pid;
        });
        kill_child(running);
    }
    stop_x_session(session);
}

// --help and --version whose text is lost (a full disk, a closed output) fail as GNU programs do.
TEST_P(Files, HelpAndVersionThatCannotBeWrittenAreStatusOne) {
    const Program& program = GetParam();
    for (const char* option : {"--help", "--version"}) {
        for (bool closed : {false, true}) {
            SCOPED_TRACE(std::string(option) + (closed ? " into a closed output" : " into /dev/full"));
            int err[2];
            ASSERT_EQ(pipe(err), 0);
            pid_t child = fork();
            if (child == 0) {
                dup2(err[1], STDERR_FILENO);
                if (closed) close(STDOUT_FILENO);
                else dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
                execl(program.path, program.path, option, static_cast<char*>(nullptr));
                _exit(127);
            }
            close(err[1]);
            Child reading;
            reading.err = err[0];
            int status = 0;
            waitpid(child, &status, 0);
            std::string said = drain(reading.err);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
            EXPECT_EQ(said, std::string(program.name) + ": standard output: " +
                                (closed ? "Bad file descriptor" : "No space left on device") + "\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Files, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
