// main.cpp -- kestiran: points on a ring chasing each other along pursuit curves.
#include <cinttypes>
#include <cstdio>

#include "chase.h"
#include "options.h"
#include "platform.h"
#include "title.h"

namespace {
// Starts the program from its options, shows the title, then plays one chase run after another,
// frame by frame, until Escape or the frame limit ends it.
const ProgramInfo kestiran = {"kestiran", "--frames", "frame",
                              "Points on a ring chase each other along pursuit curves (Velorium)."};
}

int main(int argc, char** argv) {
    ProgramOptions options = start_program(argc, argv, kestiran);
    bool log_runs = options.log_runs;
    set_graphics_mode();
    show_title("KESTIRAN v1");
    uint64_t frames = 0;
    for (uint64_t run = 1;; ++run) {
        chase::set_up_run();
        uint64_t run_frames = 0;
        chase::FrameEnd end;
        do {
            end = chase::run_frame();
            // Counted before the limit test below, so a limit of 1 stops after the first frame;
            // this count goes on across runs, run_frames starts again with each.
            ++frames;
            ++run_frames;
            if (end == chase::FrameEnd::escape) end_program();
            bool at_limit = frames == options.limit;
            // A run ended by a key leaves no line unless the limit falls on that frame; when the
            // points meet on it, the line says distance.
            if (log_runs && (end == chase::FrameEnd::met || at_limit)) {
                char line[128];
                std::snprintf(line, sizeof line, "run %" PRIu64 " %s points=%d class=%d frames=%" PRIu64 " end=%s",
                              run, chase::dot_mode ? "dot" : "line", chase::point_count, chase::speed_class,
                              run_frames, end == chase::FrameEnd::met ? "distance" : "limit");
                print_run_line(line);
            }
            if (at_limit) end_program(ProgramEnd::limit);
        } while (end == chase::FrameEnd::next_frame);
    }
}
