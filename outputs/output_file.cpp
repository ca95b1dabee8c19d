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
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int slot_count = 4;
char temporaries[slot_count][PATH_MAX];
volatile std::sig_atomic_t slot_used[slot_count];

struct Target {
    bool straight = false;          // written into, never renamed over
    bool standard_output = false;   // the program's own standard output, whatever its name
    bool exists = false;            // a regular file is replaced: its permissions are kept
    bool copy_in = false;           // an existing file written into at the end, not renamed over
    mode_t mode = 0;
    gid_t group = 0;
    std::string final_path;
};

std::string reason(int error) { return error ? std::strerror(error) : "write error"; }

std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool is_standard_output(const struct stat& status) {
    struct stat out;
    return fstat(STDOUT_FILENO, &out) == 0 && status.st_dev == out.st_dev && status.st_ino == out.st_ino;
}

// A character device that is a terminal: opened without waiting and without becoming ours to control.
bool is_terminal_device(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool terminal = isatty(fd);
    close(fd);
    return terminal;
}

// Whether a rename could replace this file without changing what it is: its only name, ours, in a
// folder we may write.
bool rename_keeps(const struct stat& file, const std::string& folder) {
    // Ours, so no sticky bit on the folder stands in the way.
    return file.st_nlink == 1 && file.st_uid == geteuid() &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Where and how a target is written; empty when it can be, otherwise why not.
std::string find_target(const std::string& path, Target& target) {
    if (path.empty()) return "no file name";
    target = Target{};
    target.final_path = path;
    struct stat status;
    if (path == "-" || (stat(path.c_str(), &status) == 0 && is_standard_output(status))) {
        target.straight = true;
        target.standard_output = true;
        return isatty(STDOUT_FILENO) ? "standard output is a terminal" : "";
    }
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
        target.group = status.st_gid;
        target.copy_in = !rename_keeps(status, folder_of(target.final_path));
    } else {
        if (S_ISCHR(status.st_mode) && is_terminal_device(target.final_path)) return "it is a terminal";
        target.straight = true;   // a FIFO, a device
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

// Makes a temporary in the folder, exclusively (mkostemp never opens an existing name), named in its slot
// before it exists so that a signal arriving at any moment finds it.
int make_temporary_in(const std::string& folder, const char* kind, int& slot, int& error) {
    std::string name = folder + "/.velorium-" + kind + "-XXXXXX";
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

// The temporary goes in the target's folder; a file written into at the end may have it elsewhere when
// that folder takes no new names.
int make_temporary(const Target& target, const char* kind, int& slot, int& error) {
    int fd = make_temporary_in(folder_of(target.final_path), kind, slot, error);
    if (fd >= 0 || !target.copy_in || (error != EACCES && error != EPERM && error != EROFS)) return fd;
    const char* elsewhere = std::getenv("TMPDIR");
    return make_temporary_in(elsewhere && *elsewhere == '/' ? elsewhere : "/tmp", kind, slot, error);
}

// Writes the finished temporary's bytes into the target, as cp does: the file stays the same file.
int copy_into(int from, const std::string& path) {
    int to = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (to < 0) return errno;
    char buffer[65536];
    int error = 0;
    for (off_t at = 0;;) {
        ssize_t got = pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error = errno;
            break;
        }
        for (ssize_t done = 0; done < got && !error;) {
            ssize_t put = write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) error = put < 0 ? errno : EIO;
            else done += put;
        }
        if (error) break;
        at += got;
    }
    if (close(to) != 0 && !error) error = errno;
    return error;
}

// A finished file that could be put in place in no way: it stays whole under its temporary name.
std::string kept_as(OutputFile& output, int error) {
    std::string message = reason(error) + "; the finished file is kept as " + quoted(temporaries[output.slot]);
    release_slot(output.slot);
    output.slot = -1;
    return message;
}

bool rename_refused(int error) { return error == EPERM || error == EACCES || error == EROFS || error == EBUSY; }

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
    if (target.standard_output) {
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);   // closing it leaves standard output open
        error = errno;
    } else if (target.straight) {
        // No O_TRUNC: a FIFO or a device has nothing to cut. A FIFO waits here for its reader; a
        // signal interrupts the wait.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        error = errno;
    } else {
        fd = make_temporary(target, kind, output.slot, error);
        if (fd >= 0 && !target.copy_in) {
            mode_t mask = umask(0);
            umask(mask);
            // As the file it replaces was, or as an ordinary new file is: not mkstemp's private 0600.
            // Its group too, where it is one of ours; otherwise the new file has our own.
            if (target.exists && fchown(fd, uid_t(-1), target.group) != 0) errno = 0;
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
    output.copy_in = target.copy_in;
    output.final_path = target.final_path;
    return "";
}

std::string finish_output(OutputFile& output) {
    if (!output.stream) return reason(EBADF);
    errno = 0;
    bool written = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
    int error = errno;
    if (!written || output.slot < 0) {
        // Straight into the target, or nothing to place: closing is the end.
        if (std::fclose(output.stream) != 0 && written) {
            written = false;
            error = errno;
        }
        output.stream = nullptr;
        if (!written) abandon_output(output);
        return written ? "" : reason(error);
    }
    // A rename refused at the end (the folder made read-only, a sticky bit) falls back on writing into
    // an existing target; where neither can be done the finished file is kept.
    int refusal = 0;
    if (!output.copy_in) {
        // Closed before the rename, its error seen; a duplicate keeps the bytes to hand should the
        // rename be refused (read back through it, never through the name).
        int kept = fcntl(fileno(output.stream), F_DUPFD_CLOEXEC, 0);
        int closed = std::fclose(output.stream);
        int close_error = errno;
        output.stream = nullptr;
        if (closed != 0 || kept < 0) {
            if (kept >= 0) close(kept);
            abandon_output(output);
            return reason(closed != 0 ? close_error : errno);
        }
        if (std::rename(temporaries[output.slot], output.final_path.c_str()) == 0) {
            int last_close = close(kept);
            release_slot(output.slot);
            output.slot = -1;
            return last_close == 0 ? "" : reason(errno);
        }
        refusal = errno;
        output.stream = fdopen(kept, "rb");
        if (!output.stream) {
            close(kept);
            return kept_as(output, refusal);
        }
    }
    struct stat status;
    bool existing = stat(output.final_path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    int copy_error = output.copy_in || (rename_refused(refusal) && existing)
                         ? copy_into(fileno(output.stream), output.final_path)
                         : refusal;
    std::fclose(output.stream);
    output.stream = nullptr;
    if (!copy_error) {
        unlink(temporaries[output.slot]);
        release_slot(output.slot);
        output.slot = -1;
        return "";
    }
    if (copy_error == refusal && !rename_refused(refusal)) {
        abandon_output(output);
        return reason(refusal);
    }
    return kept_as(output, copy_error);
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
    struct stat target;
    return path == "-" || (stat(path.c_str(), &target) == 0 && is_standard_output(target));
}

bool outputs_are_one_file(const std::string& a, const std::string& b) {
    if (a == b || (output_is_standard_output(a) && output_is_standard_output(b))) return true;
    struct stat first, second;
    bool first_exists = stat(a.c_str(), &first) == 0, second_exists = stat(b.c_str(), &second) == 0;
    if (first_exists || second_exists)
        return first_exists && second_exists && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Two new files: one when their folders are one folder and their names the same.
    auto name_of = [](const std::string& path) {
        size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    return name_of(a) == name_of(b) && stat(folder_of(a).c_str(), &first) == 0 &&
           stat(folder_of(b).c_str(), &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string open_new_file(OutputFile& output, const std::string& folder, const char* kind) {
    output = OutputFile{};
    int error = 0;
    int fd = make_temporary_in(folder, kind, output.slot, error);
    if (fd < 0) return "cannot write in " + quoted(folder) + ": " + reason(error);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    output.stream = fdopen(fd, "wb");
    if (!output.stream) {
        error = errno;
        close(fd);
        abandon_output(output);
        return "cannot write in " + quoted(folder) + ": " + reason(error);
    }
    return "";
}

std::string place_new_file(OutputFile& output, const std::vector<std::string>& names, std::string& placed) {
    std::string temporary = output.slot >= 0 ? temporaries[output.slot] : "";
    errno = 0;
    bool written = output.stream && std::fflush(output.stream) == 0 && !std::ferror(output.stream);
    int error = errno;
    if (output.stream && std::fclose(output.stream) != 0 && written) {
        written = false;
        error = errno;
    }
    output.stream = nullptr;
    if (!written || names.empty()) {
        abandon_output(output);
        return "cannot write " + quoted(temporary) + ": " + reason(written ? EEXIST : error);
    }
    for (const std::string& name : names) {
        bool linked = link(temporary.c_str(), name.c_str()) == 0;
        // A file system without hard links may still rename without replacing.
        bool renamed = !linked && errno != EEXIST &&
                       renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0;
        if (linked || renamed) {
            if (linked) unlink(temporary.c_str());
            release_slot(output.slot);
            output.slot = -1;
            placed = name;
            return "";
        }
        if (errno != EEXIST) {
            error = errno;
            abandon_output(output);
            return "cannot write " + quoted(name) + ": " + reason(error);
        }
    }
    abandon_output(output);
    return "cannot write " + quoted(names.front()) + ": every name for this second is taken";
}
