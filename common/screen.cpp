// screen.cpp -- the attribute picture and the drawing services. Every service replaces the attributes of
// the pixels it draws, marks their tiles for the next presentation and charges its period cost.
#include "screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "font.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

AttributePicture screen;

namespace {

// Far beyond any screen: keeps rounding of wild coordinates within a long and lines finite.
constexpr double coordinate_limit = 1 << 20;

// Nearest whole number, halves to even (the FPU's default rounding), without a library call: SSE2's
// conversion rounds in the current mode, which is nearest-even; elsewhere adding and taking away
// 1.5 x 2^52 leaves no fraction bits, rounded the same way (no compiler folds that without -ffast-math).
inline long round_to_pixel(double value) {
    value = -coordinate_limit < value ? value : -coordinate_limit;   // NaN too
    value = value < coordinate_limit ? value : coordinate_limit;
#if defined(__SSE2__) && defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(value));
#else
    constexpr double shift = 6755399441055744.0;
    double shifted = value + shift;
    return static_cast<long>(shifted - shift);
#endif
}

// The same where the result is used only if it lands on the screen: SSE2's conversion alone, whose
// answer for NaN or a value beyond a long (the lowest long) is off the screen too. A point that rounds
// onto the screen rounds the same either way; one that does not is off the screen either way.
inline long round_if_on_screen(double value) {
#if defined(__SSE2__) && defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(value));
#else
    return round_to_pixel(value);
#endif
}

inline bool on_screen(long x, long y) {
    return x >= 0 && x < screen_width && y >= 0 && y < screen_height;
}

inline void mark_tile(long x, long y) {
    screen.dirty_tiles[unsigned(y) / tile_size] |= uint64_t{1} << (unsigned(x) / tile_size);
}

// The tile columns from each one on, and up to each one: a span of them is one of each. Two loads
// cost less than two shifts by a variable count.
struct TileSpanMasks {
    uint64_t from[tile_columns];
    uint64_t up_to[tile_columns];
};
constexpr TileSpanMasks tile_span_masks = [] {
    TileSpanMasks masks{};
    for (int column = 0; column < tile_columns; ++column) {
        masks.from[column] = all_tile_columns & ~((uint64_t{1} << column) - 1);
        masks.up_to[column] = (uint64_t{2} << column) - 1;
    }
    return masks;
}();

// The tiles of columns x1 <= x2, all on the screen, as a tile row's bits.
inline uint64_t tile_span(long x1, long x2) {
    return tile_span_masks.from[unsigned(x1) / tile_size] & tile_span_masks.up_to[unsigned(x2) / tile_size];
}

// Columns x1 <= x2 of row y, all on the screen.
inline void mark_tile_span(long y, long x1, long x2) {
    screen.dirty_tiles[unsigned(y) / tile_size] |= tile_span(x1, x2);
}

// Sets one pixel known to lie on the screen.
inline void plot(long x, long y, uint8_t attribute) {
    screen.pixels[y][x] = attribute;
    mark_tile(x, y);
}

void mark_all_tiles_dirty() {
    for (uint64_t& row : screen.dirty_tiles) row = all_tile_columns;
}

inline void plot_clipped(long x, long y, uint8_t attribute) {
    if (on_screen(x, y)) plot(x, y, attribute);
}

// A 16-colour plane write keeps four bits.
inline uint8_t as_attribute(int attribute) { return static_cast<uint8_t>(attribute & 15); }

// Sixteen pixels of a row as one value (GCC's and Clang's vector extension, plain scalar code where the
// target has no vectors).
typedef uint8_t Row16 __attribute__((vector_size(16)));

// The growth stamps millions of squares of at most 11 x 11: each row is read and written as one 16-byte
// value.
void fill_narrow(long x1, long y1, long width, long height, uint8_t attribute) {
    // Sixteen lanes from here: all ones in the first `width`.
    static const uint8_t ones_then_zeros[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Row16 in_box;
    std::memcpy(&in_box, ones_then_zeros + 16 - width, sizeof in_box);
    const Row16 colour = in_box & attribute, outside = ~in_box;
    const uint64_t tiles = tile_span(x1, x1 + width - 1);
    for (long y = y1; y < y1 + height; ++y) {
        uint8_t* row = &screen.pixels[y][x1];   // up to 15 bytes past it: the next row, or the margin
        Row16 old;
        std::memcpy(&old, row, sizeof old);
        Row16 now = (old & outside) | colour;
        std::memcpy(row, &now, sizeof now);
        screen.dirty_tiles[unsigned(y) / tile_size] |= tiles;
    }
}

// Inline: the growth loop stamps its squares through it.
inline void fill_clipped(long x1, long y1, long x2, long y2, uint8_t attribute) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0L);
    y1 = std::max(y1, 0L);
    x2 = std::min(x2, long{screen_width - 1});
    y2 = std::min(y2, long{screen_height - 1});
    if (x1 > x2 || y1 > y2) {
        charge(service_costs.box_fixed);
        return;
    }
    long width = x2 - x1 + 1, height = y2 - y1 + 1;
    charge(service_costs.box_fixed + uint64_t{service_costs.box_per_pixel} * width * height);
    if (width <= 16 && height <= 31) {
        fill_narrow(x1, y1, width, height, attribute);
        return;
    }
    for (long y = y1; y <= y2; ++y) {
        std::memset(&screen.pixels[y][x1], attribute, static_cast<size_t>(width));
        mark_tile_span(y, x1, x2);
    }
}

constexpr int picture_reader_count = 3;
PictureView views[picture_reader_count];
// The pace's picture: for each tile's row, the attributes as the pace last saw them and beside them the
// stamp of the service at which each last changed, in one cache line (the growth draws all over the
// screen: a changed pixel's compare and its stamp are one memory access, not two). The pace's view
// holds only its dirty tiles.
struct PaceStretch {
    uint8_t seen[tile_size];
    ChangeStamp latest[tile_size];
};
alignas(64) PaceStretch pace_picture[screen_height][tile_columns];

}  // namespace

PictureView& picture_view(PictureReader reader) {
    for (int row = 0; row < tile_rows; ++row) {
        uint64_t drawn = screen.dirty_tiles[row];
        if (drawn == 0) continue;
        for (PictureView& view : views) view.dirty_tiles[row] |= drawn;
        screen.dirty_tiles[row] = 0;
    }
    return views[static_cast<int>(reader)];
}

void remember_picture(const AttributePicture& picture, PictureView& view) {
    std::memcpy(view.pixels, picture.pixels, sizeof view.pixels);
    for (uint64_t& row : view.dirty_tiles) row = 0;
}

bool any_tile_dirty(const PictureView& view) {
    for (uint64_t row : view.dirty_tiles)
        if (row & all_tile_columns) return true;
    return false;
}

void start_pace_view(const Pacer& pacer) {
    const ChangeStamp long_ago = old_change_stamp(pacer);
    for (int y = 0; y < screen_height; ++y)
        for (int column = 0; column < tile_columns; ++column) {
            PaceStretch& stretch = pace_picture[y][column];
            std::memcpy(stretch.seen, &screen.pixels[y][column * tile_size], tile_size);
            std::fill_n(stretch.latest, tile_size, long_ago);
        }
    // The drawing so far goes to the other readers' views; the pace has taken it in.
    for (uint64_t& row : picture_view(PictureReader::pace).dirty_tiles) row = 0;
}

int pace_seen_attribute(int x, int y) { return pace_picture[y][x / tile_size].seen[x % tile_size]; }

void note_picture_changes(Pacer& pacer, PictureView& view) {
    if (stamp_sweep_due(pacer))
        for (auto& row : pace_picture)
            for (PaceStretch& stretch : row)
                for (ChangeStamp& latest : stretch.latest) sweep_change_stamp(pacer, latest);
    for_each_dirty_tile(view.dirty_tiles, [&](int x, int top) {
        for (int y = top; y < top + tile_size; ++y) {
            const uint8_t* now = &screen.pixels[y][x];
            PaceStretch& stretch = pace_picture[y][x / tile_size];
            uint64_t now_words[2], then_words[2];
            std::memcpy(now_words, now, sizeof now_words);
            std::memcpy(then_words, stretch.seen, sizeof then_words);
            if (now_words[0] == then_words[0] && now_words[1] == then_words[1]) continue;
            for (int i = 0; i < tile_size; ++i)
                if (now[i] != stretch.seen[i]) note_pixel_change(pacer, stretch.latest[i]);
            std::memcpy(stretch.seen, now, tile_size);
        }
    });
    for (uint64_t& row : view.dirty_tiles) row = 0;
}

void reset_screen() {
    std::memset(screen.pixels, 0, sizeof screen.pixels);
    screen.cursor_row = 1;
    screen.cursor_column = 1;
    mark_all_tiles_dirty();
}

void clear_screen() {
    std::memset(screen.pixels, 0, sizeof screen.pixels);
    screen.cursor_row = 1;
    screen.cursor_column = 1;
    mark_all_tiles_dirty();
    charge(service_costs.screen_clear);
    // A new picture: the platform sets its pace at the next poll rather than a service later.
    ++screen.clears;
    next_service_ns.store(virtual_time_ns, std::memory_order_relaxed);
}

void write_line(std::string_view text) {
    for (unsigned char code : text) {
        if (screen.cursor_column > text_columns) {   // a long line wraps like the PC's
            screen.cursor_column = 1;
            ++screen.cursor_row;
        }
        if (screen.cursor_row <= text_rows) {
            long left = long{cell_width} * (screen.cursor_column - 1);
            long top = long{cell_height} * (screen.cursor_row - 1);
            for (int r = 0; r < cell_height; ++r) {
                uint8_t bits = font_glyphs[code][r];
                for (int c = 0; c < cell_width; ++c)
                    plot(left + c, top + r, (bits & (0x80 >> c)) ? text_attribute : 0);
            }
        }
        ++screen.cursor_column;
    }
    // Below the last row nothing is drawn; the cursor stays just past it.
    screen.cursor_row = std::min(screen.cursor_row + 1, text_rows + 1);
    screen.cursor_column = 1;
    charge(service_costs.text_line);
}

void set_pixel(double x, double y, int attribute) {
    charge(service_costs.pixel_set);
    plot_clipped(round_if_on_screen(x), round_if_on_screen(y), as_attribute(attribute));
}

namespace {

// Bresenham over all octants: every step moves one pixel along the major axis, so a line of n pixels
// takes exactly n steps, both ends included.
inline void charge_line(long x, long y, long end_x, long end_y) {
    long pixels = std::max(std::labs(end_x - x), std::labs(end_y - y)) + 1;
    charge(service_costs.line_fixed + service_costs.line_per_pixel * uint64_t(pixels));
}

// A line with an end off the screen, one pixel at a time, each clipped.
void line_clipped(long x, long y, long end_x, long end_y, uint8_t colour) {
    charge_line(x, y, end_x, end_y);
    long dx = std::labs(end_x - x), dy = -std::labs(end_y - y);
    long step_x = x < end_x ? 1 : -1, step_y = y < end_y ? 1 : -1;
    long error = dx + dy;
    for (long n = std::max(dx, -dy) + 1; n > 0; --n) {
        plot_clipped(x, y, colour);
        long twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += step_x;
        }
        if (twice <= dx) {
            error += dx;
            y += step_y;
        }
    }
}


// Both ends on the screen, so every pixel between: the hot path of a line run. The same pixels as
// line_clipped, drawn a stretch at a time: a stretch ends where the line leaves a tile row (16 pixel
// rows) or ends, and only there are its tiles marked, from the column where it entered the row to the
// one it left it at (x only ever moves one way). Inside a stretch the loop keeps the pixel's address
// and the error, biased so that its sign alone says whether the minor axis steps.
void line_on_screen(long x, long y, long end_x, long end_y, uint8_t colour) {
    const long dx = std::labs(end_x - x), dy = std::labs(end_y - y);
    charge(service_costs.line_fixed + service_costs.line_per_pixel * uint64_t(std::max(dx, dy) + 1));
    const long step_x = x < end_x ? 1 : -1, step_y = y < end_y ? 1 : -1;
    const long row_step = step_y * screen_width, diagonal = step_x + row_step;
    uint8_t* pixel = &screen.pixels[y][x];
    // steps of y before the line leaves this tile row, and the pixel rows in it from y on
    long rows_left = step_y > 0 ? tile_size - (y & (tile_size - 1)) : (y & (tile_size - 1)) + 1;
    long entered_x = x;
    auto column = [&] { return static_cast<long>(pixel - screen.pixels[y]); };
    // Marks the tiles of the tile row of pixel row `row` that the line crossed, up to column last_x.
    auto leave_tile_row = [&](long row, long last_x) {
        mark_tile_span(row, std::min(entered_x, last_x), std::max(entered_x, last_x));
        rows_left = tile_size;
    };
    if (dx >= dy) {
        // x steps on every pixel, y on some: with the error e of line_clipped kept doubled, y steps
        // when 2e <= dx, that is when bias = 2e - dx - 1 is negative.
        long bias = dx - 2 * dy - 1;
        const long across = -2 * dy, down = 2 * dx - 2 * dy;
        // The y steps, a tile row at a time; after the last of them only x moves, to the end.
        for (long y_steps_left = dy; y_steps_left > 0;) {
            long stretch = std::min(y_steps_left, rows_left);
            y_steps_left -= stretch;
            rows_left -= stretch;
            y += step_y * stretch;
            do {   // one row of the line: its pixels up to the next y step
                *pixel = colour;
                while (bias >= 0) {
                    bias += across;
                    pixel += step_x;
                    *pixel = colour;
                }
                bias += down;
                pixel += diagonal;
            } while (--stretch != 0);
            if (rows_left == 0) {
                long now_x = column();
                leave_tile_row(y - step_y, now_x - step_x);
                entered_x = now_x;
            }
        }
        for (long left = std::labs(end_x - column()) + 1; left > 0; --left) {
            *pixel = colour;
            pixel += step_x;
        }
    } else {
        // y steps on every pixel, x on some: x steps when 2e >= -dy, that is when
        // bias = -dy - 2e - 1 is negative.
        long bias = dy - 2 * dx - 1;
        const long along = -2 * dx, aside = 2 * dy - 2 * dx;
        auto step = [&] {   // one row on, and a column too when the error says so
            if (bias < 0) {
                bias += aside;
                pixel += diagonal;
            } else {
                bias += along;
                pixel += row_step;
            }
        };
        for (long pixels_left = dy + 1;;) {
            long stretch = std::min(pixels_left, rows_left);   // pixels in this tile row
            pixels_left -= stretch;
            for (;;) {
                *pixel = colour;
                if (--stretch == 0) break;
                step();
            }
            if (pixels_left == 0) break;
            // The step into the next tile row.
            y += step_y * (rows_left - 1);
            long last_x = column();
            leave_tile_row(y, last_x);
            y += step_y;
            step();
            entered_x = column();
        }
        y = end_y;
    }
    mark_tile_span(y, std::min(entered_x, end_x), std::max(entered_x, end_x));
}

}  // namespace

void draw_line(double x1, double y1, double x2, double y2, int attribute) {
    uint8_t colour = as_attribute(attribute);
    long x = round_if_on_screen(x1), y = round_if_on_screen(y1);
    long end_x = round_if_on_screen(x2), end_y = round_if_on_screen(y2);
    if (on_screen(x, y) && on_screen(end_x, end_y))
        line_on_screen(x, y, end_x, end_y, colour);
    else
        line_clipped(round_to_pixel(x1), round_to_pixel(y1), round_to_pixel(x2), round_to_pixel(y2), colour);
}

void draw_circle(double x, double y, double radius, int attribute) {
    charge(service_costs.circle);
    long centre_x = round_to_pixel(x), centre_y = round_to_pixel(y), r = round_to_pixel(radius);
    if (r < 0) return;
    uint8_t colour = as_attribute(attribute);
    // Midpoint circle: one octant, mirrored eight ways (radius 3 gives the 16-pixel ring).
    long ox = 0, oy = r, decision = 1 - r;
    while (ox <= oy) {
        const long offsets[8][2] = {{ox, oy}, {-ox, oy}, {ox, -oy}, {-ox, -oy},
                                    {oy, ox}, {-oy, ox}, {oy, -ox}, {-oy, -ox}};
        for (const auto& offset : offsets) plot_clipped(centre_x + offset[0], centre_y + offset[1], colour);
        ++ox;
        if (decision < 0) {
            decision += 2 * ox + 1;
        } else {
            --oy;
            decision += 2 * (ox - oy) + 1;
        }
    }
}

void fill_box(double x1, double y1, double x2, double y2, int attribute) {
    fill_clipped(round_to_pixel(x1), round_to_pixel(y1), round_to_pixel(x2), round_to_pixel(y2),
                 as_attribute(attribute));
}

void fill_box(int x1, int y1, int x2, int y2, int attribute) {
    fill_clipped(x1, y1, x2, y2, as_attribute(attribute));
}

int read_pixel(double x, double y) {
    long column = round_if_on_screen(x), row = round_if_on_screen(y);
    if (!on_screen(column, row)) return read_pixel(-1, -1);   // charged like any other read
    return read_pixel(static_cast<int>(column), static_cast<int>(row));
}
