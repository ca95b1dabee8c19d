// hand_over.cpp -- the light program's way to a window: a run that needs one execs the window program
// (kestiran-window), installed privately beside it, with this process's own arguments. The same
// process id goes on, so a terminal's job and XScreenSaver's child are the one they started.
#include "hand_over.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "held_signals.h"

namespace {

// Where the window program is, from the folder of the program that runs: the private folder as seen
// from bindir, then from the screen-saver folder (where an install copies the program when the file
// system has no symbolic links), then this program's own folder (the build tree).
const char* const window_program_folders[] = {VELORIUM_PRIVATE_FROM_BINDIR, VELORIUM_PRIVATE_FROM_HACKDIR, "."};

// A folder and a relative path from it, without the "." and ".." steps. The folder comes from
// /proc/self/exe, which names no symbolic link, so a step up is a step to the parent.
std::string joined(const std::string& folder, const std::string& relative) {
    std::vector<std::string> steps;
    std::string whole = folder + "/" + relative;
    for (size_t start = 0; start <= whole.size();) {
        size_t end = std::min(whole.find('/', start), whole.size());
        std::string step = whole.substr(start, end - start);
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string& step : steps) path += "/" + step;
    return path.empty() ? "/" : path;
}

bool read_whole_file(const char* path, std::string& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    bool complete = !std::ferror(file);
    std::fclose(file);
    return complete;
}

}  // namespace

std::string become_window_program(const std::string& program_name) {
    char own_path[4096];
    ssize_t length = readlink("/proc/self/exe", own_path, sizeof own_path - 1);
    if (length <= 0 || size_t(length) >= sizeof own_path - 1)
        return "cannot find the window program: /proc/self/exe: " +
               std::string(length < 0 ? std::strerror(errno) : "the path is too long");
    own_path[length] = '\0';
    std::string own_folder(own_path);
    own_folder.erase(own_folder.find_last_of('/'));

    // The arguments exactly as this process was given them, each ended by a zero byte.
    std::string command_line;
    if (!read_whole_file("/proc/self/cmdline", command_line))
        return "cannot read this program's arguments: /proc/self/cmdline: " + std::string(std::strerror(errno));
    std::vector<char*> arguments;
    for (size_t start = 0; start < command_line.size();) {
        arguments.push_back(&command_line[start]);
        start = command_line.find('\0', start);
        if (start == std::string::npos) break;
        ++start;
    }
    arguments.push_back(nullptr);

    std::string name = program_name + "-window";
    std::vector<std::string> looked_in;
    if (!hold_ending_signals()) return "";
    std::fflush(nullptr);
    for (const char* relative : window_program_folders) {
        std::string folder = joined(own_folder, relative);
        bool seen = false;
        for (const std::string& earlier : looked_in) seen |= earlier == folder;
        if (seen) continue;
        looked_in.push_back(folder);
        std::string path = joined(folder, name);
        execv(path.c_str(), arguments.data());
        int error = errno;
        if (error != ENOENT && error != ENOTDIR) {
            release_ending_signals();
            return "cannot start the window program " + path + ": " + std::strerror(error);
        }
    }
    release_ending_signals();
    std::string folders;
    for (const std::string& folder : looked_in) folders += (folders.empty() ? "" : ", ") + folder;
    return "the window program " + name + " is not installed (looked in " + folders + ")";
}
