// gif_lzw.cpp -- the LZW image data of a 16-colour GIF frame, the same bytes giflib writes: codes start
// at 5 bits, a code's width grows once the next string's code no longer fits, the table is cleared when
// the next code would be 4095, codes are packed lowest bit first; gif_file.cpp cuts them into sub-blocks.
#include "gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int clear_code = lzw_symbols;
constexpr int end_code = lzw_symbols + 1;
constexpr int first_string_code = lzw_symbols + 2;
constexpr int full_table = lzw_code_limit - 1;   // giflib clears rather than give out code 4095
constexpr int first_code_bits = lzw_code_size + 1;

// The hot steps are inlined into each entry point, so that the code state stays in registers.
#define LZW_INLINE [[gnu::always_inline]] inline

// A code goes out whole: its bits join those left over, the whole bytes are stored (four at once, of
// which the next code overwrites those not yet whole) and the rest kept, so no branch waits on a byte
// being full. The bytes always have room for four past out.
LZW_INLINE void put_code(LzwBits& w, int code) {
    w.bits |= uint32_t(code) << w.bit_count;
    w.bit_count += w.code_bits;
    uint32_t word = w.bits;
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap32(word);
    std::memcpy(w.out, &word, sizeof word);
    w.out += w.bit_count >> 3;
    w.bits >>= w.bit_count & ~7;
    w.bit_count &= 7;
    // The width grows after the code written while the table's next code reaches the limit; at 12 bits
    // the limit is 4096, which the table never reaches.
    if (w.next_code >= w.width_limit) w.width_limit = 1 << ++w.code_bits;
}

// At most as many codes as a run of count pixels of one index yields: far fewer than its pixels. After
// the code of the string before and the deepest of its chain, each code of the repeats is one pixel
// longer than the one before, so k of them take k (k + 1) / 2 pixels; and below 4,077 · 4,078 / 2
// pixels (what fills the table from one pixel) the table is cleared once at most, the repeats starting
// again after it: 4 + 2 √(2 count) codes, and 2 √(2 count) is at most count / 512 + 1024 (the mean of
// the two is at least their geometric mean).
size_t run_codes(size_t count) {
    if (count >= size_t{1} << 22) return count;
    return std::min(count, count / 512 + 1028);
}

// The bytes that many codes may take: 12 bits each, a clear code for every 4,000, the last code, the
// end code and the bits left.
LZW_INLINE size_t room_for(size_t codes) { return codes / 2 * 3 + codes / 2048 * 2 + 16; }

// Room for the codes of count more pixels, the first run of them one index. Checked at every call with a
// code a pixel; only when that does not fit are the run's codes counted as what it can yield, so that the
// long runs of 0 of a fresh screen take no more room than their codes (a first frame's 150,000 pixels of
// 0 would ask for a mapping of 225 KB of its own). Moved rarely.
void move_to_room(LzwEncoder& e, size_t count, size_t run) {
    size_t used = size_t(e.writer.out - e.bytes.get());
    size_t needed = used + room_for(count + run_codes(run));
    if (needed <= e.capacity) return;
    size_t capacity = std::max(needed, 2 * e.capacity);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    if (used > 0) std::memcpy(bytes.get(), e.bytes.get(), used);
    e.bytes = std::move(bytes);
    e.capacity = capacity;
    e.writer.out = e.bytes.get() + used;
}

LZW_INLINE void make_room(LzwEncoder& e, size_t count, size_t run = 0) {
    if (size_t(e.writer.out - e.bytes.get()) + room_for(count + run) > e.capacity) move_to_room(e, count, run);
}

LZW_INLINE LzwPlace place_of(int chain, int depth, int index) {
    return LzwPlace(chain) << 16 | LzwPlace(depth) << 4 | LzwPlace(index);
}
LZW_INLINE int chain_of(LzwPlace place) { return int(place >> 16); }
// The chain of a string that no string of its own index repeated follows yet: made when one does.
constexpr int no_chain = 0xffff;
LZW_INLINE int depth_of(LzwPlace place) { return int(place >> 4 & 0xfff); }
LZW_INLINE int last_index_of(LzwPlace place) { return int(place & 15); }

LZW_INLINE void empty_strings(LzwEncoder& e, int code, int count) {
    std::memset(e.extended[code], 0, sizeof e.extended[code] * size_t(count));
}

// The table of the single pixels alone.
void clear_strings(LzwEncoder& e) {
    empty_strings(e, 0, lzw_symbols);
    for (int index = 0; index < lzw_symbols; ++index) {
        e.place[index] = place_of(index, 1, index);
        e.chains[index] = {uint16_t(index * lzw_chain_room), 1, uint16_t(lzw_chain_room)};
        e.chain_pool[index * lzw_chain_room] = uint16_t(index);
    }
    e.chain_count = lzw_symbols;
    e.pool_used = lzw_symbols * lzw_chain_room;
}

LZW_INLINE void restart_codes(LzwBits& w) {
    w.next_code = first_string_code;
    w.code_bits = first_code_bits;
    w.width_limit = 1 << first_code_bits;
}

// The table is full: the clear code goes out and the table starts again.
LZW_INLINE void restart_table(LzwEncoder& e, LzwBits& w) {
    put_code(w, clear_code);
    restart_codes(w);
    clear_strings(e);
}

// A chain with room for fewer than `needed` strings: its room doubled until it has, where the pool ends.
void grow_chain(LzwEncoder& e, LzwChain& chain, int needed) {
    int room = chain.room;
    while (room < needed) room *= 2;
    if (chain.start + chain.room != e.pool_used) {
        std::memcpy(&e.chain_pool[e.pool_used], &e.chain_pool[chain.start], sizeof e.chain_pool[0] * chain.length);
        chain.start = uint16_t(e.pool_used);
        e.pool_used += room;
    } else {
        e.pool_used += room - chain.room;
    }
    chain.room = uint16_t(room);
}

// A new string, prefix's followed by index, takes the next code; or, the table full, it starts again.
LZW_INLINE void add_string(LzwEncoder& e, LzwBits& w, int prefix, int index) {
    if (w.next_code >= full_table) {
        restart_table(e, w);
        return;
    }
    int code = w.next_code++;
    e.extended[prefix][index] = uint16_t(code);
    empty_strings(e, code, 1);
    // A prefix that ends with the index is the deepest of its chain (else this string would be known):
    // the chain grows by one, or is made with the two. Any other begins a chain, which waits until the
    // string is followed by its index in turn.
    LzwPlace place = e.place[prefix];
    if (last_index_of(place) != index) {
        e.place[code] = place_of(no_chain, 1, index);
        return;
    }
    int chain = chain_of(place);
    if (chain == no_chain) {
        chain = e.chain_count++;
        e.chains[chain] = {uint16_t(e.pool_used), 2, uint16_t(lzw_chain_room)};
        e.chain_pool[e.pool_used] = uint16_t(prefix);
        e.chain_pool[e.pool_used + 1] = uint16_t(code);
        e.pool_used += lzw_chain_room;
        e.place[prefix] = place_of(chain, 1, index);
        e.place[code] = place_of(chain, 2, index);
        return;
    }
    LzwChain& strings = e.chains[chain];
    if (strings.length == strings.room) grow_chain(e, strings, strings.length + 1);
    int depth = ++strings.length;
    e.chain_pool[strings.start + depth - 1] = uint16_t(code);
    e.place[code] = place_of(chain, depth, index);
}

// One pixel: the string matched so far grows by it, or, not in the table with it, ends: its code goes
// out, the string with the pixel is added, and the pixel begins the next string.
LZW_INLINE int step(LzwEncoder& e, LzwBits& w, int current, int index) {
    int found = e.extended[current][index];
    if (found != 0) return found;
    put_code(w, current);
    add_string(e, w, current, index);
    return index;
}

// The runs of index longer than the longest known, added in put_repeats: codes first .. first + added - 1,
// each the one before followed by the index, the first the longest before them followed by it.
LZW_INLINE void enter_runs(LzwEncoder& e, int index, int longest, int first, int added) {
    LzwChain& runs = e.chains[index];
    int length = runs.length;
    if (length + added > runs.room) grow_chain(e, runs, length + added);
    e.extended[longest][index] = uint16_t(first);
    uint16_t* deeper = &e.chain_pool[runs.start + length];
    for (int i = 0; i < added; ++i) {
        int code = first + i;
        deeper[i] = uint16_t(code);
        e.place[code] = place_of(index, length + 1 + i, index);
        empty_strings(e, code, 1);
        e.extended[code][index] = uint16_t(code + 1);
    }
    e.extended[first + added - 1][index] = 0;
    runs.length = uint16_t(length + added);
}

// count pixels of `index` after a run of depth of them (a string of the index's own chain); the string
// matched after them. Each run the pixels outgrow goes out, the run one longer is added, and a run of one
// pixel begins again: the runs added take codes one after another, each the code to go out next, so they
// go out first and are entered in the table together afterwards.
LZW_INLINE int put_repeats(LzwEncoder& e, LzwBits& w, int index, int depth, size_t count) {
    for (;;) {
        const LzwChain& runs = e.chains[index];
        size_t length = runs.length;
        if (count <= length - size_t(depth)) return e.chain_pool[runs.start + size_t(depth) - 1 + count];
        count -= length - size_t(depth) + 1;
        int longest = e.chain_pool[runs.start + length - 1];
        int first = w.next_code, code = longest;
        size_t added = 0;
        bool full = false;
        for (;;) {
            put_code(w, code);
            full = w.next_code >= full_table;
            if (full) break;
            code = w.next_code++;
            ++added;
            if (count < length + added) break;
            count -= length + added;
        }
        if (full) {
            // The table is full before the run ends: what was added goes with it, the run begins again.
            restart_table(e, w);
            depth = 1;
            continue;
        }
        enter_runs(e, index, longest, first, int(added));
        return e.chain_pool[e.chains[index].start + count];
    }
}

// count pixels of one index after the string current (not -1); the string matched after them. A string
// that does not end with the index grows by a step; one that does moves along its chain at once to the
// deepest string, the next pixel ends that and makes the chain one longer; then the run goes on as runs
// of the index alone.
LZW_INLINE int put_run(LzwEncoder& e, LzwBits& w, int current, int index, size_t count) {
    if (count == 0) return current;
    LzwPlace place = e.place[current];
    if (last_index_of(place) != index) {
        current = step(e, w, current, index);
        if (--count == 0) return current;
        place = e.place[current];
    }
    int chain = chain_of(place), depth = depth_of(place);
    if (chain != index) {
        int deepest = current;   // a string with no chain yet is its chain's one string
        if (chain != no_chain) {
            const LzwChain& strings = e.chains[chain];
            size_t length = strings.length;
            if (count <= length - size_t(depth)) return e.chain_pool[strings.start + size_t(depth) - 1 + count];
            count -= length - size_t(depth);
            deepest = e.chain_pool[strings.start + length - 1];
        }
        --count;
        put_code(w, deepest);
        add_string(e, w, deepest, index);
        depth = 1;
    }
    return put_repeats(e, w, index, depth, count);
}

}  // namespace

void lzw_begin(LzwEncoder& e) {
    e.size = 0;
    e.current = -1;
    e.writer = LzwBits{};
    e.writer.out = e.bytes.get();
    make_room(e, 0);
    restart_codes(e.writer);
    clear_strings(e);
    put_code(e.writer, clear_code);
}

void lzw_put_run(LzwEncoder& e, uint8_t index, size_t count) {
    if (count == 0) return;
    make_room(e, 0, count);
    LzwBits w = e.writer;   // a copy of its own, which the bytes written cannot be taken to change
    int current = e.current;
    if (current < 0) {
        current = index;
        --count;
    }
    e.current = put_run(e, w, current, index, count);
    e.writer = w;
}

// Pixels after the string current (not -1): runs are looked for where eight pixels in a row are the
// same; a step each elsewhere.
LZW_INLINE int put_pixels(LzwEncoder& e, LzwBits& w, int current, const uint8_t* pixels, size_t count) {
    if (count < 8) {   // the changed pixels of a tile's row, mostly
        for (size_t i = 0; i < count; ++i) current = step(e, w, current, pixels[i]);
        return current;
    }
    for (size_t i = 0; i < count;) {
        uint64_t eight = 0;
        if (i + 8 <= count) std::memcpy(&eight, pixels + i, sizeof eight);
        if (i + 8 > count || eight != pixels[i] * 0x0101010101010101u) {
            current = step(e, w, current, pixels[i++]);
            continue;
        }
        size_t end = i + 8;
        for (uint64_t next; end + 8 <= count; end += 8) {
            std::memcpy(&next, pixels + end, sizeof next);
            if (next != eight) break;
        }
        while (end < count && pixels[end] == pixels[i]) ++end;
        current = put_run(e, w, current, pixels[i], end - i);
        i = end;
    }
    return current;
}

void lzw_put_pixels(LzwEncoder& e, const uint8_t* pixels, size_t count) {
    if (count == 0) return;
    make_room(e, count);
    LzwBits w = e.writer;
    int current = e.current;
    if (current < 0) {
        current = *pixels++;
        --count;
    }
    e.current = put_pixels(e, w, current, pixels, count);
    e.writer = w;
}

void lzw_put_run_and_pixels(LzwEncoder& e, uint8_t index, size_t run, const uint8_t* pixels, size_t count) {
    if (e.current < 0 || run + count == 0) {
        lzw_put_run(e, index, run);
        lzw_put_pixels(e, pixels, count);
        return;
    }
    make_room(e, count, run);
    LzwBits w = e.writer;
    int current = put_run(e, w, e.current, index, run);
    e.current = put_pixels(e, w, current, pixels, count);
    e.writer = w;
}

void lzw_finish(LzwEncoder& e) {
    make_room(e, 0);
    LzwBits& w = e.writer;
    if (e.current >= 0) put_code(w, e.current);
    put_code(w, end_code);
    for (; w.bit_count > 0; w.bit_count -= 8) {
        *w.out++ = uint8_t(w.bits);
        w.bits >>= 8;
    }
    w.bit_count = 0;
    e.size = size_t(w.out - e.bytes.get());
}

bool lzw_write(GifWriter& gif, const LzwEncoder& e) {
    return gif_put_image_data(gif, lzw_code_size, e.bytes.get(), e.size);
}
