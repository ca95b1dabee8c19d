// chase.h -- kestiran's program state and its two steps: a run's set-up and one frame.
#pragma once
#include <cstdint>

#include "keyboard.h"

namespace chase {

constexpr int most_points = 15;

// Program-wide state, as the chase has always kept it; arrays are indexed from 1.
extern float point_x[most_points + 1];
extern float point_y[most_points + 1];
extern int16_t point_count;
extern int16_t speed_class;     // m of the run, kept for the run log
extern float step_fraction;
extern int16_t dot_mode;        // -1 a dot run, 0 a line run
extern float frame_distance;
extern float delta_x;
extern float delta_y;
extern int16_t target;
extern KeyText key_text;

enum class FrameEnd {
    next_frame,   // the points are still apart: another frame follows
    met,          // frame_distance came to 70 or less: the run is over
    key,          // a key other than Escape: the next run starts
    escape,       // the program ends
};

void reset_state();   // every variable zero, as at start-up
void set_up_run();
FrameEnd run_frame();

}  // namespace chase
