// gif_lzw.cpp -- the LZW image data of a 16-colour GIF frame, the same bytes giflib writes: codes start
// at 5 bits, a code's width grows once the next string's code no longer fits, the table is cleared when
// the next code would be 4095, codes are packed lowest bit first in sub-blocks of 255 bytes.
#include "gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int clear_code = lzw_symbols;
constexpr int end_code = lzw_symbols + 1;
constexpr int first_string_code = lzw_symbols + 2;
constexpr int full_table = lzw_code_limit - 1;   // giflib clears rather than give out code 4095
constexpr int first_code_bits = 5;

constexpr int most_block = 255;   // bytes in a data sub-block

// Whole bytes of the bits go out four at a time: a code adds at most 12 bits to fewer than 32.
void put_code(LzwEncoder& e, int code) {
    e.bits |= uint64_t(code) << e.bit_count;
    e.bit_count += e.code_bits;
    if (e.bit_count >= 32) {
        if (e.size + 4 > e.bytes.size()) e.bytes.resize(2 * e.bytes.size() + 1024);
        uint8_t* out = e.bytes.data() + e.size;
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(e.bits >> (8 * i));
        e.size += 4;
        e.bits >>= 32;
        e.bit_count -= 32;
    }
    // The width grows after the code written while the table's next code reaches the limit.
    if (e.next_code >= e.width_limit && e.code_bits < 12) e.width_limit = 1 << ++e.code_bits;
}

void empty_strings(LzwEncoder& e, int code) { std::memset(e.extended[code], 0, sizeof e.extended[code]); }

void clear_table(LzwEncoder& e) {
    e.next_code = first_string_code;
    e.code_bits = first_code_bits;
    e.width_limit = 1 << first_code_bits;
    for (int index = 0; index < lzw_symbols; ++index) {
        empty_strings(e, index);
        e.run_length[index] = 1;
        e.run_index[index] = uint16_t(index);
        e.run_code[index][1] = uint16_t(index);
        e.longest_run[index] = 1;
    }
}

// The string matched so far ends here, the pixel after it not in the table: its code is written, the
// string with the pixel is added (or the table cleared when full), and the pixel begins the next string.
void end_string(LzwEncoder& e, uint8_t index) {
    int prefix = e.current;
    put_code(e, prefix);
    e.current = index;
    if (e.next_code >= full_table) {
        put_code(e, clear_code);
        clear_table(e);
        return;
    }
    int code = e.next_code++;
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

bool is_run_of(const LzwEncoder& e, uint8_t index) {
    return e.current >= 0 && e.run_length[e.current] != 0 && e.run_index[e.current] == index;
}

}  // namespace

void lzw_begin(LzwEncoder& e) {
    e.size = 0;
    e.bits = 0;
    e.bit_count = 0;
    e.current = -1;
    clear_table(e);
    put_code(e, clear_code);
}

void lzw_put_pixel(LzwEncoder& e, uint8_t index) {
    if (e.current < 0) {
        e.current = index;
        return;
    }
    int found = e.extended[e.current][index];
    if (found != 0) e.current = found;
    else end_string(e, index);
}

void lzw_put_run(LzwEncoder& e, uint8_t index, size_t count) {
    // Pixel by pixel until the string matched is a repeat of the index: at the latest after one code.
    for (; count > 0 && !is_run_of(e, index); --count) lzw_put_pixel(e, index);
    while (count > 0) {
        // The table holds the repeats 1 .. longest: the string grows to the longest one, then the next
        // pixel ends it and adds one repeat more.
        size_t length = e.run_length[e.current];
        size_t longest = e.longest_run[index];
        if (count <= longest - length) {
            e.current = e.run_code[index][length + count];
            return;
        }
        count -= longest - length + 1;
        e.current = e.run_code[index][longest];
        end_string(e, index);
    }
}

void lzw_put_pixels(LzwEncoder& e, const uint8_t* pixels, size_t count) {
    for (size_t i = 0; i < count;) {
        size_t end = i + 1;
        while (end < count && pixels[end] == pixels[i]) ++end;
        if (end - i == 1) lzw_put_pixel(e, pixels[i]);
        else lzw_put_run(e, pixels[i], end - i);
        i = end;
    }
}

void lzw_finish(LzwEncoder& e) {
    if (e.current >= 0) put_code(e, e.current);
    put_code(e, end_code);
    if (e.size + 4 > e.bytes.size()) e.bytes.resize(e.size + 4);
    for (; e.bit_count > 0; e.bit_count -= 8) {
        e.bytes[e.size++] = uint8_t(e.bits);
        e.bits >>= 8;
    }
    e.bit_count = 0;
}

bool lzw_write(GifFileType* gif, const LzwEncoder& e) {
    GifByteType block[most_block + 1];
    for (size_t at = 0; at < e.size; at += most_block) {
        size_t length = std::min<size_t>(most_block, e.size - at);
        block[0] = GifByteType(length);
        std::memcpy(block + 1, e.bytes.data() + at, length);
        int result = at == 0 ? EGifPutCode(gif, lzw_code_size, block) : EGifPutCodeNext(gif, block);
        if (result != GIF_OK) return false;
    }
    return EGifPutCodeNext(gif, nullptr) == GIF_OK;
}
