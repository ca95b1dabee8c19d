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

// Whole bytes go out four at a time: a code adds at most 12 bits to fewer than 32.
LZW_INLINE void put_code(LzwBits& w, int code) {
    w.bits |= uint64_t(code) << w.bit_count;
    w.bit_count += w.code_bits;
    if (w.bit_count >= 32) {
        uint32_t word = uint32_t(w.bits);
        if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap32(word);
        std::memcpy(w.out, &word, sizeof word);
        w.out += 4;
        w.bits >>= 32;
        w.bit_count -= 32;
    }
    // The width grows after the code written while the table's next code reaches the limit.
    if (w.next_code >= w.width_limit && w.code_bits < 12) w.width_limit = 1 << ++w.code_bits;
}

// Room for the codes of count more pixels: at most one code of 12 bits each, a clear code for every
// 4,000, the last code, the end code and the bits left. Checked at every call, moved rarely.
void move_to_room(LzwEncoder& e, size_t needed) {
    size_t used = size_t(e.writer.out - e.bytes.get());
    size_t capacity = std::max(needed, 2 * e.capacity);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    if (used > 0) std::memcpy(bytes.get(), e.bytes.get(), used);
    e.bytes = std::move(bytes);
    e.capacity = capacity;
    e.writer.out = e.bytes.get() + used;
}

LZW_INLINE void make_room(LzwEncoder& e, size_t count) {
    size_t needed = size_t(e.writer.out - e.bytes.get()) + count / 2 * 3 + count / 2048 * 2 + 16;
    if (needed > e.capacity) move_to_room(e, needed);
}

LZW_INLINE void empty_strings(LzwEncoder& e, int code) { std::memset(e.extended[code], 0, sizeof e.extended[code]); }

// The table of the single pixels alone.
void clear_strings(LzwEncoder& e) {
    for (int index = 0; index < lzw_symbols; ++index) {
        empty_strings(e, index);
        e.chain_of[index] = uint16_t(index);
        e.depth_in_chain[index] = 1;
        e.chain_index[index] = uint8_t(index);
        e.chain_start[index] = uint16_t(index);
        e.chain_length[index] = 1;
        e.chain_room[index] = 1;
        e.chain_pool[index] = uint16_t(index);
    }
    e.chains = lzw_symbols;
    e.pool_used = lzw_symbols;
}

LZW_INLINE void restart_codes(LzwBits& w) {
    w.next_code = first_string_code;
    w.code_bits = first_code_bits;
    w.width_limit = 1 << first_code_bits;
}

// A chain with no room for one more string: twice the room, where the pool ends.
void grow_chain(LzwEncoder& e, int chain) {
    int start = e.chain_start[chain], room = e.chain_room[chain];
    if (start + room != e.pool_used) {
        std::memcpy(&e.chain_pool[e.pool_used], &e.chain_pool[start], sizeof e.chain_pool[0] * size_t(room));
        e.chain_start[chain] = uint16_t(e.pool_used);
        e.pool_used += room;
    }
    e.pool_used += room;
    e.chain_room[chain] = uint16_t(2 * room);
}

// A new string, prefix's followed by index, takes the next code; or, the table full, the clear code
// goes out and the table starts again.
LZW_INLINE void add_string(LzwEncoder& e, LzwBits& w, int prefix, uint8_t index) {
    if (w.next_code >= full_table) {
        put_code(w, clear_code);
        restart_codes(w);
        clear_strings(e);
        return;
    }
    int code = w.next_code++;
    e.extended[prefix][index] = uint16_t(code);
    empty_strings(e, code);
    // A prefix that ends with the index is the deepest of its chain (else this string would be known):
    // the chain grows by one. Any other begins a chain.
    int chain = e.chain_of[prefix];
    if (e.chain_index[chain] != index) {
        chain = e.chains++;
        e.chain_index[chain] = index;
        e.chain_start[chain] = uint16_t(e.pool_used++);
        e.chain_length[chain] = 0;
        e.chain_room[chain] = 1;
    } else if (e.chain_length[chain] == e.chain_room[chain]) {
        grow_chain(e, chain);
    }
    int depth = ++e.chain_length[chain];
    e.chain_pool[e.chain_start[chain] + depth - 1] = uint16_t(code);
    e.chain_of[code] = uint16_t(chain);
    e.depth_in_chain[code] = uint16_t(depth);
}

// One pixel: the string matched so far grows by it, or, not in the table with it, ends: its code goes
// out, the string with the pixel is added, and the pixel begins the next string.
LZW_INLINE int step(LzwEncoder& e, LzwBits& w, int current, uint8_t index) {
    int found = e.extended[current][index];
    if (found != 0) return found;
    put_code(w, current);
    add_string(e, w, current, index);
    return index;
}

// count pixels of one index after the string current (not -1); the string matched after them. A string
// that does not end with the index grows by a step; one that does moves along its chain at once to the
// deepest string, the next pixel ends that and makes the chain one longer.
LZW_INLINE int put_run(LzwEncoder& e, LzwBits& w, int current, uint8_t index, size_t count) {
    while (count > 0) {
        int chain = e.chain_of[current];
        if (e.chain_index[chain] != index) {
            current = step(e, w, current, index);
            --count;
            continue;
        }
        const uint16_t* strings = &e.chain_pool[e.chain_start[chain]];
        size_t depth = e.depth_in_chain[current];
        size_t length = e.chain_length[chain];
        if (count <= length - depth) return strings[depth + count - 1];
        count -= length - depth + 1;
        int deepest = strings[length - 1];
        put_code(w, deepest);
        add_string(e, w, deepest, index);
        current = index;
    }
    return current;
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
    make_room(e, count);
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
    make_room(e, run + count);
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
