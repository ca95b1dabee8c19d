// save_picture.cpp -- where the screenshot key's pictures go and under what name. The PNG itself is the
// outputs' write_screenshot; this file only picks the folder and a name nobody has yet.
#include "save_picture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outputs.h"

extern char** environ;

namespace {

// Looked up at the first save of a run (xdg-user-dir is a process to wait for), again after a failure.
std::string found_folder;

bool is_folder(const std::string& path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `xdg-user-dir PICTURES`'s one line, run directly (no shell) with a fixed argument; empty when it is
// missing, fails or takes more than two seconds.
std::string ask_xdg_user_dir() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char command[] = "xdg-user-dir", argument[] = "PICTURES";
    char* arguments[] = {command, argument, nullptr};
    pid_t child = -1;
    int spawned = posix_spawnp(&child, command, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string said;
    if (spawned == 0) {
        using clock = std::chrono::steady_clock;
        auto deadline = clock::now() + std::chrono::seconds(2);
        char buffer[512];
        bool ended = false;   // its output closed: it is ending
        while (said.size() < 4096) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count());
            pollfd reading = {out[0], POLLIN, 0};
            if (left <= 0 || poll(&reading, 1, left) <= 0) break;
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0) {
                ended = got == 0;
                break;
            }
            said.append(buffer, size_t(got));
        }
        if (!ended) {   // still running after the time allowed, or talking without end
            kill(child, SIGKILL);
            said.clear();
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said.clear();
    }
    close(out[0]);
    size_t end = said.find('\n');
    return end == std::string::npos ? "" : said.substr(0, end);
}

// The folder pictures go to: `xdg-user-dir PICTURES` when it names a folder, else ~/Pictures when there
// is one, else the current folder.
std::string pictures_folder() {
    const char* home = std::getenv("HOME");
    std::string asked = ask_xdg_user_dir();
    while (asked.size() > 1 && asked.back() == '/') asked.pop_back();
    // With no pictures folder set, xdg-user-dir answers with the home folder itself.
    bool only_home = home && asked == home;
    if (!asked.empty() && asked[0] == '/' && !only_home && is_folder(asked)) return asked;
    if (home && *home == '/' && is_folder(std::string(home) + "/Pictures")) return std::string(home) + "/Pictures";
    return ".";
}

}  // namespace

std::string saved_picture_note(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // The current folder, where there was no pictures folder, by the name a person can look for.
    if (folder.empty() || folder[0] != '/') {
        char* here = getcwd(nullptr, 0);
        if (here) folder = folder == "." ? std::string(here) : std::string(here) + "/" + folder;
        std::free(here);
    }
    const char* home = std::getenv("HOME");
    size_t home_length = home ? std::strlen(home) : 0;
    while (home_length > 1 && home[home_length - 1] == '/') --home_length;
    if (home_length > 1 && folder.compare(0, home_length, home, home_length) == 0 &&
        (folder.size() == home_length || folder[home_length] == '/'))
        folder = "~" + folder.substr(home_length);
    return "saved " + name + " in " + folder;
}

std::string save_picture(const std::string& program, std::string* saved) {
    if (found_folder.empty()) found_folder = pictures_folder();
    std::string placed;
    std::string problem = write_dated_screenshot(found_folder, program, placed);
    if (problem.empty() && saved) *saved = placed;
    if (!problem.empty()) found_folder.clear();
    return problem;
}
