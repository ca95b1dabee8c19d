// test_output_file.cpp -- the files a run leaves: what each kind of target becomes, what is refused, and
// that no temporary outlives a finish, an abandonment or the signal path's clean-up.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "output_file.h"
#include "support.h"

namespace {

// Opens, writes the text and finishes: empty, or the first problem.
std::string write_through(const std::string& path, const std::string& text) {
    OutputFile output;
    std::string problem = open_output(output, path, "test");
    if (!problem.empty()) return "open: " + problem;
    std::fputs(text.c_str(), output.stream);
    problem = finish_output(output);
    return problem.empty() ? "" : "finish: " + problem;
}

struct Target {
    const char* name;
    // Makes the target in the folder; returns the path to write to.
    std::string (*make)(const std::string& folder);
    const char* refused;   // the reason expected, or null when it is written
    // After a successful write of "new": what must hold; empty when it does.
    std::string (*check)(const std::string& folder);
};

const Target targets[] = {
    {"a new file",
     [](const std::string& f) { return f + "/new.png"; }, nullptr,
     [](const std::string& f) -> std::string {
         struct stat s;
         mode_t mask = umask(0);
         umask(mask);
         if (stat((f + "/new.png").c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return "no regular file";
         if ((s.st_mode & 0777) != (0666 & ~mask)) return "mode " + std::to_string(s.st_mode & 0777);
         return file_bytes(f + "/new.png") == "new" ? "" : "wrong content";
     }},
    {"an existing file, its permissions kept",
     [](const std::string& f) { write_file(f + "/old.png", "old picture", 0640); return f + "/old.png"; }, nullptr,
     [](const std::string& f) -> std::string {
         struct stat s;
         if (stat((f + "/old.png").c_str(), &s) != 0 || (s.st_mode & 0777) != 0640) return "mode not kept";
         return file_bytes(f + "/old.png") == "new" ? "" : "not replaced";
     }},
    {"a symbolic link to a file in another folder: the file is written, the link stays",
     [](const std::string& f) {
         mkdir((f + "/elsewhere").c_str(), 0755);
         write_file(f + "/elsewhere/real.png", "old", 0644);
         symlink("elsewhere/real.png", (f + "/link.png").c_str());
         return f + "/link.png";
     },
     nullptr,
     [](const std::string& f) -> std::string {
         struct stat s;
         if (lstat((f + "/link.png").c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return "the link was replaced";
         if (!leftovers(f + "/elsewhere").empty()) return "a temporary left beside the file";
         return file_bytes(f + "/elsewhere/real.png") == "new" ? "" : "the file pointed to is not written";
     }},
    {"a symbolic link to /dev/null: written into, neither replaced",
     [](const std::string& f) {
         symlink("/dev/null", (f + "/null.png").c_str());
         return f + "/null.png";
     },
     nullptr,
     [](const std::string& f) -> std::string {
         struct stat s;
         if (lstat((f + "/null.png").c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return "the link was replaced";
         if (stat("/dev/null", &s) != 0 || !S_ISCHR(s.st_mode)) return "/dev/null is no device any more";
         return "";
     }},
    {"a FIFO: written straight in, still a FIFO",
     [](const std::string& f) {
         std::string path = f + "/fifo";
         mkfifo(path.c_str(), 0644);
         // Its reader keeps what comes through.
         std::thread([path] { write_file(path + ".read", file_bytes(path), 0644); }).detach();
         return path;
     },
     nullptr,
     [](const std::string& f) -> std::string {
         struct stat s;
         if (lstat((f + "/fifo").c_str(), &s) != 0 || !S_ISFIFO(s.st_mode)) return "the FIFO was replaced";
         for (int i = 0; i < 100 && file_bytes(f + "/fifo.read") != "new"; ++i) usleep(10000);
         return file_bytes(f + "/fifo.read") == "new" ? "" : "the reader got '" + file_bytes(f + "/fifo.read") + "'";
     }},
    {"a folder", [](const std::string& f) { return f; }, "it is a folder", nullptr},
    {"a symbolic link to nothing",
     [](const std::string& f) {
         symlink("missing/none.png", (f + "/dangling.png").c_str());
         return f + "/dangling.png";
     },
     "it is a symbolic link to nothing", nullptr},
    {"a file in a folder that is not there", [](const std::string& f) { return f + "/missing/shot.png"; },
     "No such file or directory", nullptr},
};

TEST(OutputFile, EachKindOfTargetIsWrittenOrRefusedAsACarefulToolWould) {
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        std::string folder = temporary_folder();
        std::string path = target.make(folder);
        std::string checked = check_output(path);
        std::string written = write_through(path, "new");
        if (target.refused) {
            EXPECT_EQ(checked, target.refused);
            EXPECT_EQ(written, std::string("open: ") + target.refused);
        } else {
            EXPECT_EQ(checked, "");
            EXPECT_EQ(written, "");
            if (written.empty()) {
                EXPECT_EQ(target.check(folder), "");
            }
        }
        EXPECT_TRUE(leftovers(folder).empty()) << leftovers(folder)[0];
    }
}

// Root writes a read-only file; a user may not, and is refused as cp refuses, the file untouched. Run as
// that user in a child when the tests run as root.
TEST(OutputFile, AReadOnlyFileIsRefusedAndKept) {
    std::string folder = temporary_folder();
    chmod(folder.c_str(), 0777);
    std::string path = folder + "/kept.png";
    write_file(path, "kept", 0444);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(77);
        }
        std::string checked = check_output(path), written = write_through(path, "new");
        _exit(checked == "Permission denied" && written == "open: Permission denied" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) SKIP_UNLESS_CI("no user nobody to run as");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused with 'Permission denied'";
    EXPECT_EQ(file_bytes(path), "kept");
    EXPECT_TRUE(leftovers(folder).empty());
}

// A half-written output abandoned, by itself or by the signal path's clean-up, leaves the target as it
// was and no temporary.
TEST(OutputFile, AbandonedOutputsLeaveTheTargetAndNoTemporary) {
    for (bool by_signal_path : {false, true}) {
        SCOPED_TRACE(by_signal_path ? "abandon_all_outputs" : "abandon_output");
        std::string folder = temporary_folder();
        write_file(folder + "/a.png", "old a", 0644);
        OutputFile a, b;
        ASSERT_EQ(open_output(a, folder + "/a.png", "test"), "");
        ASSERT_EQ(open_output(b, folder + "/b.png", "test"), "");
        std::fputs("half", a.stream);
        std::fflush(a.stream);
        EXPECT_EQ(leftovers(folder).size(), 2u) << "each written under a temporary name";
        if (by_signal_path) {
            abandon_all_outputs();
        } else {
            abandon_output(a);
            abandon_output(b);
        }
        EXPECT_TRUE(leftovers(folder).empty());
        EXPECT_EQ(file_bytes(folder + "/a.png"), "old a");
        EXPECT_EQ(access((folder + "/b.png").c_str(), F_OK), -1);
        if (by_signal_path) {
            // The process would end here; the streams are only closed.
            std::fclose(a.stream);
            std::fclose(b.stream);
        }
    }
}

TEST(OutputFile, AFailedWriteIsReportedAndLeavesNothing) {
    // /dev/full takes the bytes into its buffer and refuses them at the flush.
    EXPECT_EQ(write_through("/dev/full", std::string(100, 'x')), "finish: No space left on device");
    EXPECT_TRUE(output_is_standard_output("-"));
    EXPECT_FALSE(output_is_standard_output("/dev/null"));
}

// A picture that must replace nothing goes under the first name nobody has, whatever sits at the others:
// a link to someone's file, a FIFO (which would hold the program in open), a file.
TEST(OutputFile, ANewFileTakesTheFirstFreeNameAndOpensNothingAtTheTakenOnes) {
    std::string folder = temporary_folder();
    write_file(folder + "/victim", "someone's", 0644);
    symlink((folder + "/victim").c_str(), (folder + "/1.png").c_str());
    mkfifo((folder + "/2.png").c_str(), 0666);
    write_file(folder + "/3.png", "older picture", 0644);
    std::vector<std::string> names;
    for (const char* name : {"1.png", "2.png", "3.png", "4.png"}) names.push_back(folder + "/" + name);
    OutputFile output;
    ASSERT_EQ(open_new_file(output, folder, "test"), "");
    std::fputs("new", output.stream);
    std::string placed;
    EXPECT_EQ(place_new_file(output, names, placed), "");
    EXPECT_EQ(placed, folder + "/4.png");
    EXPECT_EQ(file_bytes(folder + "/4.png"), "new");
    EXPECT_EQ(file_bytes(folder + "/victim"), "someone's");
    EXPECT_EQ(file_bytes(folder + "/3.png"), "older picture");
    EXPECT_TRUE(leftovers(folder).empty());
    // Every name taken, or no folder: the reason names the file or the folder, and nothing is left.
    ASSERT_EQ(open_new_file(output, folder, "test"), "");
    EXPECT_EQ(place_new_file(output, {names[0], names[2]}, placed),
              "cannot write '" + names[0] + "': every name for this second is taken");
    EXPECT_TRUE(leftovers(folder).empty());
    EXPECT_EQ(open_new_file(output, folder + "/gone", "test"), "cannot write in '" + folder + "/gone': No such file or directory");
}

// One file by any of its names: after links, by device and inode; two new files by their folder.
TEST(OutputFile, TwoNamesAreOneFileWhenTheyReachTheSameFile) {
    std::string folder = temporary_folder();
    write_file(folder + "/a.png", "a", 0644);
    symlink("a.png", (folder + "/link.png").c_str());
    link((folder + "/a.png").c_str(), (folder + "/hard.png").c_str());
    mkdir((folder + "/sub").c_str(), 0755);
    struct Case {
        std::string first, second;
        bool one;
    } cases[] = {
        {folder + "/a.png", folder + "/link.png", true},
        {folder + "/a.png", folder + "/hard.png", true},
        {folder + "/a.png", folder + "/sub/../a.png", true},
        {folder + "/new.png", folder + "/sub/../new.png", true},
        {folder + "/new.png", folder + "/sub/new.png", false},
        {folder + "/a.png", folder + "/new.png", false},
        {"-", "-", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " and " + c.second);
        EXPECT_EQ(outputs_are_one_file(c.first, c.second), c.one);
        EXPECT_EQ(outputs_are_one_file(c.second, c.first), c.one);
    }
}

}  // namespace
