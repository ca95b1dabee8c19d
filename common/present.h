// present.h -- turns the attribute picture into a window's 32-bit pixels: through the registers, scaled
// (by whole pixels, or to fill the destination sharply) and centred, the border colour around it. Pure
// memory; the window supplies the buffer.
#pragma once
#include <cstdint>
#include <string>

#include "palette.h"
#include "screen.h"

// How the picture is fitted to the destination. whole: the largest whole factor that fits (the picture
// sharp, the rest border); fixed: that factor, or the largest whole one below it that fits; fit: the
// largest 4:3 area, each picture pixel a block of whole destination pixels with at most one blended seam
// row or column between blocks. Every mode shows the whole picture on a destination smaller than it,
// each destination pixel the average of the picture pixels it covers, so a one-pixel line stays visible.
enum class ScaleMode : uint8_t { whole, fixed, fit };
struct Scaling {
    ScaleMode mode = ScaleMode::whole;
    int factor = 1;   // fixed's
};
constexpr int most_scale_factor = 16;
// "whole", "fit" or a whole number from 1 to most_scale_factor; false for anything else.
bool parse_scaling(const std::string& text, Scaling& scaling);

// Where the picture lands in the destination. scale is the whole number of destination pixels per
// picture pixel, or 0 when the picture is resampled (fit between whole factors, or shrunk).
struct Viewport {
    int x, y, width, height;
    int scale;
};

Viewport fit_viewport(int destination_width, int destination_height, const Scaling& scaling = {});

struct PresentTarget {
    uint32_t* pixels;
    int pitch;   // bytes from one row to the next
    int width, height;   // the whole destination's
    // The destination pixel that pixels holds: a target may be one block of the destination (the pixels of
    // one request), holding only what is drawn there.
    int left = 0, top = 0;
};

struct PresentRect {
    int x, y, width, height;
};

// Dirty tiles side by side in a row share one rectangle, and equal runs in consecutive rows one too; a
// presentation of changes gives a tile changed in part up to most_tile_bands rectangles of its own.
constexpr int most_tile_bands = 4;
constexpr int most_present_rects = tile_rows * tile_columns * most_tile_bands;

struct PresentRects {
    int count;
    PresentRect rects[most_present_rects];
};

// values: each register already in the destination's pixel format, border_register last.
// The whole destination: picture and border. written gets the one rectangle covering it.
// Blended pixels mix each of the four bytes separately: the format must keep 8 bits a channel in bytes.
void present_whole_picture(const AttributePicture& picture, const uint32_t values[colour_register_count],
                           const PresentTarget& target, PresentRects& written, const Scaling& scaling = {});
// Only the picture's dirty tiles; the border is left alone. written gets the rectangles touched.
void present_dirty_tiles(const AttributePicture& picture, const uint32_t values[colour_register_count],
                         const PresentTarget& target, PresentRects& written, const Scaling& scaling = {});

// shown: the window's view of the picture (screen.h), what the destination shows; remember_picture
// after present_whole_picture. Of shown's dirty tiles, only the pixels that differ from it: each tile's
// changed rows in bands (rows that changed next to each other one band, as wide as their changes), a
// tile changed throughout joining its neighbours as present_dirty_tiles does; shown is brought up to
// date, nothing left dirty. A dot drawn over in the same colour costs nothing, and a few pixels cost a
// few destination rows instead of a tile's.
void present_changes(const AttributePicture& picture, PictureView& shown, const uint32_t values[colour_register_count],
                     const PresentTarget& target, PresentRects& written, const Scaling& scaling = {});
// present_changes in two steps, for a caller that draws each rectangle into a block of its own (the
// request that carries it) rather than into one destination. find_changes: the rectangles of a destination
// width x height that the changes need, shown brought up to date. draw_rects: rects[i] drawn into
// targets[i], targets of one destination size; a rect may be any band of rows of one find_changes gave.
// The second draw_rects draws them all into one destination.
void find_changes(const AttributePicture& picture, PictureView& shown, int width, int height, PresentRects& written,
                  const Scaling& scaling = {});
void draw_rects(const AttributePicture& picture, const uint32_t values[colour_register_count],
                const PresentTarget& target, const PresentRect* rects, int count, const Scaling& scaling = {});
void draw_rects(const AttributePicture& picture, const uint32_t values[colour_register_count],
                const PresentTarget* targets, const PresentRect* rects, int count, const Scaling& scaling = {});
