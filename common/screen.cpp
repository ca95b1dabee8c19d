// screen.cpp -- the attribute picture and the drawing services. Every service replaces the attributes of
// the pixels it draws, marks their tiles for the next presentation and charges its period cost.
#include "screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "font.h"

Screen screen;

namespace {

// Far beyond any screen: keeps rounding of wild coordinates within a long and lines finite.
constexpr double coordinate_limit = 1 << 20;

inline bool on_screen(long x, long y) {
    return x >= 0 && x < screen_width && y >= 0 && y < screen_height;
}

inline void mark_tile(long x, long y) {
    screen.dirty_tiles[unsigned(y) / tile_size] |= uint64_t{1} << (unsigned(x) / tile_size);
}

inline void mark_tile_span(long y, long x1, long x2) {
    long first = x1 / tile_size, last = x2 / tile_size;
    uint64_t bits = (last - first >= 63) ? ~uint64_t{0}
                                         : ((uint64_t{1} << (last - first + 1)) - 1) << first;
    screen.dirty_tiles[y / tile_size] |= bits;
}

// Sets one pixel known to lie on the screen.
inline void plot(long x, long y, uint8_t attribute) {
    uint8_t& pixel = screen.pixels[y][x];
    screen.pixels_taken_from_background += (pixel == 0) & (attribute != 0);
    pixel = attribute;
    mark_tile(x, y);
}

inline void plot_clipped(long x, long y, uint8_t attribute) {
    if (on_screen(x, y)) plot(x, y, attribute);
}

// A 16-colour plane write keeps four bits.
inline uint8_t as_attribute(int attribute) { return static_cast<uint8_t>(attribute & 15); }

void fill_clipped(long x1, long y1, long x2, long y2, uint8_t attribute) {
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
    long width = x2 - x1 + 1;
    for (long y = y1; y <= y2; ++y) {
        uint8_t* row = &screen.pixels[y][x1];
        if (attribute != 0)
            for (long i = 0; i < width; ++i) screen.pixels_taken_from_background += (row[i] == 0);
        std::memset(row, attribute, static_cast<size_t>(width));
        mark_tile_span(y, x1, x2);
    }
    charge(service_costs.box_fixed + uint64_t{service_costs.box_per_pixel} * width * (y2 - y1 + 1));
}

}  // namespace

long round_to_pixel(double value) {
    if (!(value > -coordinate_limit)) return static_cast<long>(-coordinate_limit);   // NaN too
    if (value > coordinate_limit) return static_cast<long>(coordinate_limit);
    return static_cast<long>(std::nearbyint(value));
}

void mark_all_tiles_dirty() {
    for (uint64_t& row : screen.dirty_tiles) row = (uint64_t{1} << tile_columns) - 1;
}

void clear_dirty_tiles() {
    for (int row = 0; row < tile_rows; ++row) {
        screen.tiles_for_recording[row] |= screen.dirty_tiles[row];
        screen.dirty_tiles[row] = 0;
    }
}

void take_recording_tiles(uint64_t tiles[tile_rows], bool only_reader) {
    for (int row = 0; row < tile_rows; ++row) {
        tiles[row] = screen.tiles_for_recording[row] | screen.dirty_tiles[row];
        screen.tiles_for_recording[row] = 0;
        if (only_reader) screen.dirty_tiles[row] = 0;
    }
}

bool any_tile_dirty() {
    for (uint64_t row : screen.dirty_tiles)
        if (row) return true;
    return false;
}

void reset_screen() {
    std::memset(screen.pixels, 0, sizeof screen.pixels);
    screen.cursor_row = 1;
    screen.cursor_column = 1;
    screen.pixels_taken_from_background = 0;
    mark_all_tiles_dirty();
}

void clear_screen() {
    std::memset(screen.pixels, 0, sizeof screen.pixels);
    screen.cursor_row = 1;
    screen.cursor_column = 1;
    mark_all_tiles_dirty();
    charge(service_costs.screen_clear);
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
    plot_clipped(round_to_pixel(x), round_to_pixel(y), as_attribute(attribute));
}

void draw_line(double x1, double y1, double x2, double y2, int attribute) {
    long x = round_to_pixel(x1), y = round_to_pixel(y1);
    long end_x = round_to_pixel(x2), end_y = round_to_pixel(y2);
    uint8_t colour = as_attribute(attribute);
    // Bresenham over all octants: every step moves one pixel along the major axis, so a line of n
    // pixels takes exactly n steps, both ends included.
    long dx = std::labs(end_x - x), dy = -std::labs(end_y - y);
    long step_x = x < end_x ? 1 : -1, step_y = y < end_y ? 1 : -1;
    long error = dx + dy;
    long pixels = std::max(dx, -dy) + 1;
    charge(service_costs.line_fixed + service_costs.line_per_pixel * uint64_t(pixels));
    if (!on_screen(x, y) || !on_screen(end_x, end_y)) {
        for (long n = 0; n < pixels; ++n) {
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
        return;
    }
    // Both ends on the screen, so every pixel between: the hot path of a line run. The tiles of one
    // tile row are gathered in a register and the background count in another.
    uint8_t* pixel = &screen.pixels[y][x];
    long pixel_step_y = step_y * screen_width;
    uint64_t taken = 0;
    unsigned tile_row = unsigned(y) / tile_size;
    uint64_t row_tiles = 0;
    for (long left = pixels;;) {
        taken += (*pixel == 0);
        *pixel = colour;
        row_tiles |= uint64_t{1} << (unsigned(x) / tile_size);
        if (--left == 0) break;
        long twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += step_x;
            pixel += step_x;
        }
        if (twice <= dx) {
            error += dx;
            y += step_y;
            pixel += pixel_step_y;
            if (unsigned(y) / tile_size != tile_row) {
                screen.dirty_tiles[tile_row] |= row_tiles;
                tile_row = unsigned(y) / tile_size;
                row_tiles = 0;
            }
        }
    }
    screen.dirty_tiles[tile_row] |= row_tiles;
    if (colour != 0) screen.pixels_taken_from_background += taken;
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
    return read_pixel(static_cast<int>(round_to_pixel(x)), static_cast<int>(round_to_pixel(y)));
}
