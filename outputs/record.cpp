// record.cpp -- the animated GIF of a run, its blocks through gif_file.h. Frames are written as they come: the
// recording keeps the picture its frames show and the picture of the one frame not yet written (its delay
// is known only when the next change comes), never more. A frame is the smallest rectangle that holds every
// pixel that looks different, the others in it transparent: its image data comes from our own LZW encoder
// (gif_lzw.h), fed the transparent stretches as runs. The header waits for the first frame, so that
// its colour table is the run's. The file is opened and finished by the rules of output_file.h, like the
// screenshot.
#include "outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Rect united(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

struct Recording {
    GifWriter gif;                               // into the output's stream
    GifColour local_table[table_size];
    OutputFile output;
    int fps = default_record_fps;
    std::string failure;                         // the first write error, if any
    // What the frames written so far show, and their colours.
    uint8_t shown[screen_height][screen_width];
    uint16_t changed_in_tile[screen_height][tile_columns];   // a pending tile's rows: the pixels that look
                                                             // different (changed_pixels)
    ColourRegister shown_colours[16];
    ColourRegister global_colours[16];
    // The picture at the last sample, what the unwritten frame will show, is the recording's view of the
    // picture (picture_view); its colours are here.
    ColourRegister latest_colours[16];
    uint32_t latest_generation = 0;
    bool pending = false;                        // a frame sampled, not yet written
    uint64_t pending_slot = 0;                   // its frame number on the recording's clock
    uint64_t pending_tiles[tile_rows];           // where it may differ from shown: every tile after a
                                                 // register change, since every pixel may look different
    uint64_t frames_written = 0;
    LzwEncoder lzw;                              // the frame's image data, fed as runs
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

// Which pixels of the frame being written look the same as what the file shows.
struct Looks {
    uint8_t differ[16][16];   // [a][b]: 0 when a pixel shown as a that is now b looks the same, so it can
                              // stay transparent, else 1
    bool kept_same;           // a pixel that kept its attribute looks the same: no register changed
};

// Eight pixels, the first in the lowest byte.
uint64_t eight_pixels(const uint8_t* pixels) {
    uint64_t word;
    std::memcpy(&word, pixels, sizeof word);
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
    return word;
}

// Bit i of the result: byte i of the word is not 0.
unsigned nonzero_bytes(uint64_t word) {
    constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    uint64_t high = (((word & low7) + low7) | word) & ~low7;   // each byte's top bit: the byte is not 0
    return unsigned((high >> 7) * 0x0102040810204080 >> 56);
}

// Bit i: pixel x + i of a tile's row looks different, for the tile at column x; taken gains the
// attributes those pixels take.
unsigned changed_pixels(const Looks& looks, const uint8_t* was, const uint8_t* now, int x, unsigned& taken) {
    unsigned candidates = 0xffff;   // after a register change, any pixel may
    if (looks.kept_same)
        candidates = nonzero_bytes(eight_pixels(was + x) ^ eight_pixels(now + x)) |
                     nonzero_bytes(eight_pixels(was + x + 8) ^ eight_pixels(now + x + 8)) << 8;
    unsigned changed = 0;
    for (unsigned bits = candidates; bits; bits &= bits - 1) {
        int i = __builtin_ctz(bits);
        uint8_t attribute = now[x + i];
        unsigned differs = looks.differ[was[x + i]][attribute];   // no branch: it goes either way
        changed |= differs << i;
        taken |= differs << attribute;
    }
    return changed;
}

// Writes the unwritten frame (latest: the picture it shows), shown for delay hundredths, and makes it what
// the file shows.
void write_pending(uint64_t delay, const uint8_t (&latest)[screen_height][screen_width]) {
    rec.pending = false;
    bool first = rec.frames_written == 0;
    Looks looks;
    looks.kept_same = true;
    for (int a = 0; a < 16; ++a) {
        for (int b = 0; b < 16; ++b)
            looks.differ[a][b] = first || !same_colour(rec.shown_colours[a], rec.latest_colours[b]);
        looks.kept_same = looks.kept_same && !looks.differ[a][a];
    }
    // Only the pending tiles can hold a change: the rectangle is the bounds of their changed pixels.
    Rect changed;
    unsigned taken = 0;   // the attributes the changed pixels take
    for_each_dirty_tile(rec.pending_tiles, [&](int x, int top) {
        for (int y = top; y < top + tile_size; ++y) {
            unsigned changed_here = changed_pixels(looks, rec.shown[y], latest[y], x, taken);
            rec.changed_in_tile[y][x / tile_size] = uint16_t(changed_here);
            // What the file will show: pixels left transparent look the same but may hold another
            // attribute, so the tiles are taken over whole.
            std::memcpy(&rec.shown[y][x], &latest[y][x], tile_size);
            if (changed_here == 0) continue;
            int x0 = x + __builtin_ctz(changed_here), x1 = x + 32 - __builtin_clz(changed_here);
            changed = united(changed, Rect{x0, y, x1, y + 1});
        }
    });
    if (changed.empty()) changed = {0, 0, 1, 1};   // the changes were undone within the frame
    // The transparent index is an attribute no changed pixel takes, so the tables need no 17th entry. A
    // frame that takes all sixteen (rare: a new run's first) has none and carries its whole rectangle.
    int transparent = first || taken == 0xffff ? gif_no_transparent : __builtin_ctz(~taken);
    if (first) put_header();
    bool local = false;
    for (int i = 0; i < 16; ++i) local = local || !same_colour(rec.latest_colours[i], rec.global_colours[i]);
    if (local) fill_table(rec.local_table, rec.latest_colours);
    if (rec.failure.empty()) {
        int width = changed.x1 - changed.x0;
        bool ok = put_control(int(std::min<uint64_t>(delay, most_delay)), transparent) &&
                  gif_put_image(rec.gif, changed.x0, changed.y0, width, changed.y1 - changed.y0,
                                local ? rec.local_table : nullptr);
        lzw_begin(rec.lzw);
        size_t unchanged_run = 0;   // transparent pixels not yet given to the encoder
        for (int y = changed.y0; ok && y < changed.y1; ++y) {
            const uint8_t* now = latest[y];
            if (transparent == gif_no_transparent) {
                lzw_put_pixels(rec.lzw, now + changed.x0, size_t(width));
                continue;
            }
            // Transparent but for the pending tiles' pixels that look different now: the rest reaches
            // the encoder as runs.
            int x = changed.x0;
            for (uint64_t tiles = rec.pending_tiles[y / tile_size]; tiles; tiles &= tiles - 1) {
                int column = __builtin_ctzll(tiles);
                // Each stretch of changed pixels, after the unchanged ones before it.
                unsigned bits = rec.changed_in_tile[y][column];
                while (bits) {
                    int start = __builtin_ctz(bits);
                    int length = __builtin_ctz(~(bits >> start));
                    int i = column * tile_size + start;
                    lzw_put_run_and_pixels(rec.lzw, uint8_t(transparent), unchanged_run + size_t(i - x), now + i,
                                           size_t(length));
                    unchanged_run = 0;
                    x = i + length;
                    bits &= ~0u << (start + length);
                }
            }
            unchanged_run += size_t(changed.x1 - x);
        }
        if (transparent != gif_no_transparent) lzw_put_run(rec.lzw, uint8_t(transparent), unchanged_run);
        lzw_finish(rec.lzw);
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

// Of the view's dirty tiles, those where the screen differs from it; true when there are any.
bool find_changes(const PictureView& view, uint64_t (&differing)[tile_rows]) {
    bool changed = false;
    for (uint64_t& row : differing) row = 0;
    for_each_dirty_tile(view.dirty_tiles, [&](int x, int top) {
        for (int y = top; y < top + tile_size; ++y)
            if (std::memcmp(&view.pixels[y][x], &screen.pixels[y][x], tile_size) != 0) {
                differing[top / tile_size] |= uint64_t{1} << (x / tile_size);
                changed = true;
                break;
            }
    });
    return changed;
}

// The view takes in the changed tiles; nothing is left dirty.
void copy_changes(PictureView& view, const uint64_t (&tiles)[tile_rows]) {
    for_each_dirty_tile(tiles, [&](int x, int top) {
        for (int y = top; y < top + tile_size; ++y) std::memcpy(&view.pixels[y][x], &screen.pixels[y][x], tile_size);
    });
    for (uint64_t& row : view.dirty_tiles) row = 0;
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
    std::memset(rec.shown, 0, sizeof rec.shown);
    std::memset(picture_view(PictureReader::recording).pixels, 0, sizeof rec.shown);
    rec.pending = false;
    rec.frames_written = 0;
    return "";
}

uint64_t record_frame(uint64_t recording_ns) {
    uint64_t slot = slot_of(recording_ns);
    PictureView& latest = picture_view(PictureReader::recording);
    uint64_t tiles[tile_rows];
    bool first = !rec.pending && rec.frames_written == 0;
    bool changed = find_changes(latest, tiles);
    bool recoloured = colours_changed();
    if (!first && !recoloured && !changed) {   // the last frame lasts longer
        for (uint64_t& row : latest.dirty_tiles) row = 0;
        return slot_time(slot + 1);
    }
    // A new frame number: the frame before it is complete and its delay known.
    if (rec.pending && slot > rec.pending_slot) {
        write_pending(slot_hundredths(slot) - slot_hundredths(rec.pending_slot), latest.pixels);
        stop_on_failure();
        if (!active) return UINT64_MAX;
    }
    if (!rec.pending) {
        rec.pending = true;
        rec.pending_slot = slot;
        for (uint64_t& row : rec.pending_tiles) row = first ? all_tile_columns : 0;
    }
    copy_changes(latest, tiles);
    for (int row = 0; row < tile_rows; ++row) rec.pending_tiles[row] |= recoloured ? all_tile_columns : tiles[row];
    if (recoloured) {
        std::memcpy(rec.latest_colours, palette.registers, sizeof rec.latest_colours);
        rec.latest_generation = palette.generation;
    }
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
        write_pending(std::max(std::max(hundredths_of(recording_ns), begins + 1) - begins, last_frame_rest),
                      picture_view(PictureReader::recording).pixels);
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
