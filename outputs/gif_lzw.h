// gif_lzw.h -- the LZW image data of a GIF frame whose pixels take a table of 16 colours, written byte
// for byte as giflib's EGifPutLine writes it, but fed as runs: a run of one index costs a step per code
// it yields, not per pixel, so a frame that is mostly transparent costs what its changes cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gif_file.h"

constexpr int lzw_code_size = 4;         // pixel indices 0 .. 15: the minimum code size
constexpr int lzw_symbols = 1 << lzw_code_size;
constexpr int lzw_code_limit = 4096;     // codes are at most 12 bits

// Where the codes go: packed lowest bit first at out.
struct LzwBits {
    uint32_t bits = 0;                   // bits of codes not yet in a whole byte, lowest first: fewer than 8
    int bit_count = 0;
    int code_bits = 0;                   // the width codes are written with now
    int width_limit = 0;                 // the table's next code at which the width grows
    int next_code = 0;                   // the code the next new string takes
    uint8_t* out = nullptr;              // the next byte of bytes
};

// Where a string lies among the chains: chain << 16 | depth << 4 | the index it ends with.
using LzwPlace = uint32_t;

// A chain's strings in LzwEncoder::chain_pool: length of them from start, in room for room.
struct LzwChain {
    uint16_t start, length, room;
};

constexpr int lzw_chain_room = 4;        // a new chain's room

struct LzwEncoder {
    // The frame's codes, packed: bytes[0 .. size) once finished. Left unfilled, so that room the codes do
    // not take is never touched.
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    size_t size = 0;
    LzwBits writer;
    int current = -1;                    // the code of the string matched so far; -1 before the first pixel
    // The string table: the code of string `code` followed by a pixel, 0 for none. A row is emptied when
    // its code is given out.
    uint16_t extended[lzw_code_limit][lzw_symbols];
    // Chains: a string and the strings it makes with one index repeated after it. Each string is in one,
    // at the depth of the repeats it ends with; a chain's strings are kept by depth, so that a run of its
    // index moves along it at once. Chains 0 .. 15 are the single pixels' own, the runs of one index alone;
    // any other is made when its second string is. A chain that outgrows its room moves to the pool's end
    // with its room doubled as often as it needs (or grows there in place): its room is less than twice
    // its strings once it has grown, and all the rooms it was given add up to less than twice its room,
    // so a chain of n strings has taken at most 4n places and the pool holds any table.
    LzwPlace place[lzw_code_limit];
    LzwChain chains[lzw_code_limit];
    uint16_t chain_pool[4 * lzw_code_limit];
    int chain_count = 0;
    int pool_used = 0;
};

// Starts a frame's image data: the clear code, an empty table.
void lzw_begin(LzwEncoder& encoder);
// Pixels in order; a frame's rows follow one another.
void lzw_put_pixels(LzwEncoder& encoder, const uint8_t* pixels, size_t count);
// count pixels of one index.
void lzw_put_run(LzwEncoder& encoder, uint8_t index, size_t count);
// A run of one index and the pixels after it, in one call.
void lzw_put_run_and_pixels(LzwEncoder& encoder, uint8_t index, size_t run, const uint8_t* pixels, size_t count);
// The last code, the end code and the last bits: bytes[0 .. size) is then the frame's image data.
void lzw_finish(LzwEncoder& encoder);
// Writes the image data into the file after its image descriptor; false when a write failed.
bool lzw_write(GifWriter& gif, const LzwEncoder& encoder);
