// gif_lzw.cpp -- the LZW image data of a 16-colour GIF frame, the same bytes giflib writes: codes start
// at 5 bits, a code's width grows once the next string's code no longer fits, the table is cleared when
// the next code would be 4095, codes are packed lowest bit first and cut into sub-blocks of 255 bytes.
#include "gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int clear_code = lzw_symbols;
constexpr int end_code = lzw_symbols + 1;
constexpr int first_string_code = lzw_symbols + 2;
constexpr int full_table = lzw_code_limit - 1;   // giflib clears rather than give out code 4095
constexpr int first_code_bits = lzw_code_size + 1;
constexpr int most_block = 255;                   // bytes in a data sub-block

// Whole bytes go out four at a time: a code adds at most 12 bits to fewer than 32.
void put_code(LzwBits& w, int code) {
    w.bits |= uint64_t(code) << w.bit_count;
    w.bit_count += w.code_bits;
    if (w.bit_count >= 32) {
        for (int i = 0; i < 4; ++i) w.out[i] = uint8_t(w.bits >> (8 * i));
        w.out += 4;
        w.bits >>= 32;
        w.bit_count -= 32;
    }
    // The width grows after the code written while the table's next code reaches the limit.
    if (w.next_code >= w.width_limit && w.code_bits < 12) w.width_limit = 1 << ++w.code_bits;
}

// Room for the codes of count more pixels: at most one code of 12 bits each, a clear code for every
// 4,000, the last code, the end code and the bits left.
void make_room(LzwEncoder& e, size_t count) {
    size_t used = size_t(e.writer.out - e.bytes.get());
    size_t needed = used + count / 2 * 3 + count / 2048 * 2 + 16;
    if (needed <= e.capacity) return;
    size_t capacity = std::max(needed, 2 * e.capacity);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    if (used > 0) std::memcpy(bytes.get(), e.bytes.get(), used);
    e.bytes = std::move(bytes);
    e.capacity = capacity;
    e.writer.out = e.bytes.get() + used;
}

void empty_strings(LzwEncoder& e, int code) { std::memset(e.extended[code], 0, sizeof e.extended[code]); }

void clear_table(LzwEncoder& e, LzwBits& w) {
    w.next_code = first_string_code;
    w.code_bits = first_code_bits;
    w.width_limit = 1 << first_code_bits;
    for (int index = 0; index < lzw_symbols; ++index) {
        empty_strings(e, index);
        e.run_length[index] = 1;
        e.run_index[index] = uint16_t(index);
        e.run_code[index][1] = uint16_t(index);
        e.longest_run[index] = 1;
    }
}

// A new string, prefix's followed by index, takes the next code; or, the table full, the clear code
// goes out and the table starts again.
void add_string(LzwEncoder& e, LzwBits& w, int prefix, uint8_t index) {
    if (w.next_code >= full_table) {
        put_code(w, clear_code);
        clear_table(e, w);
        return;
    }
    int code = w.next_code++;
    e.extended[prefix][index] = uint16_t(code);
    empty_strings(e, code);
    if (e.run_length[prefix] != 0 && e.run_index[prefix] == index) {
        int length = e.run_length[prefix] + 1;
        e.run_length[code] = uint16_t(length);
        e.run_index[code] = index;
        e.run_code[index][length] = uint16_t(code);
        e.longest_run[index] = uint16_t(length);
    } else {
        e.run_length[code] = 0;
    }
}

// One pixel: the string matched so far grows by it, or, not in the table with it, ends: its code goes
// out, the string with the pixel is added, and the pixel begins the next string.
void put_pixel(LzwEncoder& e, LzwBits& w, uint8_t index) {
    if (e.current < 0) {
        e.current = index;
        return;
    }
    int found = e.extended[e.current][index];
    if (found != 0) {
        e.current = found;
        return;
    }
    put_code(w, e.current);
    add_string(e, w, e.current, index);
    e.current = index;
}

bool is_run_of(const LzwEncoder& e, uint8_t index) {
    return e.current >= 0 && e.run_length[e.current] != 0 && e.run_index[e.current] == index;
}

void put_run(LzwEncoder& e, LzwBits& w, uint8_t index, size_t count) {
    // Pixel by pixel until the string matched is a repeat of the index: at the latest after one code.
    for (; count > 0 && !is_run_of(e, index); --count) put_pixel(e, w, index);
    if (count == 0) return;
    // The table holds the repeats 1 .. longest: the string grows to the longest one, then the next
    // pixel ends it and adds one repeat more.
    size_t length = e.run_length[e.current];
    while (count > size_t(e.longest_run[index]) - length) {
        size_t longest = e.longest_run[index];
        count -= longest - length + 1;
        int code = e.run_code[index][longest];
        put_code(w, code);
        add_string(e, w, code, index);
        length = 1;
    }
    e.current = e.run_code[index][length + count];
}

}  // namespace

void lzw_begin(LzwEncoder& e) {
    e.size = 0;
    e.current = -1;
    e.writer = LzwBits{};
    e.writer.out = e.bytes.get();
    make_room(e, 0);
    clear_table(e, e.writer);
    put_code(e.writer, clear_code);
}

void lzw_put_run(LzwEncoder& e, uint8_t index, size_t count) {
    make_room(e, count);
    LzwBits w = e.writer;   // a copy of its own, which the bytes written cannot be taken to change
    put_run(e, w, index, count);
    e.writer = w;
}

void lzw_put_pixels(LzwEncoder& e, const uint8_t* pixels, size_t count) {
    make_room(e, count);
    LzwBits w = e.writer;
    for (size_t i = 0; i < count;) {
        size_t end = i + 1;
        while (end < count && pixels[end] == pixels[i]) ++end;
        if (end - i == 1) put_pixel(e, w, pixels[i]);
        else put_run(e, w, pixels[i], end - i);
        i = end;
    }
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

bool lzw_write(GifFileType* gif, const LzwEncoder& e) {
    GifByteType block[most_block + 1];
    for (size_t at = 0; at < e.size; at += most_block) {
        size_t length = std::min<size_t>(most_block, e.size - at);
        block[0] = GifByteType(length);
        std::memcpy(block + 1, e.bytes.get() + at, length);
        int result = at == 0 ? EGifPutCode(gif, lzw_code_size, block) : EGifPutCodeNext(gif, block);
        if (result != GIF_OK) return false;
    }
    return EGifPutCodeNext(gif, nullptr) == GIF_OK;
}
