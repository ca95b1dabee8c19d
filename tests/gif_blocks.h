// gif_blocks.h -- a GIF file's images as it holds them, for the tests and the benchmark that hold the
// recording's bytes to giflib's: each image's place and its image data as written, walked block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StoredImage {
    int left, top, width, height;
    std::string data;   // the code size byte, the sub-blocks and the empty block after them
};

inline uint8_t gif_byte_at(const std::string& file, size_t at) { return at < file.size() ? uint8_t(file[at]) : uint8_t(0); }
inline int gif_word_at(const std::string& file, size_t at) { return gif_byte_at(file, at) | gif_byte_at(file, at + 1) << 8; }

// Past the sub-blocks that begin at `at` and the empty block that ends them.
inline size_t after_sub_blocks(const std::string& file, size_t at) {
    while (at < file.size() && gif_byte_at(file, at) != 0) at += size_t(gif_byte_at(file, at)) + 1;
    return at + 1;
}

// Walks a GIF's blocks and keeps each image's place and image data as written; false when the blocks do
// not add up.
inline bool stored_images(const std::string& file, std::vector<StoredImage>& images) {
    if (file.compare(0, 6, "GIF89a") != 0 && file.compare(0, 6, "GIF87a") != 0) return false;
    size_t at = 13;
    if (gif_byte_at(file, 10) & 0x80) at += 3u << ((gif_byte_at(file, 10) & 7) + 1);
    while (at < file.size()) {
        uint8_t introducer = gif_byte_at(file, at);
        if (introducer == 0x3b) return true;
        if (introducer == 0x21) {
            at = after_sub_blocks(file, at + 2);
        } else if (introducer == 0x2c) {
            StoredImage image{gif_word_at(file, at + 1), gif_word_at(file, at + 3), gif_word_at(file, at + 5),
                              gif_word_at(file, at + 7), ""};
            uint8_t flags = gif_byte_at(file, at + 9);
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            size_t end = after_sub_blocks(file, at + 1);
            image.data = file.substr(at, end - at);
            images.push_back(std::move(image));
            at = end;
        } else {
            return false;
        }
    }
    return false;
}

// An image's codes as the encoder packs them: its sub-blocks' bytes joined, without the code size byte
// and the blocks' lengths.
inline std::string image_codes(const StoredImage& image) {
    std::string codes;
    for (size_t at = 1; at < image.data.size() && gif_byte_at(image.data, at) != 0; at += size_t(gif_byte_at(image.data, at)) + 1)
        codes.append(image.data, at + 1, gif_byte_at(image.data, at));
    return codes;
}
