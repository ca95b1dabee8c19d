// main.cpp -- dorvak: coloured squares that grow by random sampling until they fill the screen.
#include <cinttypes>
#include <cstdio>

#include "growth.h"
#include "options.h"
#include "platform.h"
#include "title.h"

namespace {
const ProgramInfo dorvak = {"dorvak", "--steps", "growth step",
                            "Coloured squares grow by random sampling until they fill the screen (Velorium)."};
}

int main(int argc, char** argv) {
    ProgramOptions options = start_program(argc, argv, dorvak);
    bool log_runs = options.log_runs;
    set_graphics_mode();
    show_title("DORVAK v1");
    // Counts steps over all runs and is what the limit is compared with; run_steps starts again at
    // 0 for each run.
    uint64_t steps = 0;
    for (uint64_t run = 1;; ++run) {
        // Puts the score back to 16. A coloured sample adds 1, so reaching 60 takes at least 44
        // steps.
        growth::set_up_run();
        uint64_t run_steps = 0;
        growth::StepEnd end;
        do {
            end = growth::run_step();
            ++steps;
            ++run_steps;
            // The usual case, first: the run goes on and the limit is not reached.
            if (end == growth::StepEnd::next_step && steps != options.limit) continue;
            // Tested before the limit, so Escape on the very last allowed step ends the program
            // with no run line.
            if (end == growth::StepEnd::escape) end_program();
            // steps is already 1 at the first test, so a limit of 0 does not stop the first step.
            bool at_limit = steps == options.limit;
            if (log_runs && (end == growth::StepEnd::covered || at_limit)) {
                char line[128];
                // A run that reaches 60 exactly at the limit is logged as "score", though the
                // program still ends by limit.
                std::snprintf(line, sizeof line, "run %" PRIu64 " threshold=%d half_side=%d steps=%" PRIu64 " end=%s",
                              run, growth::threshold, growth::half_side, run_steps,
                              end == growth::StepEnd::covered ? "score" : "limit");
                print_run_line(line);
            }
            if (at_limit) end_program(ProgramEnd::limit);
        } while (end == growth::StepEnd::next_step);
    }
}
