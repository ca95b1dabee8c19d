// present.cpp -- the attribute picture to destination pixels: each picture pixel becomes a square of
// scale x scale pixels of its register's value; between whole factors, blocks of whole pixels with a
// blended seam where a block needs part of one more; on a destination smaller than the picture, each
// destination pixel the average of the picture pixels it covers.
#include "present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

uint32_t* pixel_at(const PresentTarget& target, int x, int y) {
    char* row = reinterpret_cast<char*>(target.pixels) + std::ptrdiff_t{y - target.top} * target.pitch;
    return reinterpret_cast<uint32_t*>(row) + (x - target.left);
}

void fill_area(const PresentTarget& target, int x1, int y1, int x2, int y2, uint32_t value) {
    if (x1 >= x2 || y1 >= y2) return;
    for (int y = y1; y < y2; ++y) std::fill_n(pixel_at(target, x1, y), x2 - x1, value);
}

// First destination pixel, counted from the viewport's edge, whose nearest picture pixel is at or past
// picture coordinate `source` (of `source_size` across a viewport `viewport_size` wide).
int first_covering(int source, int viewport_size, int source_size) {
    return static_cast<int>((int64_t{source} * viewport_size + source_size - 1) / source_size);
}

// Two picture pixels at a time through a table of every attribute pair, already widened to the scale:
// one load and one store per pair instead of a lookup and Scale stores per pixel.
constexpr int paired_scale_limit = 4;

struct PairTable {
    uint32_t pixels[256][2 * paired_scale_limit];
};

// Attributes are four bits: a 16-colour plane write keeps no more.
void make_pair_table(PairTable& table, const uint32_t* values, int scale) {
    if (scale < 1 || scale > paired_scale_limit) return;
    for (int pair = 0; pair < 256; ++pair) {
        std::fill_n(table.pixels[pair], scale, values[pair & 15]);
        std::fill_n(table.pixels[pair] + scale, scale, values[pair >> 4]);
    }
}

template <int Scale>
void widen_row(const uint8_t* source, int count, const uint32_t* values, const PairTable& table,
               uint32_t* out) {
    constexpr size_t pair_bytes = 2 * Scale * sizeof(uint32_t);
    int i = 0;
    // Eight pixels read at once; each byte pair folds into one table index, the left pixel in the low
    // nibble (the first byte is the word's lowest on a little-endian machine).
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel pairs are read as little-endian words");
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, source + i, sizeof word);
        word &= 0x0F0F0F0F0F0F0F0Full;
        word |= word >> 4;
        for (int pair = 0; pair < 4; ++pair) {
            std::memcpy(out, table.pixels[(word >> (16 * pair)) & 0xFF], pair_bytes);
            out += 2 * Scale;
        }
    }
    for (; i < count; ++i) {
        std::fill_n(out, Scale, values[source[i] & 15]);
        out += Scale;
    }
}

void widen_row_any(const uint8_t* source, int count, const uint32_t* values, const PairTable& table,
                   uint32_t* out, int scale) {
    switch (scale) {
    case 1: widen_row<1>(source, count, values, table, out); return;
    case 2: widen_row<2>(source, count, values, table, out); return;
    case 3: widen_row<3>(source, count, values, table, out); return;
    case 4: widen_row<4>(source, count, values, table, out); return;
    }
    for (int i = 0; i < count; ++i) {
        std::fill_n(out, scale, values[source[i] & 15]);
        out += scale;
    }
}

// One axis of a resampled picture: for each destination pixel the picture pixels it mixes and their
// weights, which add up to weight_total (a destination pixel across source pixels [d S / V, (d + 1) S / V)
// weighs each by its overlap; every overlap keeps a weight of at least 1, so no lit pixel is lost).
// Rebuilt only when the viewport's size changes.
constexpr int weight_bits = 10;
constexpr uint32_t weight_total = 1u << weight_bits;

struct AxisTaps {
    int source_size = 0, device_size = 0;
    std::vector<int> first;                       // per destination pixel: its first picture pixel
    std::vector<int> count;                       // how many it mixes; 1 is a plain copy
    std::vector<int> weight_at;                   // where its weights start
    std::vector<uint32_t> weights;
    std::vector<int> device_begin, device_end;    // per picture pixel: the destination pixels it reaches
};

AxisTaps horizontal_taps, vertical_taps;

void add_tap(AxisTaps& axis, int device, int source, uint32_t weight) {
    if (weight == 0) return;
    if (axis.count[device] == 0) {
        axis.first[device] = source;
        axis.weight_at[device] = int(axis.weights.size());
    }
    ++axis.count[device];
    axis.weights.push_back(weight);
    axis.device_begin[source] = std::min(axis.device_begin[source], device);
    axis.device_end[source] = std::max(axis.device_end[source], device + 1);
}

void build_axis(AxisTaps& axis, int source_size, int device_size) {
    if (axis.source_size == source_size && axis.device_size == device_size) return;
    const int S = source_size, V = device_size;
    axis.source_size = S;
    axis.device_size = V;
    axis.first.assign(V, 0);
    axis.count.assign(V, 0);
    axis.weight_at.assign(V, 0);
    axis.weights.clear();
    axis.device_begin.assign(S, V);
    axis.device_end.assign(S, 0);
    if (V >= S) {
        // Enlarged: each picture pixel gets k whole pixels; the V - kS pixels left over are seams
        // spread evenly over the S - 1 boundaries, at most one to a boundary, each half the one
        // neighbour and half the other. The picture keeps its sharp blocks and its exact size.
        int k = V / S, extra = V - k * S;
        int device = 0;
        int64_t seams_before = 0;
        for (int i = 0; i < S; ++i) {
            int64_t seams = S > 1 ? int64_t{i} * extra / (S - 1) : 0;
            if (seams > seams_before) {
                add_tap(axis, device, i - 1, weight_total / 2);
                add_tap(axis, device, i, weight_total / 2);
                ++device;
            }
            seams_before = seams;
            for (int j = 0; j < k; ++j) add_tap(axis, device++, i, weight_total);
        }
    } else {
        for (int d = 0; d < V; ++d) {
            int64_t from = int64_t{d} * S, to = int64_t{d + 1} * S;
            // The overlaps (of S in all) scaled to weight_total, the rounding given to the largest.
            uint32_t given = 0, largest = 0;
            int largest_at = -1;
            for (int i = int(from / V); i < S && int64_t{i} * V < to; ++i) {
                int64_t overlap = std::min(to, int64_t{i + 1} * V) - std::max(from, int64_t{i} * V);
                uint32_t weight = std::max<uint32_t>(1, uint32_t(overlap * weight_total / S));
                if (overlap <= 0) continue;
                add_tap(axis, d, i, weight);
                given += weight;
                if (weight > largest) largest = weight, largest_at = int(axis.weights.size()) - 1;
            }
            if (largest_at >= 0) axis.weights[largest_at] += weight_total - given;
        }
    }
}

// Enlarged between whole factors every seam is half one neighbour and half the other, so the picture
// is mixed in two passes: each picture row once across (its seam columns the mean of two pixels), then
// each destination row a copy of one such row, or on a seam row the mean of two. Byte by byte, rounded
// up: (a | b) - ((a ^ b) >> 1) is the mean of a and b rounded up, the top bit of each byte's half dropped.
inline uint32_t mean_up(uint32_t a, uint32_t b) { return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

std::vector<uint32_t> widened_rows[2];   // picture row r across the destination in [r & 1]
int widened_source[2] = {-1, -1};
int widened_from = 0, widened_to = 0;     // the destination columns they hold

const uint32_t* widened_row(const AttributePicture& picture, const uint32_t* values, int source_row, int x1, int x2) {
    int slot = source_row & 1;
    std::vector<uint32_t>& row = widened_rows[slot];
    if (widened_source[slot] == source_row && widened_from == x1 && widened_to == x2) return row.data();
    if (widened_from != x1 || widened_to != x2) widened_source[0] = widened_source[1] = -1;
    widened_from = x1;
    widened_to = x2;
    row.resize(size_t(x2 - x1));
    const AxisTaps& h = horizontal_taps;
    const uint8_t* source = picture.pixels[source_row];
    for (int dx = x1; dx < x2; ++dx) {
        int left = h.first[dx];
        uint32_t value = values[source[left] & 15];
        row[size_t(dx - x1)] = h.count[dx] == 1 ? value : mean_up(value, values[source[left + 1] & 15]);
    }
    widened_source[slot] = source_row;
    return row.data();
}

void draw_enlarged(const AttributePicture& picture, const uint32_t* values, const PresentTarget& target,
                   const Viewport& view, int x1, int y1, int x2, int y2) {
    const AxisTaps& v = vertical_taps;
    widened_source[0] = widened_source[1] = -1;   // the picture may have changed since the last draw
    for (int dy = y1; dy < y2; ++dy) {
        uint32_t* out = pixel_at(target, view.x + x1, view.y + dy);
        int top = v.first[dy];
        const uint32_t* upper = widened_row(picture, values, top, x1, x2);
        if (v.count[dy] == 1) {
            std::memcpy(out, upper, size_t(x2 - x1) * sizeof(uint32_t));
        } else {
            const uint32_t* lower = widened_row(picture, values, top + 1, x1, x2);
            for (int i = 0; i < x2 - x1; ++i) out[i] = mean_up(upper[i], lower[i]);
        }
    }
}

// A pixel's four bytes spread two to a 64-bit word, 32 bits apart, so that a weighted sum of up to
// 2^20 x 255 per byte adds two bytes at a time without carrying into the next.
inline uint64_t even_bytes(uint32_t v) { return (v & 0xFFu) | uint64_t(v & 0xFF0000u) << 16; }
inline uint64_t odd_bytes(uint32_t v) { return (v >> 8 & 0xFFu) | uint64_t(v >> 24) << 32; }

// The destination pixels [x1, x2) x [y1, y2), counted from the viewport's corner, each the weighted
// mix of its picture pixels, byte by byte; rounded up, so a pixel any lit picture pixel reaches is lit.
void draw_resampled(const AttributePicture& picture, const uint32_t* values, const PresentTarget& target,
                    const Viewport& view, int x1, int y1, int x2, int y2) {
    const AxisTaps& h = horizontal_taps;
    const AxisTaps& v = vertical_taps;
    uint64_t even[16], odd[16];
    for (int i = 0; i < 16; ++i) {
        even[i] = even_bytes(values[i]);
        odd[i] = odd_bytes(values[i]);
    }
    constexpr int shift = 2 * weight_bits;
    constexpr uint64_t round_up = ((uint64_t{1} << shift) - 1) * (1 | uint64_t{1} << 32);
    const int* h_first = h.first.data();
    const int* h_count = h.count.data();
    const int* h_at = h.weight_at.data();
    const uint32_t* h_weights = h.weights.data();
    for (int dy = y1; dy < y2; ++dy) {
        uint32_t* out = pixel_at(target, view.x, view.y + dy);
        const int rows = v.count[dy], top = v.first[dy];
        const uint32_t* row_weights = &v.weights[v.weight_at[dy]];
        const uint8_t* top_row = picture.pixels[top];
        for (int dx = x1; dx < x2; ++dx) {
            const int columns = h_count[dx], left = h_first[dx];
            if (rows == 1 && columns == 1) {
                out[dx] = values[top_row[left] & 15];
                continue;
            }
            const uint32_t* column_weights = h_weights + h_at[dx];
            uint64_t sum_even = round_up, sum_odd = round_up;
            for (int r = 0; r < rows; ++r) {
                const uint8_t* source = picture.pixels[top + r] + left;
                const uint64_t row_weight = row_weights[r];
                for (int c = 0; c < columns; ++c) {
                    uint64_t weight = row_weight * column_weights[c];
                    int attribute = source[c] & 15;
                    sum_even += weight * even[attribute];
                    sum_odd += weight * odd[attribute];
                }
            }
            out[dx] = uint32_t(sum_even >> shift & 0xFF) | uint32_t(sum_odd >> shift & 0xFF) << 8 |
                      uint32_t(sum_even >> (32 + shift) & 0xFF) << 16 | uint32_t(sum_odd >> (32 + shift) & 0xFF) << 24;
        }
    }
}

// The destination rectangle that the picture area [x1, x2) x [y1, y2) covers (the taps built when the
// picture is resampled).
PresentRect covered_rect(const Viewport& view, int x1, int y1, int x2, int y2) {
    if (view.scale < 1) {
        // A seam or an averaged pixel mixes neighbours: every destination pixel the area reaches.
        int left = horizontal_taps.device_begin[x1], right = horizontal_taps.device_end[x2 - 1];
        int top = vertical_taps.device_begin[y1], bottom = vertical_taps.device_end[y2 - 1];
        return {view.x + left, view.y + top, right - left, bottom - top};
    }
    PresentRect rect;
    rect.x = view.x + first_covering(x1, view.width, screen_width);
    rect.y = view.y + first_covering(y1, view.height, screen_height);
    rect.width = view.x + first_covering(x2, view.width, screen_width) - rect.x;
    rect.height = view.y + first_covering(y2, view.height, screen_height) - rect.y;
    return rect;
}

// Draws the destination rectangle rect, inside the viewport (at a whole scale, its sides on block edges).
void draw_rect(const AttributePicture& picture, const uint32_t* values, const PairTable& table,
               const PresentTarget& target, const Viewport& view, const PresentRect& rect) {
    int left = rect.x - view.x, top = rect.y - view.y, right = left + rect.width, bottom = top + rect.height;
    if (rect.width <= 0 || rect.height <= 0) return;
    if (view.scale < 1) {
        if (view.width >= screen_width && view.height >= screen_height)
            draw_enlarged(picture, values, target, view, left, top, right, bottom);
        else
            draw_resampled(picture, values, target, view, left, top, right, bottom);
        return;
    }
    // Each picture row is converted once; the destination rows below it in its block are copies.
    const int scale = view.scale, x1 = left / scale, x2 = right / scale;
    const size_t row_bytes = size_t(rect.width) * sizeof(uint32_t);
    for (int y = top; y < bottom;) {
        int row = y / scale, block_end = std::min(bottom, (row + 1) * scale);
        uint32_t* out = pixel_at(target, rect.x, view.y + y);
        widen_row_any(&picture.pixels[row][x1], x2 - x1, values, table, out, scale);
        for (int k = y + 1; k < block_end; ++k) std::memcpy(pixel_at(target, rect.x, view.y + k), out, row_bytes);
        y = block_end;
    }
}

// Draws the picture area [x1, x2) x [y1, y2) and returns the destination rectangle it covers.
PresentRect draw_area(const AttributePicture& picture, const uint32_t* values, const PairTable& table,
                      const PresentTarget& target, const Viewport& view, int x1, int y1, int x2, int y2) {
    PresentRect rect = covered_rect(view, x1, y1, x2, y2);
    draw_rect(picture, values, table, target, view, rect);
    return rect;
}

bool any_dirty(const uint64_t (&tiles)[tile_rows]) {
    for (uint64_t row : tiles)
        if (row & all_tile_columns) return true;
    return false;
}

// A rectangle under one of the previous tile row's that it continues (same columns, touching) makes that
// one taller; otherwise it is a new one. Its index either way.
int add_rect(PresentRects& written, const int* open, int open_count, const PresentRect& rect) {
    for (int i = 0; i < open_count; ++i) {
        PresentRect& above = written.rects[open[i]];
        if (above.x == rect.x && above.width == rect.width && above.y + above.height == rect.y) {
            above.height += rect.height;
            return open[i];
        }
    }
    written.rects[written.count] = rect;
    return written.count++;
}

}  // namespace

bool parse_scaling(const std::string& text, Scaling& scaling) {
    if (text == "whole" || text == "fit") {
        scaling = {text == "fit" ? ScaleMode::fit : ScaleMode::whole, 1};
        return true;
    }
    if (text.empty() || text.size() > 2 || text[0] == '0') return false;
    int factor = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        factor = factor * 10 + (c - '0');
    }
    if (factor > most_scale_factor) return false;
    scaling = {ScaleMode::fixed, factor};
    return true;
}

Viewport fit_viewport(int destination_width, int destination_height, const Scaling& scaling) {
    Viewport view{};
    if (destination_width <= 0 || destination_height <= 0) return view;
    int scale = std::min(destination_width / screen_width, destination_height / screen_height);
    if (scaling.mode == ScaleMode::fixed) scale = std::min(scale, std::max(scaling.factor, 1));
    if (scale >= 1 && scaling.mode != ScaleMode::fit) {
        view.width = screen_width * scale;
        view.height = screen_height * scale;
        view.scale = scale;
    } else {
        // The largest 4:3 area that fits; a whole factor when it happens to be one.
        int unit = std::min(destination_width / 4, destination_height / 3);
        view.width = 4 * unit;
        view.height = 3 * unit;
        if (view.width % screen_width == 0 && view.width >= screen_width) view.scale = view.width / screen_width;
    }
    view.x = (destination_width - view.width) / 2;
    view.y = (destination_height - view.height) / 2;
    return view;
}

namespace {

// What drawing into the view needs: the sampling taps when it shrinks the picture, the pixel pairs. The
// pairs are made again only when the registers' values or the scale change: a presentation of a few
// changes would otherwise spend as long on the table as on the pixels.
PairTable pair_table;
uint32_t pair_values[16];
int pair_scale = 0;   // 0: no table yet

// The taps of a viewport below the whole scales, which both where a rectangle lands and its drawing need.
void prepare_taps(const Viewport& view) {
    if (view.scale < 1) {
        build_axis(horizontal_taps, screen_width, view.width);
        build_axis(vertical_taps, screen_height, view.height);
    }
}

const PairTable& prepare_drawing(const Viewport& view, const uint32_t* values) {
    prepare_taps(view);
    if (view.scale != pair_scale || std::memcmp(pair_values, values, sizeof pair_values) != 0) {
        make_pair_table(pair_table, values, view.scale);
        std::memcpy(pair_values, values, sizeof pair_values);
        pair_scale = view.scale;
    }
    return pair_table;
}

}  // namespace

void present_whole_picture(const AttributePicture& picture, const uint32_t values[colour_register_count],
                           const PresentTarget& target, PresentRects& written, const Scaling& scaling) {
    written.count = 0;
    if (target.width <= 0 || target.height <= 0) return;
    Viewport view = fit_viewport(target.width, target.height, scaling);
    // The border register paints the letterbox, as the overscan did on a monitor.
    uint32_t border = values[border_register];
    int right = view.x + view.width, bottom = view.y + view.height;
    fill_area(target, 0, 0, target.width, view.y, border);
    fill_area(target, 0, view.y, view.x, bottom, border);
    fill_area(target, right, view.y, target.width, bottom, border);
    fill_area(target, 0, bottom, target.width, target.height, border);
    if (view.width > 0) {
        const PairTable& table = prepare_drawing(view, values);
        draw_area(picture, values, table, target, view, 0, 0, screen_width, screen_height);
    }
    written.rects[written.count++] = {0, 0, target.width, target.height};
}

void present_dirty_tiles(const AttributePicture& picture, const uint32_t values[colour_register_count],
                         const PresentTarget& target, PresentRects& written, const Scaling& scaling) {
    written.count = 0;
    Viewport view = fit_viewport(target.width, target.height, scaling);
    if (view.width <= 0 || !any_dirty(picture.dirty_tiles)) return;
    const PairTable& table = prepare_drawing(view, values);
    // Rectangles that reach the bottom of the previous tile row, which a run below may extend.
    int open[tile_columns], open_count = 0;
    int reached[tile_columns], reached_count = 0;
    for (int row = 0; row < tile_rows; ++row) {
        uint64_t bits = picture.dirty_tiles[row] & all_tile_columns;
        reached_count = 0;
        int column = 0;
        while (bits >> column) {
            while (!((bits >> column) & 1)) ++column;
            int first = column;
            while (column < tile_columns && ((bits >> column) & 1)) ++column;
            PresentRect rect = draw_area(picture, values, table, target, view, first * tile_size,
                                         row * tile_size, column * tile_size, (row + 1) * tile_size);
            if (rect.width <= 0 || rect.height <= 0) continue;   // sampled down to nothing
            reached[reached_count++] = add_rect(written, open, open_count, rect);
        }
        std::copy(reached, reached + reached_count, open);
        open_count = reached_count;
    }
}

namespace {

// A box of picture pixels, [x1, x2) x [y1, y2); empty when x1 == x2.
struct Box {
    int x1, y1, x2, y2;
};

// The changed pixels of one tile, 8 bytes compared at a time, as at most most_tile_bands boxes: rows
// that changed next to each other share one (the span of them all), unchanged rows part them, and a band
// past the last joins it. Returns how many.
int changed_bands(const AttributePicture& picture, const PictureView& shown, int column, int row, Box* bands) {
    static_assert(tile_size == 16, "a tile row is two 64-bit words");
    const int x = column * tile_size;
    int count = 0;
    bool open = false;
    uint64_t left_bytes = 0, right_bytes = 0;   // the open band's differences folded together
    auto close = [&] {
        // Little-endian: the first pixel is the word's lowest byte.
        int first = left_bytes ? __builtin_ctzll(left_bytes) / 8 : 8 + __builtin_ctzll(right_bytes) / 8;
        int last = right_bytes ? 8 + (63 - __builtin_clzll(right_bytes)) / 8 : (63 - __builtin_clzll(left_bytes)) / 8;
        bands[count - 1].x1 = x + first;
        bands[count - 1].x2 = x + last + 1;
        open = false;
    };
    for (int y = row * tile_size; y < (row + 1) * tile_size; ++y) {
        uint64_t now[2], before[2];
        std::memcpy(now, &picture.pixels[y][x], sizeof now);
        std::memcpy(before, &shown.pixels[y][x], sizeof before);
        uint64_t a = now[0] ^ before[0], b = now[1] ^ before[1];
        if ((a | b) == 0) {
            if (open) close();
            continue;
        }
        if (!open) {
            if (count == most_tile_bands) {
                --count;   // the last band reaches down to this row
            } else {
                bands[count] = {x, y, x, y};
                left_bytes = right_bytes = 0;
            }
            ++count;
            open = true;
        }
        bands[count - 1].y2 = y + 1;
        left_bytes |= a;
        right_bytes |= b;
    }
    if (open) close();
    return count;
}

}  // namespace

void find_changes(const AttributePicture& picture, PictureView& shown, int width, int height, PresentRects& written,
                  const Scaling& scaling) {
    written.count = 0;
    Viewport view = fit_viewport(width, height, scaling);
    if (view.width <= 0 || !any_dirty(shown.dirty_tiles)) return;
    prepare_taps(view);
    // Rectangles that reach the bottom of the previous tile row, which one below may extend.
    constexpr int most_in_row = tile_columns * most_tile_bands;
    int open[most_in_row], open_count = 0;
    int reached[most_in_row], reached_count = 0;
    Box bands[tile_columns][most_tile_bands];
    int band_count[tile_columns];
    for (int row = 0; row < tile_rows; ++row) {
        uint64_t bits = shown.dirty_tiles[row] & all_tile_columns;
        shown.dirty_tiles[row] = 0;
        reached_count = 0;
        if (bits == 0) {
            open_count = 0;
            continue;
        }
        for (int column = 0; column < tile_columns; ++column) band_count[column] = 0;
        for (uint64_t left = bits; left; left &= left - 1) {
            int column = __builtin_ctzll(left);
            band_count[column] = changed_bands(picture, shown, column, row, bands[column]);
        }
        auto whole_tile = [&](int c) {
            const Box& b = bands[c][0];
            return band_count[c] == 1 && b.x1 == c * tile_size && b.x2 == (c + 1) * tile_size &&
                   b.y1 == row * tile_size && b.y2 == (row + 1) * tile_size;
        };
        for (int column = __builtin_ctzll(bits); column < tile_columns;) {
            int end = column + 1, count = band_count[column];
            Box run = count > 0 ? bands[column][0] : Box{0, 0, 0, 0};
            if (whole_tile(column)) {
                while (end < tile_columns && whole_tile(end)) run.x2 = bands[end++][0].x2;
                count = 1;
            }
            for (int band = 0; band < count; ++band) {
                Box box = count == 1 ? run : bands[column][band];
                for (int y = box.y1; y < box.y2; ++y)
                    std::memcpy(&shown.pixels[y][box.x1], &picture.pixels[y][box.x1], size_t(box.x2 - box.x1));
                PresentRect rect = covered_rect(view, box.x1, box.y1, box.x2, box.y2);
                if (rect.width <= 0 || rect.height <= 0) continue;   // sampled down to nothing
                reached[reached_count++] = add_rect(written, open, open_count, rect);
            }
            // On to the next dirty tile.
            uint64_t after = end < tile_columns ? bits >> end : 0;
            column = after ? end + __builtin_ctzll(after) : tile_columns;
        }
        std::copy(reached, reached + reached_count, open);
        open_count = reached_count;
    }
}

namespace {

// rects[i] drawn into targets[i], or all of them into targets[0] where the targets are not each its own.
void draw_rects_into(const AttributePicture& picture, const uint32_t* values, const PresentTarget* targets,
                     bool each_its_own, const PresentRect* rects, int count, const Scaling& scaling) {
    if (count <= 0) return;
    Viewport view = fit_viewport(targets[0].width, targets[0].height, scaling);
    if (view.width <= 0) return;
    const PairTable& table = prepare_drawing(view, values);
    for (int i = 0; i < count; ++i) draw_rect(picture, values, table, targets[each_its_own ? i : 0], view, rects[i]);
}

}  // namespace

void draw_rects(const AttributePicture& picture, const uint32_t values[colour_register_count],
                const PresentTarget* targets, const PresentRect* rects, int count, const Scaling& scaling) {
    draw_rects_into(picture, values, targets, true, rects, count, scaling);
}

void draw_rects(const AttributePicture& picture, const uint32_t values[colour_register_count],
                const PresentTarget& target, const PresentRect* rects, int count, const Scaling& scaling) {
    draw_rects_into(picture, values, &target, false, rects, count, scaling);
}

void present_changes(const AttributePicture& picture, PictureView& shown, const uint32_t values[colour_register_count],
                     const PresentTarget& target, PresentRects& written, const Scaling& scaling) {
    find_changes(picture, shown, target.width, target.height, written, scaling);
    draw_rects(picture, values, target, written.rects, written.count, scaling);
}
