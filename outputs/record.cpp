// record.cpp -- the animated GIF of a run, its blocks through gif_file.h. Frames are written as they
// come: a frame is made when it is sampled, from the tiles drawn since the sample before, and its image
// data waits until the next change tells its delay; the recording keeps one picture (what the file shows
// with that frame), never more, by tiles: only the tiles drawn in take memory. A frame is the smallest
// rectangle that holds every pixel that looks different, the others in it transparent: its image data
// comes from our own LZW encoder (gif_lzw.h), fed the transparent stretches as runs. The header waits
// for the first frame, so that its colour table is the run's. The file is opened and finished by the
// rules of output_file.h, like the screenshot.
#include "outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif_file.h"
#include "gif_lzw.h"
#include "output_file.h"
#include "palette.h"
#include "screen.h"

namespace {

constexpr int table_size = gif_table_size;   // the 16 attributes: four-bit codes
constexpr int most_delay = 65535;       // a GIF delay is 16 bits of hundredths
constexpr uint64_t second_ns = 1000000000;
constexpr uint64_t last_frame_rest = 100;   // hundredths: the end of a recording is seen before it loops

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // columns x0 .. x1 - 1, rows y0 .. y1 - 1
};

// A row of a tile that differs from the frame before: bit i of pixels is the pixel at x + i that looks
// different; was is what the row held, so that the frame can be made again (a second sample in its time).
struct ChangedRow {
    uint16_t y, x;
    uint16_t pixels;
    uint8_t was[tile_size];
};

// The picture the file shows once the unwritten frame is written, tile by tile: a tile that has only ever
// held attribute 0 has no room and reads as zero_tile, so a run touches the memory of the tiles it draws
// in and no more (a fresh page costs more than the comparisons of a whole frame).
constexpr int tile_pixels = tile_size * tile_size;   // a tile's rows one after another
constexpr uint8_t zero_tile[tile_pixels] = {};
struct TilePicture {
    uint16_t room_of[tile_rows][tile_columns];   // 0: none, all 0; else 1 + its room
    uint64_t room_columns[tile_rows];            // bit c: tile (row, c) has a room
    int rooms_used = 0;
    uint8_t rooms[tile_rows * tile_columns][tile_pixels];
};

// Which pixels of the frame being written look the same as what the file shows.
struct Looks {
    uint8_t differ[16][16];   // [a][b]: 0 when a pixel shown as a that is now b looks the same, so it can
                              // stay transparent, else 1
    bool kept_same;           // a pixel that kept its attribute looks the same: no register changed
    bool by_attribute;        // a pixel looks different exactly when its attribute changed: no register
                              // changed and no two colours are alike (every frame of a run but its first)
};

struct Recording {
    GifWriter gif;                               // into the output's stream
    GifColour local_table[table_size];
    OutputFile output;
    int fps = default_record_fps;
    std::string failure;                         // the first write error, if any
    // A frame is made when it is sampled, from the tiles the recording's view of the screen (picture_view)
    // says were drawn since, and written when the next change comes, its delay known then. The colours
    // of the frames written, of the unwritten one, of the file:
    ColourRegister shown_colours[16];
    ColourRegister latest_colours[16];
    ColourRegister global_colours[16];
    uint32_t latest_generation = 0;
    bool pending = false;                        // a frame made, not yet written
    uint64_t pending_slot = 0;                   // its frame number on the recording's clock
    uint64_t pending_taken[tile_rows];           // the tiles the picture took from the screen for it
    uint64_t pending_looked[tile_rows];          // the tiles looked at for its changes: every tile after a
                                                 // register change, since every pixel may look different
    Rect pending_rect;                           // its rectangle and transparent index
    int pending_transparent = gif_no_transparent;
    // Its rows that differ from the frame before, top to bottom and left to right, the encoder's order
    // (none for the first frame, which carries every pixel).
    ChangedRow changed_rows[screen_height * tile_columns];
    size_t changed_row_count = 0;
    uint64_t frames_written = 0;
    LzwEncoder lzw;                              // its image data, fed as runs
    TilePicture picture;                         // what the file shows with the unwritten frame
    // The last Looks worked out and the colours it was worked out for: the colours seldom change.
    Looks looks;
    ColourRegister looks_before[16], looks_now[16];
    bool looks_known = false;
};

Recording rec;
bool active = false;
std::string stop_reason;   // a write failed mid-run: told once

// Frame k begins at the first nanosecond at or after k / fps seconds.
uint64_t slot_of(uint64_t recording_ns) {
    return recording_ns / second_ns * rec.fps + recording_ns % second_ns * rec.fps / second_ns;
}
uint64_t slot_time(uint64_t slot) {
    uint64_t fps = uint64_t(rec.fps);
    return slot / fps * second_ns + (slot % fps * second_ns + fps - 1) / fps;
}
// Where frame k begins in the file, in hundredths, rounded: the delays add up to the clock's time.
uint64_t slot_hundredths(uint64_t slot) { return (slot * 200 + uint64_t(rec.fps)) / (2 * uint64_t(rec.fps)); }
uint64_t hundredths_of(uint64_t ns) { return (ns + 5000000) / 10000000; }

bool same_colour(const ColourRegister& a, const ColourRegister& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void fill_table(GifColour* entries, const ColourRegister colours[16]) {
    for (int i = 0; i < table_size; ++i) {
        Rgb8 colour = register_colour(colours[i]);
        entries[i] = {colour.red, colour.green, colour.blue};
    }
}

void note_gif_failure() {
    if (rec.failure.empty()) rec.failure = std::strerror(rec.gif.error ? rec.gif.error : EIO);
}

// transparent: the index that leaves a pixel as it was, or gif_no_transparent. Each frame lies on the
// ones before it.
bool put_control(int delay, int transparent) { return gif_put_control(rec.gif, delay, transparent); }

// A frame that changes nothing: carries the rest of a delay longer than one GIF delay holds.
bool put_filler(int delay) {
    uint8_t nothing = 0;
    lzw_begin(rec.lzw);
    lzw_put_pixels(rec.lzw, &nothing, 1);
    lzw_finish(rec.lzw);
    return put_control(delay, 0) && gif_put_image(rec.gif, 0, 0, 1, 1, nullptr) && lzw_write(rec.gif, rec.lzw);
}

bool put_loop_forever() { return gif_put_loop_forever(rec.gif); }

// The screen's size, its colour table and the loop, written with the first frame: the global table holds
// that frame's colours, which the run has set by then (the mode switch's would put a local table on every
// frame of the run).
void put_header() {
    std::memcpy(rec.global_colours, rec.latest_colours, sizeof rec.global_colours);
    GifColour entries[table_size];
    fill_table(entries, rec.global_colours);
    bool ok = rec.failure.empty() && gif_put_header(rec.gif, screen_width, screen_height, entries) && put_loop_forever();
    if (!ok) note_gif_failure();
}

// Eight pixels, the first in the lowest byte.
uint64_t eight_pixels(const uint8_t* pixels) {
    uint64_t word;
    std::memcpy(&word, pixels, sizeof word);
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
    return word;
}

#if !defined(__SSE2__)
// Bit i of the result: byte i of the word is not 0.
unsigned nonzero_bytes(uint64_t word) {
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    uint64_t high = (((word & low7) + low7) | word) & ~low7;   // each byte's top bit: the byte is not 0
    return unsigned((high >> 7) * 0x0102040810204080 >> 56);
}
#endif

// Bit i: pixel i of the two tile rows differs. One compare of the sixteen where the processor has one.
unsigned differing_pixels(const uint8_t* was, const uint8_t* now) {
#if defined(__SSE2__)
    __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(was)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(now)));
    return unsigned(_mm_movemask_epi8(same)) ^ 0xffff;
#else
    return nonzero_bytes(eight_pixels(was) ^ eight_pixels(now)) |
           nonzero_bytes(eight_pixels(was + 8) ^ eight_pixels(now + 8)) << 8;
#endif
}

// Bit i: pixel i of a tile's row is attribute 0.
unsigned zero_pixels(const uint8_t* pixels) {
#if defined(__SSE2__)
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)),
                                                     _mm_setzero_si128())));
#else
    return ~(nonzero_bytes(eight_pixels(pixels)) | nonzero_bytes(eight_pixels(pixels + 8)) << 8) & 0xffff;
#endif
}

// Bit i: pixel i of a tile's row looks different (differing: those whose attribute differs), where a
// pixel may look different though its attribute did not change, or look the same though it did.
unsigned changed_pixels(const Looks& looks, const uint8_t* was, const uint8_t* now, unsigned differing) {
    unsigned candidates = differing;
    if (!looks.kept_same) {   // after a register change, any pixel may
        // A row that kept one attribute throughout (most of a fresh screen) looks different whole or not at all.
        uint64_t uniform = uint64_t{now[0]} * 0x0101010101010101;
        if (differing == 0 && eight_pixels(now) == uniform && eight_pixels(now + 8) == uniform)
            return looks.differ[now[0]][now[0]] ? 0xffff : 0;
        candidates = 0xffff;
    }
    unsigned changed = 0;
    for (unsigned bits = candidates; bits; bits &= bits - 1) {
        int i = __builtin_ctz(bits);
        changed |= unsigned{looks.differ[was[i]][now[i]]} << i;   // no branch: it goes either way
    }
    return changed;
}

// How a frame with the colours `now` looks against the frames before it, with the colours `before`.
// Worked out again only when the colours are not those of the last time.
const Looks& looks_between(const ColourRegister* before, const ColourRegister* now) {
    if (rec.looks_known && std::memcmp(rec.looks_before, before, sizeof rec.looks_before) == 0 &&
        std::memcmp(rec.looks_now, now, sizeof rec.looks_now) == 0)
        return rec.looks;
    Looks& looks = rec.looks;
    looks.kept_same = true;
    looks.by_attribute = true;
    for (int a = 0; a < 16; ++a) {
        for (int b = 0; b < 16; ++b) {
            looks.differ[a][b] = !same_colour(before[a], now[b]);
            looks.by_attribute = looks.by_attribute && looks.differ[a][b] == (a != b);
        }
        looks.kept_same = looks.kept_same && !looks.differ[a][a];
    }
    std::memcpy(rec.looks_before, before, sizeof rec.looks_before);
    std::memcpy(rec.looks_now, now, sizeof rec.looks_now);
    rec.looks_known = true;
    return looks;
}

// ---- the recording's picture, by tiles ----

void clear_picture() {
    std::memset(rec.picture.room_of, 0, sizeof rec.picture.room_of);
    std::memset(rec.picture.room_columns, 0, sizeof rec.picture.room_columns);
    rec.picture.rooms_used = 0;
}

// Tile (row, column) of the picture, its rows one after another.
const uint8_t* picture_tile(int row, int column) {
    int room = rec.picture.room_of[row][column];
    return room ? rec.picture.rooms[room - 1] : zero_tile;
}

// The same, to be written: a tile without a room gets one, all 0. No tile gives its room back, so there
// is always one.
inline uint8_t* tile_to_write(int row, int column) {
    uint16_t& room = rec.picture.room_of[row][column];
    if (__builtin_expect(room == 0, 0)) {
        room = uint16_t(++rec.picture.rooms_used);
        rec.picture.room_columns[row] |= uint64_t{1} << column;
        std::memset(rec.picture.rooms[room - 1], 0, tile_pixels);
    }
    return rec.picture.rooms[room - 1];
}

// Whether the picture's tile and the screen's, whose top left pixel is at `screen_tile`, differ anywhere.
bool tile_differs(const uint8_t* tile, const uint8_t* screen_tile) {
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (int y = 0; y < tile_size; ++y, tile += tile_size, screen_tile += screen_width)
        any = _mm_or_si128(any, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tile)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(screen_tile))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xffff;
#else
    uint64_t any = 0;
    for (int y = 0; y < tile_size; ++y, tile += tile_size, screen_tile += screen_width)
        any |= (eight_pixels(tile) ^ eight_pixels(screen_tile)) | (eight_pixels(tile + 8) ^ eight_pixels(screen_tile + 8));
    return any != 0;
#endif
}

// Whether the screen's tile whose top left pixel is at `screen_tile` is all 0.
bool tile_is_zero(const uint8_t* screen_tile) {
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 16
    for (int y = 0; y < tile_size; ++y)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(screen_tile + y * screen_width)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xffff;
#else
    return !tile_differs(zero_tile, screen_tile);
#endif
}

// Whether the screen differs from the picture in any of the tiles `tiles`.
bool any_tile_differs(const uint64_t (&tiles)[tile_rows]) {
    for (int row = 0; row < tile_rows; ++row)
        for (uint64_t bits = tiles[row] & all_tile_columns; bits; bits &= bits - 1) {
            int column = __builtin_ctzll(bits);
            if (tile_differs(picture_tile(row, column), &screen.pixels[row * tile_size][column * tile_size]))
                return true;
        }
    return false;
}

// ---- finding a frame ----

struct FoundFrame {
    size_t rows = 0;              // changed rows, in rec.changed_rows
    Rect rect = {screen_width, screen_height, 0, 0};
    bool zero_taken = false;      // a changed pixel takes attribute 0
};

// The first frame carries the whole picture: the picture takes the screen's tiles `taken`.
FoundFrame find_first_frame(const uint64_t (&taken)[tile_rows]) {
    for (int row = 0; row < tile_rows; ++row)
        for (uint64_t bits = taken[row] & all_tile_columns; bits; bits &= bits - 1) {
            int column = __builtin_ctzll(bits);
            const uint8_t* from = &screen.pixels[row * tile_size][column * tile_size];
            // A tile of 0 that has no room needs none.
            if (rec.picture.room_of[row][column] == 0 && tile_is_zero(from)) continue;
            uint8_t* tile = tile_to_write(row, column);
            for (int y = 0; y < tile_size; ++y) std::memcpy(tile + y * tile_size, from + y * screen_width, tile_size);
        }
    FoundFrame found;
    found.rect = {0, 0, screen_width, screen_height};
    return found;
}

// A frame being found: what its changed rows have told so far.
struct FrameSearch {
    FoundFrame found;
    unsigned column_pixels[tile_columns] = {};   // the changed pixels of each tile column, all rows at once
    unsigned zero_hits = 0;                      // changed pixels that take attribute 0
};

// Row in_tile of tile (row, column) has changed from was to now: attributes, the pixels whose attribute
// differs; pixels, those that look different. The picture takes the row; tile is where it keeps the tile.
inline void note_changed_row(FrameSearch& search, int row, int column, int in_tile, const uint8_t* was,
                             const uint8_t* now, unsigned attributes, unsigned pixels, const uint8_t*& tile) {
    int y = row * tile_size + in_tile;
    ChangedRow& changed = rec.changed_rows[search.found.rows++];
    changed.y = uint16_t(y);
    changed.x = uint16_t(column * tile_size);
    changed.pixels = uint16_t(pixels);
    std::memcpy(changed.was, was, tile_size);
    // Pixels left transparent look the same but may hold another attribute: the picture takes the rows
    // whole.
    if (attributes) {
        uint8_t* room = tile_to_write(row, column);
        tile = room;
        std::memcpy(room + in_tile * tile_size, now, tile_size);
    }
    if (pixels == 0) return;
    search.zero_hits |= zero_pixels(now) & pixels;
    search.column_pixels[column] |= pixels;
    search.found.rect.y0 = std::min(search.found.rect.y0, y);
    search.found.rect.y1 = y + 1;
}

FoundFrame found_frame(const FrameSearch& search) {
    FoundFrame found = search.found;
    for (int column = 0; column < tile_columns; ++column)
        if (search.column_pixels[column]) {
            found.rect.x0 = std::min(found.rect.x0, column * tile_size + __builtin_ctz(search.column_pixels[column]));
            found.rect.x1 = column * tile_size + 32 - __builtin_clz(search.column_pixels[column]);
        }
    found.zero_taken = search.zero_hits != 0;
    return found;
}

// Makes the picture the next frame's, taking the screen's rows in the tiles `taken`, and looks for what
// changed against the frame before in the tiles `looked` (those taken and, after a register change,
// others), a row of pixels at a time, so that the changed rows come in the encoder's order.
FoundFrame find_frame(const Looks& looks, const uint64_t (&taken)[tile_rows], const uint64_t (&looked)[tile_rows]) {
    FrameSearch search;
    for (int row = 0; row < tile_rows; ++row) {
        const uint64_t tiles = looked[row] & all_tile_columns;
        if (tiles == 0) continue;
        const uint8_t* tile_of[tile_columns];
        for (uint64_t bits = tiles; bits; bits &= bits - 1) {
            int column = __builtin_ctzll(bits);
            tile_of[column] = picture_tile(row, column);
        }
        for (int in_tile = 0; in_tile < tile_size; ++in_tile) {
            const uint8_t* screen_row = screen.pixels[row * tile_size + in_tile];
            for (uint64_t bits = tiles; bits; bits &= bits - 1) {
                int column = __builtin_ctzll(bits);
                const uint8_t* was = tile_of[column] + in_tile * tile_size;
                const uint8_t* now = taken[row] >> column & 1 ? screen_row + column * tile_size : was;
                unsigned attributes = differing_pixels(was, now);
                unsigned pixels = changed_pixels(looks, was, now, attributes);
                if (pixels || attributes)
                    note_changed_row(search, row, column, in_tile, was, now, attributes, pixels, tile_of[column]);
            }
        }
    }
    return found_frame(search);
}

// The same where a pixel looks different exactly when its attribute changed (every frame of a run but its
// first) and only the tiles taken are looked at: each tile is compared with the screen a tile at a time,
// and only the rows that differ are gone through again in the encoder's order. Most rows of a tile drawn
// in have not changed.
FoundFrame find_frame_by_attribute(const uint64_t (&taken)[tile_rows]) {
    FrameSearch search;
    for (int row = 0; row < tile_rows; ++row) {
        const uint64_t tiles = taken[row] & all_tile_columns;
        if (tiles == 0) continue;
        // The rows that differ, by their row in the tile: tile column and pixels, left to right.
        struct Differing {
            uint8_t column;
            uint16_t attributes;
        } differing[tile_size][tile_columns];
        int count[tile_size] = {};
        unsigned rows_differing = 0;   // bit in_tile: count[in_tile] is not 0
        const uint8_t* tile_of[tile_columns];
        for (uint64_t bits = tiles; bits; bits &= bits - 1) {
            int column = __builtin_ctzll(bits);
            const uint8_t* tile = tile_of[column] = picture_tile(row, column);
            const uint8_t* screen_tile = &screen.pixels[row * tile_size][column * tile_size];
#pragma GCC unroll 16
            for (int in_tile = 0; in_tile < tile_size; ++in_tile) {
                unsigned attributes = differing_pixels(tile + in_tile * tile_size, screen_tile + in_tile * screen_width);
                if (__builtin_expect(attributes != 0, 0)) {
                    differing[in_tile][count[in_tile]++] = {uint8_t(column), uint16_t(attributes)};
                    rows_differing |= 1u << in_tile;
                }
            }
        }
        for (unsigned rows = rows_differing; rows; rows &= rows - 1) {
            int in_tile = __builtin_ctz(rows);
            for (int k = 0; k < count[in_tile]; ++k) {
                int column = differing[in_tile][k].column;
                unsigned attributes = differing[in_tile][k].attributes;
                const uint8_t* was = tile_of[column] + in_tile * tile_size;
                const uint8_t* now = &screen.pixels[row * tile_size + in_tile][column * tile_size];
                note_changed_row(search, row, column, in_tile, was, now, attributes, attributes, tile_of[column]);
            }
        }
    }
    return found_frame(search);
}

// The attributes the changed pixels of the found frame take, from the picture that now holds them.
unsigned attributes_taken(const FoundFrame& found) {
    unsigned taken = 0;
    for (size_t k = 0; k < found.rows; ++k) {
        const ChangedRow& row = rec.changed_rows[k];
        const uint8_t* now = picture_tile(row.y / tile_size, row.x / tile_size) + row.y % tile_size * tile_size;
        for (unsigned bits = row.pixels; bits; bits &= bits - 1) taken |= 1u << now[__builtin_ctz(bits)];
    }
    return taken;
}

// The unwritten frame's image data from its changed rows and the picture.
void encode_pending() {
    const Rect& changed = rec.pending_rect;
    int transparent = rec.pending_transparent;
    int width = changed.x1 - changed.x0;
    lzw_begin(rec.lzw);
    if (transparent == gif_no_transparent) {
        // Every pixel, row by row. Only tiles with a room hold anything but 0: the rest of a row, and a
        // tile row with no room at all (most of a fresh screen), reach the encoder as runs of 0.
        uint64_t columns = all_tile_columns >> (tile_columns - 1 - (changed.x1 - 1) / tile_size) &
                           all_tile_columns << changed.x0 / tile_size;
        size_t zeros = 0;   // the 0s not yet given
        for (int row = changed.y0 / tile_size; row * tile_size < changed.y1; ++row) {
            int y0 = std::max(changed.y0, row * tile_size), y1 = std::min(changed.y1, (row + 1) * tile_size);
            uint64_t rooms = rec.picture.room_columns[row] & columns;
            if (rooms == 0) {
                zeros += size_t(width) * size_t(y1 - y0);
                continue;
            }
            for (int y = y0; y < y1; ++y) {
                int x = changed.x0;   // the row's pixels before x are given or counted in zeros
                for (uint64_t bits = rooms; bits; bits &= bits - 1) {
                    int column = __builtin_ctzll(bits), left = column * tile_size;
                    int start = std::max(changed.x0, left), end = std::min(changed.x1, left + tile_size);
                    const uint8_t* pixels = picture_tile(row, column) + y % tile_size * tile_size;
                    unsigned wanted = (0xffffu >> (tile_size - (end - start))) << (start - left);
                    unsigned colour = ~zero_pixels(pixels) & wanted;
                    if (colour == 0) continue;
                    int first = __builtin_ctz(colour), last = 31 - __builtin_clz(colour);
                    lzw_put_run(rec.lzw, 0, zeros + size_t(left + first - x));
                    lzw_put_pixels(rec.lzw, pixels + first, size_t(last + 1 - first));
                    zeros = 0;
                    x = left + last + 1;
                }
                zeros += size_t(changed.x1 - x);
            }
        }
        lzw_put_run(rec.lzw, 0, zeros);
    } else {
        // Transparent but for the changed rows' pixels that look different: the rest reaches the
        // encoder as runs.
        size_t given = 0;   // the rectangle's pixels given to the encoder, row by row
        for (size_t k = 0; k < rec.changed_row_count; ++k) {
            const ChangedRow& row = rec.changed_rows[k];
            if (row.pixels == 0) continue;
            size_t row_at = size_t(row.y - changed.y0) * size_t(width);
            const uint8_t* pixels = picture_tile(row.y / tile_size, row.x / tile_size) + row.y % tile_size * tile_size;
            // Each stretch of changed pixels, after the unchanged ones before it.
            for (unsigned bits = row.pixels; bits;) {
                int start = __builtin_ctz(bits);
                int length = __builtin_ctz(~(bits >> start));
                size_t at = row_at + size_t(row.x + start - changed.x0);
                lzw_put_run_and_pixels(rec.lzw, uint8_t(transparent), at - given, pixels + start, size_t(length));
                given = at + size_t(length);
                bits &= ~0u << (start + length);
            }
        }
        lzw_put_run(rec.lzw, uint8_t(transparent), size_t(width) * size_t(changed.y1 - changed.y0) - given);
    }
    lzw_finish(rec.lzw);
}

// Writes the unwritten frame, shown for delay hundredths.
void write_pending(uint64_t delay) {
    rec.pending = false;
    bool first = rec.frames_written == 0;
    const Rect& changed = rec.pending_rect;
    int transparent = rec.pending_transparent;
    if (first) put_header();
    bool local = false;
    for (int i = 0; i < 16; ++i) local = local || !same_colour(rec.latest_colours[i], rec.global_colours[i]);
    if (local) fill_table(rec.local_table, rec.latest_colours);
    if (rec.failure.empty()) {
        int width = changed.x1 - changed.x0;
        bool ok = put_control(int(std::min<uint64_t>(delay, most_delay)), transparent) &&
                  gif_put_image(rec.gif, changed.x0, changed.y0, width, changed.y1 - changed.y0,
                                local ? rec.local_table : nullptr);
        ok = ok && lzw_write(rec.gif, rec.lzw);
        for (uint64_t rest = delay > most_delay ? delay - most_delay : 0; ok && rest > 0;) {
            uint64_t part = std::min<uint64_t>(rest, most_delay);
            ok = put_filler(int(part));
            rest -= part;
        }
        if (!ok) note_gif_failure();
    }
    std::memcpy(rec.shown_colours, rec.latest_colours, sizeof rec.shown_colours);
    ++rec.frames_written;
}

bool colours_changed() {
    if (palette.generation == rec.latest_generation) return false;
    for (int i = 0; i < 16; ++i)
        if (!same_colour(rec.latest_colours[i], palette.registers[i])) return true;
    rec.latest_generation = palette.generation;
    return false;
}

void release() {
    rec.gif = GifWriter{};
    active = false;
}

void abandon();

// A write that failed stops the recording at once: no more of the disk is filled, the temporary goes.
void stop_on_failure() {
    if (!active || rec.failure.empty()) return;
    std::string failure = rec.failure;
    abandon();
    stop_reason = failure;
}

void abandon() {
    if (!active) return;
    abandon_output(rec.output);
    release();
}

}  // namespace

std::string recording_stop_reason() {
    std::string reason = stop_reason;
    stop_reason.clear();
    return reason;
}

std::string check_record_path(const std::string& path) { return check_output(path); }

bool recording() { return active; }

std::string start_recording(const std::string& path, int fps) {
    rec.fps = std::clamp(fps, 1, most_record_fps);
    rec.failure.clear();
    std::string problem = open_output(rec.output, path, "recording");
    if (!problem.empty()) return problem;
    rec.gif = GifWriter{rec.output.stream};
    std::memcpy(rec.latest_colours, palette.registers, sizeof rec.latest_colours);
    rec.latest_generation = palette.generation;
    active = true;
    clear_picture();
    rec.pending = false;
    rec.frames_written = 0;
    return "";
}

uint64_t record_frame(uint64_t recording_ns) {
    uint64_t slot = slot_of(recording_ns);
    PictureView& view = picture_view(PictureReader::recording);
    bool recoloured = colours_changed();
    // A second sample in the unwritten frame's time (the end's) makes that frame again, from the
    // picture before it, over both samples' tiles.
    bool again = rec.pending && slot <= rec.pending_slot;
    bool first = rec.frames_written == 0 && (!rec.pending || again);
    uint64_t taken[tile_rows], looked[tile_rows];
    for (int row = 0; row < tile_rows; ++row) taken[row] = looked[row] = view.dirty_tiles[row];
    for (uint64_t& row : view.dirty_tiles) row = 0;
    const ColourRegister* before = again ? rec.shown_colours : rec.latest_colours;
    if (again) {
        if (!recoloured && !any_tile_differs(taken)) return slot_time(slot + 1);
        for (size_t k = rec.changed_row_count; k-- > 0;) {
            const ChangedRow& row = rec.changed_rows[k];
            // A tile with no room is all 0, as every row it had was.
            if (rec.picture.room_of[row.y / tile_size][row.x / tile_size])
                std::memcpy(tile_to_write(row.y / tile_size, row.x / tile_size) + row.y % tile_size * tile_size,
                            row.was, tile_size);
        }
        for (int row = 0; row < tile_rows; ++row) {
            taken[row] |= rec.pending_taken[row];
            looked[row] |= rec.pending_looked[row];
        }
    }
    if (first || recoloured)
        for (uint64_t& row : looked) row = all_tile_columns;
    FoundFrame found;
    if (first) {
        found = find_first_frame(taken);
    } else {
        // Where no register changed, only the tiles taken from the screen can hold a change.
        const Looks& looks = looks_between(before, palette.registers);
        found = looks.by_attribute ? find_frame_by_attribute(taken)
                                   : find_frame(looks, taken, looks.kept_same ? taken : looked);
        // Nothing differs and no colour changed: the last frame lasts longer.
        if (!again && !recoloured && found.rows == 0) return slot_time(slot + 1);
    }
    // A new frame number: the frame before it is complete and its delay known.
    if (rec.pending && !again) {
        write_pending(slot_hundredths(slot) - slot_hundredths(rec.pending_slot));
        stop_on_failure();
        if (!active) return UINT64_MAX;
    }
    if (!again) rec.pending_slot = slot;
    rec.pending = true;
    std::memcpy(rec.pending_taken, taken, sizeof taken);
    std::memcpy(rec.pending_looked, looked, sizeof looked);
    rec.changed_row_count = found.rows;
    rec.pending_rect = found.rect.x1 > 0 ? found.rect : Rect{0, 0, 1, 1};   // {0, 0, 1, 1}: the changes were
                                                                              // undone within the frame
    // The transparent index is the lowest attribute no changed pixel takes, so the tables need no 17th
    // entry: nearly always 0, which nothing but a clear draws. A frame that takes all sixteen (rare: a
    // new run's first) has none and carries its whole rectangle.
    unsigned taken_attributes = first ? 0xffff : found.zero_taken ? attributes_taken(found) : 0;
    rec.pending_transparent = taken_attributes == 0xffff ? gif_no_transparent : __builtin_ctz(~taken_attributes);
    if (recoloured) {
        std::memcpy(rec.latest_colours, palette.registers, sizeof rec.latest_colours);
        rec.latest_generation = palette.generation;
    }
    encode_pending();
    return slot_time(slot + 1);
}

std::string finish_recording(uint64_t recording_ns) {
    if (!active) return "";
    record_frame(recording_ns);
    if (!active) {   // its last frames could not be written
        stop_reason.clear();
        return rec.failure;
    }
    if (rec.pending) {
        // The last picture rests a second at least before a viewer loops back to the first.
        uint64_t begins = slot_hundredths(rec.pending_slot);
        write_pending(std::max(std::max(hundredths_of(recording_ns), begins + 1) - begins, last_frame_rest));
    }
    // The trailer; the stream is the output's, which closes it.
    if (rec.failure.empty() && !gif_put_trailer(rec.gif)) note_gif_failure();
    std::string message = rec.failure;
    if (message.empty()) message = finish_output(rec.output);
    else abandon_output(rec.output);
    release();
    return message;
}

void abandon_recording() { abandon(); }
