// alternate.cpp -- times whole commands taken in turn, round after round, each spawned directly (no shell
// between), so that a change in the machine's load falls on all of them alike; prints each command's
// median and spread and, for each command after the first, the median and spread of its ratio to the
// first within a round.
//
//   alternate ROUNDS WARM_UP_ROUNDS COMMAND [-- COMMAND ...]
//
// A round runs the commands in order and the next round in the reverse order, so that neither is always
// the one after the other. Their output goes to /dev/null. Output, one line a figure:
//   command 1: median 6.71 ms [6.50-7.20 ms], 20 runs
//   ratio 2/1: median 1.32 [1.25-1.40]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the command to its end; its time in milliseconds, or a negative number if it failed.
double timed_run(const std::vector<char*>& command) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int error = posix_spawnp(&child, command[0], &files, nullptr, command.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
        std::fprintf(stderr, "alternate: cannot start %s: %s\n", command[0], std::strerror(error));
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "alternate: %s failed (status %d)\n", command[0], status);
        return -1;
    }
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_spread(const char* label, const std::vector<double>& values, const char* unit) {
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%s: median %.4g%s [%.4g-%.4g%s], %zu runs\n", label, median(values), unit, *low, *high, unit,
                values.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: alternate ROUNDS WARM_UP_ROUNDS COMMAND [-- COMMAND ...]\n");
        return 2;
    }
    int rounds = std::atoi(argv[1]);
    int warm_up = std::atoi(argv[2]);
    if (rounds < 1 || warm_up < 0) {
        std::fprintf(stderr, "alternate: ROUNDS must be at least 1, WARM_UP_ROUNDS at least 0\n");
        return 2;
    }
    std::vector<std::vector<char*>> commands(1);
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
            continue;
        }
        commands.back().push_back(argv[i]);
    }
    for (auto& command : commands) {
        if (command.empty()) {
            std::fprintf(stderr, "alternate: an empty command\n");
            return 2;
        }
        command.push_back(nullptr);
    }
    size_t n = commands.size();
    std::vector<std::vector<double>> times(n);
    for (int round = -warm_up; round < rounds; ++round) {
        std::vector<double> this_round(n);
        for (size_t k = 0; k < n; ++k) {
            size_t which = round % 2 == 0 ? k : n - 1 - k;
            this_round[which] = timed_run(commands[which]);
            if (this_round[which] < 0) return 1;
        }
        if (round < 0) continue;
        for (size_t k = 0; k < n; ++k) times[k].push_back(this_round[k]);
    }
    for (size_t k = 0; k < n; ++k) {
        std::string label = "command " + std::to_string(k + 1);
        print_spread(label.c_str(), times[k], " ms");
    }
    for (size_t k = 1; k < n; ++k) {
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) ratios.push_back(times[k][size_t(round)] / times[0][size_t(round)]);
        std::string label = "ratio " + std::to_string(k + 1) + "/1";
        print_spread(label.c_str(), ratios, "");
    }
    return 0;
}
