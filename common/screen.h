// screen.h -- the 640 x 480 picture of colour attributes, its text cursor and the drawing operations.
// Pure memory: the window reads the picture at presentation time; nothing here knows about it.
#pragma once
#include <cstdint>
#include <string_view>
#include "pacing.h"

constexpr int screen_width = 640;
constexpr int screen_height = 480;
constexpr int text_columns = 80;
constexpr int text_rows = 30;
constexpr int cell_width = 8;
constexpr int cell_height = 16;
constexpr int text_attribute = 15;

// Presentation works on tiles: a drawing marks the tiles it touches, and each reader of the picture (the
// pace, the window, the recording) looks only at those.
constexpr int tile_size = 16;
constexpr int tile_columns = screen_width / tile_size;   // 40
constexpr int tile_rows = screen_height / tile_size;     // 30
constexpr uint64_t all_tile_columns = (uint64_t{1} << tile_columns) - 1;

// The screen: each pixel an attribute, 0-15, which the colour registers turn into a colour.
struct AttributePicture {
    uint8_t pixels[screen_height][screen_width];
    // A small box's rows are read and written 16 bytes at a time; the last row's may reach in here.
    uint8_t row_margin[16];
    int cursor_row;      // 1-based text row of the next write_line
    int cursor_column;   // 1-based; always 1 after a write_line
    // Tiles drawn since the readers' views last took them (picture_view): one bit per tile column, one
    // word per tile row.
    uint64_t dirty_tiles[tile_rows];
    uint64_t clears;   // clear_screen calls: each starts a new picture
};

extern AttributePicture screen;

// The services the programs draw with. Coordinates are rounded to the nearest pixel, halves to even;
// whatever falls off the screen is dropped.
void reset_screen();   // every pixel 0, cursor at row 1 column 1, whole picture dirty
void clear_screen();
void write_line(std::string_view text);
void set_pixel(double x, double y, int attribute);
void draw_line(double x1, double y1, double x2, double y2, int attribute);
void draw_circle(double x, double y, double radius, int attribute);
void fill_box(double x1, double y1, double x2, double y2, int attribute);
int read_pixel(double x, double y);   // -1 off the screen

// Whole-number forms of the same services, for callers that hold 16-bit integers (the growth loop).
// read_pixel_on_screen is read_pixel of a pixel known to be on the screen; square_on_screen says
// whether all the pixels within `reach` of (x, y), along each axis, are.
inline int read_pixel_on_screen(int x, int y) {
    charge(service_costs.pixel_read);
    return screen.pixels[y][x];
}
inline int read_pixel(int x, int y) {
    if (static_cast<unsigned>(x) >= unsigned(screen_width) || static_cast<unsigned>(y) >= unsigned(screen_height)) {
        charge(service_costs.pixel_read);
        return -1;
    }
    return read_pixel_on_screen(x, y);
}
inline bool square_on_screen(int x, int y, int reach) {
    return reach >= 0 && x >= reach && x < screen_width - reach && y >= reach && y < screen_height - reach;
}
void fill_box(int x1, int y1, int x2, int y2, int attribute);

// Calls visit(x, y) with the top-left pixel of every tile set in tiles, row by row, left to right.
template <typename Visit>
inline void for_each_dirty_tile(const uint64_t (&tiles)[tile_rows], Visit visit) {
    for (int row = 0; row < tile_rows; ++row)
        for (uint64_t bits = tiles[row] & all_tile_columns; bits != 0; bits &= bits - 1)
            visit(__builtin_ctzll(bits) * tile_size, row * tile_size);
}

// One reader's view of the picture: the tiles drawn since the reader last took them in, the only places
// where what it holds may differ from the screen, and the picture as it last took it in, which the window
// keeps here (what it shows); the pace and the recording keep theirs in shapes of their own (the pace
// beside its change stamps, the recording by tiles) and leave these pixels untouched.
struct PictureView {
    uint8_t pixels[screen_height][screen_width];
    uint64_t dirty_tiles[tile_rows];
};
// The readers, each with a view of its own: the pace (the rate rule sees what changed between its
// services), the window (what it shows) and the recording (the picture of its frame not yet written).
enum class PictureReader : uint8_t { pace, window, recording };
// The reader's view, its dirty tiles brought up to date with what has been drawn since any view last
// took them. Each reader takes in what it has looked at; no reader clears another's.
PictureView& picture_view(PictureReader reader);
void remember_picture(const AttributePicture& picture, PictureView& view);   // the view is the picture, nothing dirty
bool any_tile_dirty(const PictureView& view);

// The pace keeps the picture as it last saw it, and when each pixel last changed, beside its view, which
// holds only the pace's dirty tiles. start_pace_view: the pace sees the screen as it is, nothing dirty,
// no pixel changed lately (with a pacer just started).
void start_pace_view(const Pacer& pacer);
// The rate rule's look at the pace's dirty tiles (view: picture_view(PictureReader::pace)): every pixel
// unlike what the pace saw goes to the rate rule, and the pace sees it as it is now.
void note_picture_changes(Pacer& pacer, PictureView& view);
int pace_seen_attribute(int x, int y);   // what the pace saw of a pixel, for tests
