// png_zlib.cpp -- the screenshot's PNG written here, its image data deflated by zlib, for systems without
// libpng (Windows): the signature, the header, the palette, the image data in chunks of 8 KB as libpng
// cuts them, each row unfiltered after its filter byte, the end. Each chunk's CRC is zlib's crc32.
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "png_picture.h"

namespace {

constexpr size_t chunk_bytes = 8192;
constexpr uint8_t colour_type_palette = 3;
constexpr uint8_t filter_none = 0;

void put_number(uint8_t* at, uint32_t value) {   // PNG's numbers: four bytes, highest first
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

bool put(FILE* file, const void* bytes, size_t count) {
    errno = 0;
    if (std::fwrite(bytes, 1, count, file) == count) return true;
    if (!errno) errno = EIO;
    return false;
}

// Length, type, data and the CRC of the type and the data.
bool put_chunk(FILE* file, const char (&type)[5], const uint8_t* data, size_t size) {
    uint8_t head[8];
    put_number(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, uInt(size));
    uint8_t tail[4];
    put_number(tail, uint32_t(crc));
    return put(file, head, sizeof head) && (size == 0 || put(file, data, size)) && put(file, tail, sizeof tail);
}

// The rows, each after its filter byte, deflated into IDAT chunks; false on a failed write or zlib's
// failure (errno 0).
bool put_image_data(FILE* file, const ScreenshotPicture& picture) {
    z_stream stream = {};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        errno = 0;
        return false;
    }
    static uint8_t out[chunk_bytes];
    bool ok = true;
    int result = Z_OK;
    stream.next_out = out;
    stream.avail_out = sizeof out;
    for (int y = 0; ok && y <= picture.height; ++y) {
        uint8_t filter = filter_none;
        bool last = y == picture.height;
        // The filter byte, then the row; after the last row, the end of the stream.
        for (int part = 0; ok && part < (last ? 1 : 2); ++part) {
            stream.next_in = last ? nullptr : part == 0 ? &filter : const_cast<uint8_t*>(picture.rows[y]);
            stream.avail_in = last ? 0 : part == 0 ? 1 : uInt(picture.row_bytes);
            do {
                result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                    errno = 0;
                    ok = false;
                    break;
                }
                if (stream.avail_out == 0 || (last && result == Z_STREAM_END && stream.avail_out < sizeof out)) {
                    ok = put_chunk(file, "IDAT", out, sizeof out - stream.avail_out);
                    stream.next_out = out;
                    stream.avail_out = sizeof out;
                }
            } while (ok && (stream.avail_in > 0 || (last && result != Z_STREAM_END)));
        }
    }
    deflateEnd(&stream);
    return ok;
}

}  // namespace

bool encode_png(FILE* file, const ScreenshotPicture& picture) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t header[13];
    put_number(header, uint32_t(picture.width));
    put_number(header + 4, uint32_t(picture.height));
    header[8] = uint8_t(picture.bit_depth);
    header[9] = colour_type_palette;
    header[10] = 0;   // deflate
    header[11] = 0;   // the adaptive filters (each row says its own)
    header[12] = 0;   // not interlaced
    uint8_t palette[3 * ScreenshotPicture::colours];
    std::memcpy(palette, picture.palette, sizeof palette);
    return put(file, signature, sizeof signature) && put_chunk(file, "IHDR", header, sizeof header) &&
           put_chunk(file, "PLTE", palette, sizeof palette) && put_image_data(file, picture) &&
           put_chunk(file, "IEND", nullptr, 0);
}
