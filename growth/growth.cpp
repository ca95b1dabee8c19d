// growth.cpp -- squares that grow by sampling: a sample on colour with enough empty space around it
// stamps another square of that colour. The screen itself is the only record of what is coloured.
#include "growth.h"

#include "platform.h"
#include "random.h"
#include "random_colour.h"
#include "screen.h"

namespace growth {

int16_t threshold;
int16_t half_side;
int16_t probe_distance;
int16_t seed_index;
int16_t& sample_score = seed_index;
int16_t sample_x;
int16_t sample_y;
int16_t sample_colour;
int16_t weight;
KeyText key_text;

// In the order they are read: corners weigh 8, edges 17; a probe off the screen counts as occupied.
const NeighbourProbe neighbour_probes[probe_count] = {
    {-1, -1, 8}, {0, -1, 17}, {1, -1, 8}, {1, 0, 17}, {-1, 1, 8}, {0, 1, 17}, {1, 1, 8}, {-1, 0, 17},
};

void reset_state() {
    threshold = half_side = probe_distance = seed_index = 0;
    sample_x = sample_y = sample_colour = weight = 0;
    key_text = KeyText{};
}

void stamp_square(int16_t colour, int16_t x, int16_t y) {
    int x1 = x - half_side, y1 = y - half_side;
    fill_box(x1, y1, x1 + probe_distance, y1 + probe_distance, colour);
}

void set_up_run() {
    threshold = rand_below(66);
    half_side = static_cast<int16_t>(rand_below(4) + 2);
    probe_distance = static_cast<int16_t>(2 * half_side);
    clear_screen();
    for (seed_index = 1; seed_index <= seed_count; ++seed_index) {
        sample_x = rand_below(640);
        sample_y = rand_below(480);
        set_random_colour(seed_index);
        stamp_square(seed_index, sample_x, sample_y);
    }
    sample_score = starting_score;
}

namespace {
// How many steps ahead the sample pixel is fetched. In a window at the period pace 4 and 8 steps ahead
// left part of the wait, 16 to 64 did equally well; the first this many steps of each block of draws go
// unfetched (the steps before them cannot see into it), so the least of those.
constexpr int prefetch_steps_ahead = 16;

// A step's sample read waits for memory when the screen has left the cache, as it has after each
// service's sleep. The step `prefetch_steps_ahead` on reads the pixel at its two draws (the column, then
// the row), already known while they lie in the random source's current block: that pixel is fetched now.
// A prefetch changes nothing; one for a step that a new run's set-up puts off costs only the fetch. The
// probes' rows are not fetched too: they cost as many instructions again and saved no time that showed.
// Inlined by force: GCC finds a function that only reads memory and prefetches "pure", and drops the call.
[[gnu::always_inline]] inline void prefetch_sample_ahead() {
    int y = peek_rand_below(2 * prefetch_steps_ahead + 1, 480);
    if (y < 0) return;   // not drawn yet: the row's output lies in the next block
    int x = peek_rand_below(2 * prefetch_steps_ahead, 640);
    __builtin_prefetch(&screen.pixels[y][x]);
}
}  // namespace

StepEnd run_step() {
    prefetch_sample_ahead();
    sample_x = rand_below(640);
    sample_y = rand_below(480);
    sample_colour = static_cast<int16_t>(read_pixel(int{sample_x}, int{sample_y}));
    if (sample_colour == 0) {
        if (sample_score > 2) sample_score = static_cast<int16_t>(sample_score - 2);
    } else {
        ++sample_score;
        // Most samples lie far enough inside the edges that no probe can fall off the screen.
        const int x = sample_x, y = sample_y, distance = probe_distance;
        int16_t sum = 0;
        if (square_on_screen(x, y, distance)) {
            for (const NeighbourProbe& probe : neighbour_probes)
                if (read_pixel_on_screen(x + probe.dx * distance, y + probe.dy * distance) == 0)
                    sum = static_cast<int16_t>(sum + probe.weight);
        } else {
            for (const NeighbourProbe& probe : neighbour_probes)
                if (read_pixel(x + probe.dx * distance, y + probe.dy * distance) == 0)
                    sum = static_cast<int16_t>(sum + probe.weight);
        }
        weight = sum;
        if (weight >= threshold) stamp_square(sample_colour, sample_x, sample_y);
    }
    key_text = poll_key();
    if (is_escape(key_text)) return StepEnd::escape;
    if (!key_text_empty(key_text)) return StepEnd::key;
    if (sample_score >= ending_score) return StepEnd::covered;
    return StepEnd::next_step;
}

}  // namespace growth
