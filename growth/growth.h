// growth.h -- dorvak's program state and its two steps: a run's set-up (with the seed phase) and one
// growth step.
#pragma once
#include <cstdint>

#include "keyboard.h"

namespace growth {

// Program-wide state, as the growth has always kept it.
extern int16_t threshold;
extern int16_t half_side;
extern int16_t probe_distance;
extern int16_t seed_index;
extern int16_t& sample_score;   // the same variable: the seed loop leaves 16, the score it starts from
extern int16_t sample_x;
extern int16_t sample_y;
extern int16_t sample_colour;
extern int16_t weight;
extern KeyText key_text;

struct NeighbourProbe {
    int8_t dx, dy;     // in units of probe_distance
    int16_t weight;
};
constexpr int probe_count = 8;
extern const NeighbourProbe neighbour_probes[probe_count];

constexpr int16_t seed_count = 15;
constexpr int16_t starting_score = 16;
constexpr int16_t ending_score = 60;

enum class StepEnd {
    next_step,   // another growth step follows
    covered,     // the score reached 60: the run is over
    key,         // a key other than Escape: the next run starts
    escape,      // the program ends
};

void reset_state();   // every variable zero, as at start-up
void set_up_run();    // parameters, clear, and the fifteen seeds; no keyboard poll
StepEnd run_step();
void stamp_square(int16_t colour, int16_t x, int16_t y);

}  // namespace growth
