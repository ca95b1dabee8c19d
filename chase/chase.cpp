// chase.cpp -- the pursuit: every frame each point moves a fixed fraction of the way towards the next
// point of the ring, the last towards the first. Expressions are evaluated in double precision and
// rounded to single precision only where a variable stores them, as the old program's floats were.
#include "chase.h"

#include <cmath>

#include "random.h"
#include "random_colour.h"
#include "screen.h"
#include "platform.h"

namespace chase {

float point_x[most_points + 1];
float point_y[most_points + 1];
int16_t point_count;
int16_t speed_class;
float step_fraction;
int16_t dot_mode;
float frame_distance;
float delta_x;
float delta_y;
int16_t target;
KeyText key_text;

namespace {
constexpr double start_circle_radius = 3;
constexpr double stop_distance = 70;
}  // namespace

void reset_state() {
    for (int i = 0; i <= most_points; ++i) point_x[i] = point_y[i] = 0;
    point_count = speed_class = dot_mode = target = 0;
    step_fraction = frame_distance = delta_x = delta_y = 0;
    key_text = KeyText{};
}

void set_up_run() {
    point_count = static_cast<int16_t>(rand_below(10) + 6);
    speed_class = rand_below(11);
    step_fraction = static_cast<float>(15.0 / ((100.0 * speed_class + 100.0) * point_count));
    dot_mode = static_cast<int16_t>(~dot_mode);
    if (dot_mode != 0) step_fraction = static_cast<float>(double{step_fraction} / 2.0);
    clear_screen();
    for (int16_t i = 1; i <= point_count; ++i) {
        point_x[i] = rand_below(640);
        point_y[i] = rand_below(480);
        set_random_colour(i);
        if (dot_mode != 0) draw_circle(point_x[i], point_y[i], start_circle_radius, i);
    }
}

FrameEnd run_frame() {
    // The variables are the program's, but the drawing writes bytes, which could alias them: the frame
    // works in locals and leaves each variable as the last point left it. The drawing never writes the
    // points, so the next point, read before point i is drawn, is point i at the next step.
    const int16_t count = point_count;
    const double fraction = step_fraction;
    float distance = 0, dx = 0, dy = 0;
    int16_t next = 0;
    float x = point_x[1], y = point_y[1];
    // Point i moves towards (next_x, next_y), which it has just been drawn from or to.
    auto move = [&](int16_t i, float next_x, float next_y) {
        dx = static_cast<float>(double{next_x} - double{x});
        dy = static_cast<float>(double{next_y} - double{y});
        const double wide_dx = dx, wide_dy = dy;
        distance = static_cast<float>(double{distance} + std::fabs(wide_dx) + std::fabs(wide_dy));
        point_x[i] = static_cast<float>(double{x} + wide_dx * fraction);
        point_y[i] = static_cast<float>(double{y} + wide_dy * fraction);
        x = next_x;
        y = next_y;
    };
    // The last point chases the first, which has moved already: the same loop, a line and a dot run
    // each with its own copy.
    if (dot_mode != 0) {
        for (int16_t i = 1; i <= count; ++i) {
            next = (i == count) ? 1 : static_cast<int16_t>(i + 1);
            set_pixel(x, y, i);
            move(i, point_x[next], point_y[next]);
        }
    } else {
        for (int16_t i = 1; i <= count; ++i) {
            next = (i == count) ? 1 : static_cast<int16_t>(i + 1);
            float next_x = point_x[next], next_y = point_y[next];
            draw_line(x, y, next_x, next_y, i);
            move(i, next_x, next_y);
        }
    }
    frame_distance = distance;
    if (count >= 1) {
        target = next;
        delta_x = dx;
        delta_y = dy;
    }
    key_text = poll_key();
    if (is_escape(key_text)) return FrameEnd::escape;
    if (!key_text_empty(key_text)) return FrameEnd::key;
    if (double{frame_distance} > stop_distance) return FrameEnd::next_frame;
    return FrameEnd::met;
}

}  // namespace chase
