// test_adversity.cpp -- the programs under conditions made to hurt them, one table per kind: targets that
// are other names of one file, that a rename cannot replace, or that fill up; standard streams closed or
// a terminal; signals at each phase, where a wait might never return; the X connection lost under a
// recording. Each case names what it breaks and what must hold after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "x_session.h"

namespace {

// Starts the real program as a child under hostile files, streams, signals and displays, then
// checks its exit status, its messages and the files it left. A ChildSetup describes the
// surroundings, start applies them between fork and exec, the test disturbs the running child, and
// finish collects both pipes and the status. Where a case must strike during a recording, it first
// waits until the temporary file has grown. leftovers and gif_problem then tell whether a
// temporary remains and whether the recording is whole. Cases that need a window run in an X
// session of their own.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A GIF that a reader can take whole: the header, at least one image, the trailer last.
std::string gif_problem(const std::string& bytes) {
    if (bytes.compare(0, 6, "GIF89a") != 0) return "no GIF header";
    // A comma (0x2c) introduces an image and a semicolon (0x3b) is the trailer. The comma is
    // looked for anywhere in the bytes, not by walking the blocks. back() below is not reached
    // with an empty string, since that fails the header check.
    if (bytes.find(',') == std::string::npos) return "no image";
    if (bytes.back() != ';') return "no trailer: unfinished";
    return "";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How a child is started: who it runs as, its streams, its limits, its folder.
struct ChildSetup {
    bool as_nobody = false;        // as root, the child becomes nobody (root would pass every check)
    bool close_stdout = false, close_stderr = false;
    std::string stdout_file;       // standard output into this file, else a pipe
    rlim_t file_size_limit = 0;    // with SIGXFSZ ignored, a write past it fails with EFBIG
    bool unlimited_core = false;
    std::string folder;            // the child's working folder
    std::vector<std::string> environment;   // NAME=value added
};

// out and err are the reading ends of the child's pipes. finish closes them and sets pid to -1
// once the child is reaped, so a Started serves for one finish.
struct Started {
    pid_t pid = -1;
    int out = -1, err = -1;
};

// The child's steps run in an order that matters: streams first, then folder, limits and
// environment, and the change of user last, so that all before it is done with the test's own
// rights. The exit codes tell where it failed: 126 the folder, 125 the change of user, 127 the
// exec. pid is -1 when a pipe or the fork failed.
Started start(const std::vector<std::string>& arguments, const ChildSetup& setup) {
    Started started;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return started;
    started.pid = fork();
    if (started.pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // With output in a file, nothing writes to the out pipe, so finish meets its end at once
        // and Ended::out stays empty; a check has to read the file.
        if (!setup.stdout_file.empty()) dup2(open(setup.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        else dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1], null}) close(fd);
        // Closed after the dup2 calls, so numbers 1 and 2 are really free at exec and the
        // program's next open can land on them.
        if (setup.close_stdout) close(STDOUT_FILENO);
        if (setup.close_stderr) close(STDERR_FILENO);
        if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) _exit(126);
        if (setup.file_size_limit) {
            // Ignoring survives exec. Under the default action the first write past the limit
            // would kill the program before it could report the error.
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {setup.file_size_limit, setup.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setup.unlimited_core) {
            // The runner's own limit may be 0, which would hide a core dump; raising the hard
            // limit needs privilege, so this comes before the change of user.
            rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_CORE, &limit);
        }
        // putenv keeps this pointer, which stays valid in the child's copy of memory until exec.
        // In glibc a NAME without = removes the variable, which some cases use.
        for (const std::string& setting : setup.environment) putenv(const_cast<char*>(setting.c_str()));
        if (setup.as_nobody && geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            // Groups go before the user: after setuid the process has lost the right to change
            // them.
            if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                _exit(125);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's copies of the writing ends open, finish would wait for an end of file that
    // does not come.
    close(out[1]);
    close(err[1]);
    started.out = out[0];
    started.err = err[0];
    return started;
}

struct Ended {
    int status = -1;   // exit code, or 128 + signal; -1 when it did not end in time
    bool core_dumped = false;
    std::string out, err;
};

// Reads both pipes until the child ends or the time is up (then it is killed and status is -1).
Ended finish(Started& started, double timeout_seconds) {
    Ended ended;
    double deadline = now_seconds() + timeout_seconds;
    pollfd pipes[2] = {{started.out, POLLIN, 0}, {started.err, POLLIN, 0}};
    std::string* into[2] = {&ended.out, &ended.err};
    int open_pipes = 2;
    while (open_pipes > 0 && now_seconds() < deadline) {
        if (poll(pipes, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].fd < 0 || !(pipes[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = read(pipes[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, size_t(got));
            } else {
                close(pipes[i].fd);
                pipes[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (pollfd& p : pipes)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    pid_t done = 0;
    // The pipes can end before the process does, so the exit is polled too. The pid check matters:
    // waitpid(-1) would reap any child of the test process. waitpid comes before the clock in the
    // condition, so a child that has ended is counted even when the reading used up the time.
    while (started.pid > 0 && (done = waitpid(started.pid, &status, WNOHANG)) == 0 && now_seconds() < deadline)
        pause_for(0.005);
    // Out of time: SIGKILL cannot be caught, so the blocking waitpid returns. status stays -1
    // while the output read so far is still handed back.
    if (done != started.pid) {
        if (started.pid > 0) {
            kill(started.pid, SIGKILL);
            waitpid(started.pid, nullptr, 0);
        }
        started.pid = -1;
        return ended;
    }
    started.pid = -1;
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended.core_dumped = WIFSIGNALED(status) && WCOREDUMP(status);
    return ended;
}

// Waits for a state, up to the deadline.
template <typename Condition>
bool wait_until(Condition condition, double timeout_seconds) {
    // The condition is tested before the clock, so it gets at least one try, even with a timeout
    // of 0.
    double deadline = now_seconds() + timeout_seconds;
    while (!condition()) {
        if (now_seconds() > deadline) return false;
        pause_for(0.01);
    }
    return true;
}

// Gives -1 when there is no temporary or it vanished between the listing and the stat, so a
// comparison with > is false until the file exists and has grown. With several temporaries the
// first one listed counts.
off_t size_of_leftover(const std::string& folder) {
    std::vector<std::string> names = leftovers(folder);
    struct stat status;
    if (names.empty() || stat((folder + "/" + names[0]).c_str(), &status) != 0) return -1;
    return status.st_size;
}

const std::string kestiran = KESTIRAN_PATH;
const std::string run_line = "run 1 dot points=10 class=2 frames=300 end=limit\n";   // --seed 2 --frames 300

// ---- targets ----

enum class MidRun { nothing, folder_made_read_only_then_sigterm };

// prepare runs in the test process, before the child exists and with the test's rights; check runs
// after the child has ended. Both are plain function pointers, so the lambdas in the table must
// capture nothing.
struct TargetCase {
    const char* name;
    bool needs_root;   // makes a file of another user, or a folder only root may write
    // Prepares the folder; returns the options after "--headless --seed 2".
    std::vector<std::string> (*prepare)(const std::string& folder, ChildSetup& setup);
    MidRun mid_run;
    int status;
    // What must hold afterwards; empty when it does.
    std::string (*check)(const std::string& folder, const Ended& ended);
};

// Compares all of standard error, so an extra line fails the case as well. record has to be
// spelled as on the command line, because the message repeats it that way.
std::string same_file_refused(const Ended& ended, const std::string& record) {
    std::string expected = "kestiran: cannot write recording '" + record + "': --screenshot names the same file\n";
    return ended.err == expected ? "" : "said '" + ended.err + "'";
}

// Where needs_root is true, the test makes the files as root and the child runs as the user
// nobody, so ownership and permissions bind the child.
const TargetCase target_cases[] = {
    {"another user's 0666 file in a sticky folder: written into, as cp would, its owner kept", true,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         mkdir((f + "/shared").c_str(), 0777);
         // mkdir's mode is cut by the umask, so chmod sets the bits. The sticky bit lets only a
         // file's owner, the folder's owner or root replace a file, so the user nobody cannot
         // rename over run.gif and has to write into it.
         chmod((f + "/shared").c_str(), 01777);
         write_file(f + "/shared/run.gif", "old", 0666);
         s.as_nobody = true;
         return {"--frames", "300", "--record", f + "/shared/run.gif"};
     },
     MidRun::nothing, 0,
     [](const std::string& f, const Ended& e) -> std::string {
         struct stat s;
         // A file renamed into place would belong to the user nobody, so uid 0 shows that root's
         // file was written in place.
         if (stat((f + "/shared/run.gif").c_str(), &s) != 0 || s.st_uid != 0) return "the owner changed";
         if (!leftovers(f + "/shared").empty()) return "a temporary left";
         return e.out == run_line ? gif_problem(file_bytes(f + "/shared/run.gif")) : "the run line: " + e.out;
     }},
    {"a 0666 file in a folder we may not write: accepted at the start and written into", true,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         // 0755 and owned by root: the child can pass through but cannot create a temporary beside
         // the target.
         mkdir((f + "/closed").c_str(), 0755);
         mkdir((f + "/tmp").c_str(), 0777);
         chmod((f + "/tmp").c_str(), 0777);
         write_file(f + "/closed/run.gif", "old", 0666);
         s.as_nobody = true;
         // Points temporaries at a folder the child can write, so that the check can look there
         // for one left behind.
         s.environment = {"TMPDIR=" + f + "/tmp"};
         return {"--frames", "300", "--record", f + "/closed/run.gif"};
     },
     MidRun::nothing, 0,
     [](const std::string& f, const Ended&) -> std::string {
         if (!leftovers(f + "/tmp").empty()) return "a temporary left where TMPDIR points";
         return gif_problem(file_bytes(f + "/closed/run.gif"));
     }},
    {"a file with a second hard link: both names see the recording", false,
     [](const std::string& f, ChildSetup&) -> std::vector<std::string> {
         write_file(f + "/run.gif", "old", 0644);
         // A rename into place would give run.gif a new inode and leave other-name.gif with "old";
         // writing into the file keeps both on one inode. The check reads the recording through
         // the second name.
         link((f + "/run.gif").c_str(), (f + "/other-name.gif").c_str());
         return {"--frames", "300", "--record", f + "/run.gif"};
     },
     MidRun::nothing, 0,
     [](const std::string& f, const Ended&) -> std::string {
         struct stat one, other;
         stat((f + "/run.gif").c_str(), &one);
         stat((f + "/other-name.gif").c_str(), &other);
         if (one.st_ino != other.st_ino) return "the names were parted";
         return gif_problem(file_bytes(f + "/other-name.gif"));
     }},
    {"the folder made read-only mid-run: the finished file is kept under its temporary name, and said", true,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         mkdir((f + "/mine").c_str(), 0777);
         chmod((f + "/mine").c_str(), 0777);   // nobody's to write, whatever the umask
         s.as_nobody = true;
         return {"--frames", "100000000", "--speed", "max", "--record", f + "/mine/run.gif"};
     },
     MidRun::folder_made_read_only_then_sigterm, 128 + SIGTERM,
     [](const std::string& f, const Ended& e) -> std::string {
         std::vector<std::string> kept = leftovers(f + "/mine");
         if (kept.size() != 1) return "no temporary kept";
         // The temporary's name is not known beforehand, so it is read from the folder and put
         // into the expected message, which must match whole.
         std::string expected = "kestiran: cannot write recording '" + f + "/mine/run.gif': Permission denied; " +
                                "the finished file is kept as '" + f + "/mine/" + kept[0] + "'\n";
         if (e.err != expected) return "said '" + e.err + "'";
         return gif_problem(file_bytes(f + "/mine/" + kept[0]));
     }},
    {"a disk that fills mid-run: said when the write fails, the temporary gone, the run going on", false,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         write_file(f + "/run.gif", "old", 0644);
         s.file_size_limit = 8192;   // the run's whole recording is some 19 KB
         return {"--frames", "3000", "--record", f + "/run.gif"};
     },
     MidRun::nothing, 1,
     [](const std::string& f, const Ended& e) -> std::string {
         if (e.err != "kestiran: cannot write recording '" + f + "/run.gif': File too large; the recording " +
                          "stopped, the run goes on\n")
             return "said '" + e.err + "'";
         // The run line with all 3000 frames shows that the run went on after the failed write;
         // the status is 1 all the same.
         if (e.out != "run 1 dot points=10 class=2 frames=3000 end=limit\n") return "the run: " + e.out;
         if (!leftovers(f).empty()) return "a temporary left";
         return file_bytes(f + "/run.gif") == "old" ? "" : "the target was changed";
     }},
    {"the screenshot's file by another name", false,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         // The child's folder makes the relative names meet the same file. same.png does not exist
         // when the child starts, so this also covers a target that is yet to be made.
         s.folder = f;
         return {"--frames", "300", "--screenshot", "same.png", "--record", "./same.png"};
     },
     MidRun::nothing, 1,
     [](const std::string&, const Ended& e) { return same_file_refused(e, "./same.png"); }},
    {"the screenshot's file by an absolute name", false,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         s.folder = f;
         return {"--frames", "300", "--screenshot", "same.png", "--record", f + "/same.png"};
     },
     MidRun::nothing, 1,
     [](const std::string& f, const Ended& e) { return same_file_refused(e, f + "/same.png"); }},
    {"the screenshot's file through a link", false,
     [](const std::string& f, ChildSetup&) -> std::vector<std::string> {
         write_file(f + "/same.png", "old", 0644);
         symlink("same.png", (f + "/link.gif").c_str());
         return {"--frames", "300", "--screenshot", f + "/same.png", "--record", f + "/link.gif"};
     },
     MidRun::nothing, 1,
     [](const std::string& f, const Ended& e) {
         std::string problem = same_file_refused(e, f + "/link.gif");
         return problem.empty() && file_bytes(f + "/same.png") != "old" ? "the file was changed" : problem;
     }},
    {"standard output as - and as /dev/stdout", false,
     [](const std::string&, ChildSetup&) -> std::vector<std::string> {
         return {"--frames", "300", "--screenshot", "-", "--record", "/dev/stdout"};
     },
     MidRun::nothing, 1,
     [](const std::string&, const Ended& e) {
         std::string problem = same_file_refused(e, "/dev/stdout");
         return problem.empty() && !e.out.empty() ? "wrote to standard output" : problem;
     }},
    {"standard output into a file, as - and as /dev/fd/1", false,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         s.stdout_file = f + "/out";
         return {"--frames", "300", "--screenshot", "-", "--record", "/dev/fd/1"};
     },
     MidRun::nothing, 1,
     [](const std::string& f, const Ended& e) {
         std::string problem = same_file_refused(e, "/dev/fd/1");
         return problem.empty() && !file_bytes(f + "/out").empty() ? "wrote into the file" : problem;
     }},
    {"standard output into a file by its name: written straight in, the run line aside", false,
     [](const std::string& f, ChildSetup& s) -> std::vector<std::string> {
         s.stdout_file = f + "/out";
         return {"--frames", "300", "--record", "/dev/stdout"};
     },
     MidRun::nothing, 0,
     [](const std::string& f, const Ended& e) -> std::string {
         if (e.err != run_line) return "standard error: '" + e.err + "'";
         if (!leftovers(f).empty()) return "a temporary left";
         return gif_problem(file_bytes(f + "/out"));
     }},
};

TEST(Adversity, TargetsAreOneFileByAnyNameAndARefusedRenameLosesNoRun) {
    for (const TargetCase& c : target_cases) {
        SCOPED_TRACE(c.name);
        // continue rather than GTEST_SKIP, which would leave the test and drop the remaining
        // cases.
        if (c.needs_root && geteuid() != 0) {
            std::printf("not run without root: %s\n", c.name);
            continue;
        }
        std::string folder = temporary_folder();
        // mkdtemp makes the folder 0700; a child running as the user nobody has to pass through
        // it.
        chmod(folder.c_str(), 0755);
        ChildSetup setup;
        std::vector<std::string> arguments = {kestiran, "--headless", "--seed", "2"};
        std::vector<std::string> options = c.prepare(folder, setup);
        arguments.insert(arguments.end(), options.begin(), options.end());
        Started started = start(arguments, setup);
        ASSERT_GT(started.pid, 0);
        if (c.mid_run == MidRun::folder_made_read_only_then_sigterm) {
            std::string mine = folder + "/mine";
            EXPECT_TRUE(wait_until([&] { return size_of_leftover(mine) > 20000; }, 20)) << "the recording grows";
            // The folder is closed before the signal goes out, so the rename at the end is sure to
            // be refused. The temporary is already open and takes the rest of the recording.
            chmod(mine.c_str(), 0555);
            kill(started.pid, SIGTERM);
        }
        Ended ended = finish(started, 60);
        EXPECT_EQ(ended.status, c.status) << ended.err;
        EXPECT_EQ(c.check(folder, ended), "");
        chmod((folder + "/mine").c_str(), 0755);
    }
}

// Ctrl+F5 in a folder others may write: whatever they plant at a name the program might pick, the
// picture is made under a name of its own and nothing is opened through theirs.
TEST(Adversity, CtrlF5OpensNothingThatOthersPlantedInThePicturesFolder) {
    enum class Plant { link_to_a_file, fifo };
    for (Plant plant : {Plant::link_to_a_file, Plant::fifo}) {
        SCOPED_TRACE(plant == Plant::fifo ? "a FIFO" : "a link to another file");
        XSession session;
        ASSERT_TRUE(start_x_session(session, 1024, 768));
        std::string home = temporary_folder();
        std::string pictures = home + "/Pictures";
        mkdir(pictures.c_str(), 0777);
        mkdir((home + "/.config").c_str(), 0755);
        write_file(home + "/victim", "someone's file", 0644);
        ChildSetup setup;
        // Home and configuration point into the temporary folder, so the program meets neither the
        // real user's settings nor their pictures.
        setup.environment = {"DISPLAY=" + session.display, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"};
        setup.folder = home;
        Started started = start({kestiran, "--window", "--seed", "7"}, setup);
        ASSERT_GT(started.pid, 0);
        // The names a draft might be given, this program's pid in them.
        std::string planted = pictures + "/.kestiran-saving-" + std::to_string(started.pid) + ".png";
        // The name holds the child's pid, so it can be planted after start at the earliest; it is
        // in place before the keys are sent. Opening a FIFO for writing blocks without a reader,
        // so a program that opened it would save nothing and the wait below would fail.
        if (plant == Plant::fifo) mkfifo(planted.c_str(), 0666);
        else symlink((home + "/victim").c_str(), planted.c_str());
        std::string window = find_window(session, started.pid, 20);
        ASSERT_NE(window, "");
        EXPECT_TRUE(type_keys(session, window, {"space", "ctrl+F5"}));
        auto saved = [&] {
            std::vector<std::string> found;
            for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
                std::string name = entry.path().filename();
                if (name.rfind("kestiran-", 0) == 0) found.push_back(name);
            }
            return found;
        };
        EXPECT_TRUE(wait_until([&] { return saved().size() == 1; }, 20)) << "a picture saved";
        EXPECT_TRUE(type_keys(session, window, {"Escape"}));
        Ended ended = finish(started, 10);
        EXPECT_EQ(ended.status, 0) << "Escape ends it: " << ended.err;
        EXPECT_TRUE(file_bytes(home + "/victim") == "someone's file") << "the file the link points to was written";
        struct stat status;
        // lstat looks at the planted entry itself, not at what a link points to.
        EXPECT_EQ(lstat(planted.c_str(), &status), 0) << "the planted name left alone";
        EXPECT_TRUE(leftovers(pictures).empty());
        stop_x_session(session);
    }
}

// ---- standard streams ----

// The program on a terminal of its own (forkpty); in_foreground: the terminal's foreground group is the
// program's, else another's (a background job). Standard error comes through a pipe.
struct OnTerminal {
    // started.out is not the program's output here but an empty stream; what the program shows
    // arrives at terminal, the master side, which the caller has to read and close.
    Started started;
    int terminal = -1;
};

OnTerminal start_on_terminal(const std::vector<std::string>& arguments, bool in_foreground, bool terminal_out) {
    OnTerminal on;
    int err[2];
    if (pipe(err) != 0) return on;
    // forkpty makes the child the leader of a new session, with the terminal as its controlling
    // one and as its three streams. Standard error is moved to the pipe afterwards.
    on.started.pid = forkpty(&on.terminal, nullptr, nullptr, nullptr);
    if (on.started.pid == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        if (!terminal_out) dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        if (!in_foreground) {
            // A job of its own in the background: the shell's group (this one) keeps the terminal.
            pid_t job = fork();
            // This middle process stays in the terminal's foreground group and passes the job's
            // status on. WUNTRACED makes waitpid return for a stopped job too: a background read
            // of the terminal raises SIGTTIN, which stops the job, and without the flag this would
            // wait on.
            if (job != 0) {
                int status = 0;
                waitpid(job, &status, WUNTRACED);
                if (WIFSTOPPED(status)) {
                    kill(job, SIGKILL);
                    _exit(120);   // stopped by the terminal
                }
                _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            // Leaving the foreground group is what makes the job a background one.
            setpgid(0, 0);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(err[1]);
    on.started.err = err[0];
    on.started.out = open("/dev/null", O_RDONLY);   // read at once: EOF
    return on;
}

TEST(Adversity, ClosedStreamsTakeNoFileAndATerminalIsNeitherWrittenNorWaitedOnFromOutside) {
    // Closed at the start: the recording's temporary would take standard output's number, the X
    // connection standard error's.
    {
        SCOPED_TRACE("standard output closed: the run line goes nowhere, not into the GIF");
        std::string folder = temporary_folder();
        ChildSetup setup;
        setup.close_stdout = true;
        Started started = start({kestiran, "--headless", "--seed", "2", "--frames", "300", "--record", folder + "/c.gif"},
                                setup);
        Ended ended = finish(started, 30);
        EXPECT_EQ(ended.status, 0) << ended.err;
        std::string gif = file_bytes(folder + "/c.gif");
        EXPECT_EQ(gif_problem(gif), "");
        EXPECT_FALSE(contains(gif, "run 1")) << "a run line inside the GIF";
    }
    {
        SCOPED_TRACE("standard error closed in a window: a failed write said nowhere, and SIGTERM ends it");
        XSession session;
        ASSERT_TRUE(start_x_session(session, 1024, 768));
        ChildSetup setup;
        setup.close_stderr = true;
        setup.environment = {"DISPLAY=" + session.display};
        // Writes to /dev/full fail with ENOSPC, so the recording meets an error while no standard
        // error exists to take the message.
        Started started = start({kestiran, "--window", "--seed", "2", "--record", "/dev/full"}, setup);
        ASSERT_GT(started.pid, 0);
        std::string window = find_window(session, started.pid, 20);
        EXPECT_NE(window, "");
        EXPECT_TRUE(type_keys(session, window, {"space"}));   // the run, whose frames meet the full device: said into fd 2
        kill(started.pid, SIGTERM);
        Ended ended = finish(started, 10);
        EXPECT_EQ(ended.status, 128 + SIGTERM);
        stop_x_session(session);
    }
    struct TerminalCase {
        const char* name;
        std::vector<std::string> options;
        bool in_foreground, terminal_out;
        int status;
        const char* said;   // on standard error, a part
    } cases[] = {
        {"a recording to a terminal is refused", {"--headless", "--frames", "30", "--record", "-"}, true, true, 1,
         "kestiran: cannot write recording '-': standard output is a terminal\n"},
        {"a screenshot to a terminal is refused", {"--headless", "--frames", "30", "--screenshot", "-"}, true, true, 1,
         "kestiran: cannot write screenshot '-': standard output is a terminal\n"},
        {"no display in a background job: no wait, never stopped", {"--window"}, false, false, 255,
         "Hit any key to return to system\n"},
        {"no display in screen-saver mode: no wait", {"--root"}, true, false, 255, "Hit any key to return to system\n"},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {kestiran};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        OnTerminal on = start_on_terminal(arguments, c.in_foreground, c.terminal_out);
        ASSERT_GT(on.started.pid, 0);
        // What reaches the terminal, read as it comes so that the program is never held up by it.
        std::string shown;
        // On Linux, reading the master side fails once no process holds the other side, and that
        // ends the loop.
        std::thread reader([&] {
            char buffer[4096];
            ssize_t got;
            while ((got = read(on.terminal, buffer, sizeof buffer)) > 0) shown.append(buffer, size_t(got));
        });
        Ended ended = finish(on.started, 10);
        EXPECT_EQ(ended.status, c.status) << (ended.status == 120 ? "stopped by the terminal" : ended.err);
        EXPECT_TRUE(contains(ended.err, c.said)) << ended.err;
        close(on.terminal);
        // shown belongs to the reader thread until this join; the check below must come after it.
        reader.join();
        EXPECT_FALSE(contains(shown, "GIF89a") || contains(shown, "PNG")) << "binary on the terminal";
    }
}

// A display that cannot serve: one line saying why before the old two, status 255, and nothing more.
TEST(Adversity, ADisplayThatCannotServeIsSaidInOneLine) {
    const std::string old_lines = "Illegal function call\nHit any key to return to system\n";
    XSession eight_bits;
    ASSERT_TRUE(start_x_session(eight_bits, 1024, 768, 8));
    struct Case {
        const char* name;
        std::vector<std::string> options, environment;
        std::string said;
    } cases[] = {
        {"an 8-bit display, in a window", {"--window"}, {"DISPLAY=" + eight_bits.display},
         "kestiran: the display is 8 bits deep: the picture's colours need 15 or more\n" + old_lines},
        {"an 8-bit display, on the root window", {"--root"}, {"DISPLAY=" + eight_bits.display, "XSCREENSAVER_WINDOW"},
         "kestiran: the root window is 8 bits deep: the picture's colours need 15 or more\n" + old_lines},
        // libwayland would add a line of its own on finding no runtime folder.
        {"a Wayland display named without a runtime folder", {"--window"},
         {"DISPLAY", "WAYLAND_DISPLAY=garbage", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildSetup setup;
        setup.environment = c.environment;   // NAME alone unsets it
        std::vector<std::string> arguments = {kestiran};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Started started = start(arguments, setup);
        Ended ended = finish(started, 20);
        EXPECT_EQ(ended.status, 255);
        if (!c.said.empty()) {
            EXPECT_EQ(ended.err, c.said);
        } else {
            // Three line ends: the program's own line and the two old ones; a further line from
            // libwayland would make four.
            EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 3) << ended.err;
            EXPECT_TRUE(contains(ended.err, "kestiran: cannot open the display (WAYLAND_DISPLAY='garbage')")) << ended.err;
        }
    }
    stop_x_session(eight_bits);
}

// ---- signals at each phase ----

// A display that takes the connection and never answers: a listening socket where the X server's would be.
struct SilentDisplay {
    int listener = -1;
    std::string display, path;
};

bool open_silent_display(SilentDisplay& silent) {
    mkdir("/tmp/.X11-unix", 01777);
    for (int number = 400; number < 500; ++number) {
        std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (access(path.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // If another process took the number since the check, bind fails and the next number is
        // tried. listen is enough for clients to connect: the kernel completes the connection
        // without an accept.
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
            close(fd);
            continue;
        }
        // The caller takes over the descriptor and the socket's file, and has to close the one and
        // unlink the other. ":400" is the display name for the socket X400.
        silent = {fd, ":" + std::to_string(number), path};
        return true;
    }
    return false;
}

TEST(Adversity, OneSignalEndsItAtEveryPhaseQuietlyAndWithoutACore) {
    {
        SCOPED_TRACE("SIGQUIT mid-run: ended by it, no core dumped");
        std::string folder = temporary_folder();
        ChildSetup setup;
        setup.unlimited_core = true;
        setup.folder = folder;
        Started started = start({kestiran, "--headless", "--frames", "100000000", "--record", folder + "/q.gif"}, setup);
        ASSERT_GT(started.pid, 0);
        // A temporary with bytes in it shows that the program is past its start and recording
        // before the signal goes out.
        EXPECT_TRUE(wait_until([&] { return size_of_leftover(folder) > 0; }, 20)) << "recording";
        kill(started.pid, SIGQUIT);
        Ended ended = finish(started, 20);
        EXPECT_EQ(ended.status, 128 + SIGQUIT);
        EXPECT_FALSE(ended.core_dumped);
        // A file under the final name, with its trailer, shows that the signal let the recording
        // be closed and moved into place.
        EXPECT_EQ(gif_problem(file_bytes(folder + "/q.gif")), "") << "the recording finished";
        EXPECT_EQ(access((folder + "/core").c_str(), F_OK), -1) << "a core file";
    }
    {
        SCOPED_TRACE("SIGTERM while the display never answers the connection");
        SilentDisplay silent;
        ASSERT_TRUE(open_silent_display(silent));
        ChildSetup setup;
        setup.environment = {"DISPLAY=" + silent.display, "XDG_RUNTIME_DIR=", "WAYLAND_DISPLAY="};
        Started started = start({kestiran, "--window"}, setup);
        ASSERT_GT(started.pid, 0);
        pollfd waiting = {silent.listener, POLLIN, 0};
        // A listening socket turns readable when a connection is waiting, so 1 means that the
        // program has connected; 0 would be 20 seconds without one.
        EXPECT_EQ(poll(&waiting, 1, 20000), 1) << "it connects";
        // Connected: it is waiting for the server's answer, and nothing would ever wake it but a signal.
        int connection = accept(silent.listener, nullptr, nullptr);
        kill(started.pid, SIGTERM);
        // The connection is held open until the child has ended: closing it sooner would wake the
        // program by end of file, and the signal would prove nothing.
        Ended ended = finish(started, 10);
        EXPECT_EQ(ended.status, 128 + SIGTERM) << "one SIGTERM ends it";
        close(connection);
        close(silent.listener);
        // A socket's file outlives its descriptor; left there, it would make open_silent_display
        // pass over this number later.
        unlink(silent.path.c_str());
    }
}

// ---- the X connection lost ----

enum class Loss { closed_at_title, server_ended, connection_killed, window_destroyed };

// said and recorded are separate because they do not go together: a lost connection is an error,
// reported with status 1, while a window destroyed mid-run ends with status 0 and nothing said,
// yet both must leave a complete recording.
struct LossCase {
    const char* name;
    Loss loss;
    int status;
    bool said;        // one line naming the display
    bool recorded;    // the target a complete recording, else as it was
};

const LossCase loss_cases[] = {
    {"the window closed at the title: nothing recorded, the target as it was", Loss::closed_at_title, 0, false, false},
    {"the X server ended mid-run", Loss::server_ended, 1, true, true},
    {"the connection killed (xkill)", Loss::connection_killed, 1, true, true},
    {"the window destroyed by another client (xdotool windowclose)", Loss::window_destroyed, 0, false, true},
};

TEST(Adversity, ALostDisplayLeavesTheRecordingFinishedAndNoTemporary) {
    for (const LossCase& c : loss_cases) {
        SCOPED_TRACE(c.name);
        XSession session;
        ASSERT_TRUE(start_x_session(session, 1024, 768));
        std::string folder = temporary_folder();
        std::string target = folder + "/r.gif";
        write_file(target, "old", 0644);
        ChildSetup setup;
        setup.environment = {"DISPLAY=" + session.display};
        Started started = start({kestiran, "--window", "--seed", "2", "--speed", "max", "--record", target}, setup);
        ASSERT_GT(started.pid, 0);
        std::string window = find_window(session, started.pid, 20);
        ASSERT_NE(window, "");
        // No key has been sent, so no run has begun and there is no recording to finish. The other
        // losses start a run with the space key and wait until its temporary has passed 20000
        // bytes.
        if (c.loss == Loss::closed_at_title) {
            EXPECT_TRUE(send_close_request(session, window));
        } else {
            EXPECT_TRUE(type_keys(session, window, {"space"}));
            EXPECT_TRUE(wait_until([&] { return size_of_leftover(folder) > 20000; }, 20)) << "recording";
            if (c.loss == Loss::server_ended) stop_x_session(session);
            if (c.loss == Loss::connection_killed) run_in_session(session, {"xkill", "-id", window});
            if (c.loss == Loss::window_destroyed) run_in_session(session, {"xdotool", "windowclose", window});
        }
        Ended ended = finish(started, 20);
        EXPECT_EQ(ended.status, c.status) << ended.err;
        // The whole of standard error is compared: one line where the connection was lost, and
        // nothing at all where it was the window that went.
        EXPECT_EQ(ended.err, c.said ? "kestiran: the connection to the X display '" + session.display + "' was lost\n"
                                    : "");
        if (c.recorded) EXPECT_EQ(gif_problem(file_bytes(target)), "");
        else EXPECT_EQ(file_bytes(target), "old");
        // The message is evaluated on failure alone, so [0] is not reached with an empty list.
        EXPECT_TRUE(leftovers(folder).empty()) << leftovers(folder)[0];
        stop_x_session(session);
    }
}

}  // namespace
