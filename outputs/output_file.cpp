// output_file.cpp -- opening, finishing and abandoning the files a run leaves, by the rules of
// output_file.h. The temporaries live in a fixed table so that a signal's path can remove them without
// allocating.
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int slot_count = 4;
char temporaries[slot_count][PATH_MAX];
volatile std::sig_atomic_t slot_used[slot_count];

struct Target {
    bool straight = false;        // written into, never renamed over
    bool exists = false;          // a regular file is replaced: its permissions are kept
    mode_t mode = 0;
    std::string final_path;
};

std::string reason(int error) { return error ? std::strerror(error) : "write error"; }

std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Where and how a target is written; empty when it can be, otherwise why not.
std::string find_target(const std::string& path, Target& target) {
    if (path.empty()) return "no file name";
    target = Target{};
    target.final_path = path;
    if (path == "-") {
        target.straight = true;
        return "";
    }
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return "";   // a new file; its folder is checked when it is made
        return reason(errno);
    }
    if (S_ISLNK(status.st_mode)) {
        // The link stays: what it points to is written. A link to nothing would make a file in a place
        // nobody named; cp refuses that too.
        if (stat(path.c_str(), &status) != 0)
            return errno == ENOENT ? "it is a symbolic link to nothing" : reason(errno);
        if (S_ISREG(status.st_mode)) {
            char* real = realpath(path.c_str(), nullptr);
            if (!real) return reason(errno);
            target.final_path = real;
            std::free(real);
        }
    }
    if (S_ISDIR(status.st_mode)) return "it is a folder";
    if (S_ISSOCK(status.st_mode)) return "it is a socket";
    // Refused as cp refuses a file it may not write, though a rename could replace it.
    if (faccessat(AT_FDCWD, target.final_path.c_str(), W_OK, AT_EACCESS) != 0) return reason(errno);
    if (S_ISREG(status.st_mode)) {
        target.exists = true;
        target.mode = status.st_mode & 0777;
    } else {
        target.straight = true;   // a FIFO, a terminal, a device
    }
    return "";
}

int take_slot() {
    for (int i = 0; i < slot_count; ++i)
        if (!slot_used[i]) return i;
    return -1;
}

void release_slot(int slot) {
    if (slot >= 0) slot_used[slot] = 0;
}

// Makes the temporary in the target's folder, named in its slot before it exists so that a signal
// arriving at any moment finds it.
int make_temporary(const Target& target, const char* kind, int& slot, int& error) {
    std::string name = folder_of(target.final_path) + "/.velorium-" + kind + "-XXXXXX";
    slot = take_slot();
    if (slot < 0 || name.size() >= PATH_MAX) {
        error = slot < 0 ? EMFILE : ENAMETOOLONG;
        slot = -1;
        return -1;
    }
    std::memcpy(temporaries[slot], name.c_str(), name.size() + 1);
    slot_used[slot] = 1;
    int fd = mkostemp(temporaries[slot], O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        release_slot(slot);
        slot = -1;
    }
    return fd;
}

}  // namespace

std::string check_output(const std::string& path) {
    Target target;
    std::string problem = find_target(path, target);
    if (!problem.empty() || target.straight) return problem;
    int slot, error = 0;
    int fd = make_temporary(target, "check", slot, error);
    if (fd < 0) return reason(error);
    close(fd);
    unlink(temporaries[slot]);
    release_slot(slot);
    return "";
}

std::string open_output(OutputFile& output, const std::string& path, const char* kind) {
    output = OutputFile{};
    Target target;
    std::string problem = find_target(path, target);
    if (!problem.empty()) return problem;
    int fd;
    int error = 0;
    if (path == "-") {
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);   // closing it leaves standard output open
        error = errno;
    } else if (target.straight) {
        // No O_TRUNC: a FIFO or a device has nothing to cut. A FIFO waits here for its reader; a
        // signal interrupts the wait.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        error = errno;
    } else {
        fd = make_temporary(target, kind, output.slot, error);
        if (fd >= 0) {
            mode_t mask = umask(0);
            umask(mask);
            // As the file it replaces was, or as an ordinary new file is: not mkstemp's private 0600.
            fchmod(fd, target.exists ? target.mode : 0666 & ~mask);
        }
    }
    if (fd < 0) return reason(error);
    output.stream = fdopen(fd, "wb");
    if (!output.stream) {
        error = errno;
        close(fd);
        abandon_output(output);
        return reason(error);
    }
    output.straight = target.straight;
    output.final_path = target.final_path;
    return "";
}

std::string finish_output(OutputFile& output) {
    if (!output.stream) return reason(EBADF);
    errno = 0;
    bool written = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
    int error = errno;
    if (std::fclose(output.stream) != 0 && written) {
        written = false;
        error = errno;
    }
    output.stream = nullptr;
    if (written && output.slot >= 0 && std::rename(temporaries[output.slot], output.final_path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        abandon_output(output);
        return reason(error);
    }
    release_slot(output.slot);
    output.slot = -1;
    return "";
}

void abandon_output(OutputFile& output) {
    if (output.stream) std::fclose(output.stream);
    output.stream = nullptr;
    if (output.slot >= 0) {
        unlink(temporaries[output.slot]);
        release_slot(output.slot);
    }
    output.slot = -1;
}

void abandon_all_outputs() {
    for (int i = 0; i < slot_count; ++i)
        if (slot_used[i]) {
            unlink(temporaries[i]);
            slot_used[i] = 0;
        }
}

bool output_is_standard_output(const std::string& path) {
    if (path == "-") return true;
    struct stat target, out;
    return stat(path.c_str(), &target) == 0 && fstat(STDOUT_FILENO, &out) == 0 && !S_ISREG(target.st_mode) &&
           target.st_dev == out.st_dev && target.st_ino == out.st_ino;
}
