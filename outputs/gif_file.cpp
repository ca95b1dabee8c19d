// gif_file.cpp -- the GIF file's blocks, byte by byte as the GIF89a format lays them out: numbers of two
// bytes lowest first, colour tables of three bytes an entry, extensions and image data in sub-blocks that
// each begin with their length.
#include "gif_file.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr uint8_t extension_introducer = 0x21;
constexpr uint8_t image_separator = 0x2c;
constexpr uint8_t trailer = 0x3b;
constexpr uint8_t graphic_control_label = 0xf9;
constexpr uint8_t application_label = 0xff;
constexpr uint8_t table_follows = 0x80;
constexpr uint8_t table_size_field = 3;          // 2^(3 + 1) = 16 entries
constexpr uint8_t colour_resolution_field = 5;   // 6 bits a component, as the DAC has: 6 - 1
constexpr uint8_t dispose_nothing = 1 << 2;      // disposal method 1: the frame stays under the next
constexpr uint8_t has_transparent = 1;
constexpr size_t most_block = 255;

bool put(GifWriter& gif, const uint8_t* bytes, size_t count) {
    if (gif.error) return false;
    errno = 0;
    if (std::fwrite(bytes, 1, count, gif.stream) == count) return true;
    gif.error = errno ? errno : EIO;
    return false;
}

void put_word(uint8_t* at, int value) {
    at[0] = uint8_t(value & 0xff);
    at[1] = uint8_t(value >> 8 & 0xff);
}

bool put_table(GifWriter& gif, const GifColour* table) {
    uint8_t bytes[3 * gif_table_size];
    for (int i = 0; i < gif_table_size; ++i) {
        bytes[3 * i] = table[i].red;
        bytes[3 * i + 1] = table[i].green;
        bytes[3 * i + 2] = table[i].blue;
    }
    return put(gif, bytes, sizeof bytes);
}

}  // namespace

bool gif_put_header(GifWriter& gif, int width, int height, const GifColour (&table)[gif_table_size]) {
    uint8_t bytes[13] = {'G', 'I', 'F', '8', '9', 'a'};
    put_word(bytes + 6, width);
    put_word(bytes + 8, height);
    bytes[10] = table_follows | colour_resolution_field << 4 | table_size_field;
    bytes[11] = 0;   // the background: index 0
    bytes[12] = 0;   // no pixel aspect ratio given: square pixels
    return put(gif, bytes, sizeof bytes) && put_table(gif, table);
}

bool gif_put_loop_forever(GifWriter& gif) {
    static const uint8_t bytes[] = {extension_introducer, application_label,
                                    11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                    3, 1, 0, 0,   // sub-block 1: the loop count, 0 for ever
                                    0};
    return put(gif, bytes, sizeof bytes);
}

bool gif_put_control(GifWriter& gif, int delay, int transparent) {
    uint8_t bytes[8] = {extension_introducer, graphic_control_label, 4};
    bytes[3] = dispose_nothing | (transparent == gif_no_transparent ? 0 : has_transparent);
    put_word(bytes + 4, delay);
    bytes[6] = uint8_t(transparent);   // 0xff when there is none
    bytes[7] = 0;
    return put(gif, bytes, sizeof bytes);
}

bool gif_put_image(GifWriter& gif, int left, int top, int width, int height, const GifColour* local_table) {
    uint8_t bytes[10] = {image_separator};
    put_word(bytes + 1, left);
    put_word(bytes + 3, top);
    put_word(bytes + 5, width);
    put_word(bytes + 7, height);
    bytes[9] = local_table ? table_follows | table_size_field : 0;
    return put(gif, bytes, sizeof bytes) && (!local_table || put_table(gif, local_table));
}

bool gif_put_image_data(GifWriter& gif, int code_size, const uint8_t* codes, size_t size) {
    uint8_t size_byte = uint8_t(code_size);
    if (!put(gif, &size_byte, 1)) return false;
    for (size_t at = 0; at < size; at += most_block) {
        uint8_t length = uint8_t(std::min(most_block, size - at));
        if (!put(gif, &length, 1) || !put(gif, codes + at, length)) return false;
    }
    static const uint8_t end = 0;
    return put(gif, &end, 1);
}

bool gif_put_trailer(GifWriter& gif) { return put(gif, &trailer, 1); }
