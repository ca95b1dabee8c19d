// gif_file.h -- the blocks of an animated GIF89a file whose tables hold 16 colours, written into a stream
// in the order the recording gives them: the header with the screen and its table, the loop, each frame's
// graphic control, image descriptor and image data, the trailer. Defined by gif_file.cpp; the image data
// itself comes from gif_lzw.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int gif_table_size = 16;    // the 16 attributes
constexpr int gif_no_transparent = -1;

struct GifColour {
    uint8_t red, green, blue;
};

struct GifWriter {
    FILE* stream = nullptr;
    int error = 0;   // the errno of the first write that failed (EIO when it gave none); nothing after it
};

// Each returns false once a write has failed (this one or one before).
// "GIF89a", the logical screen descriptor and the global colour table.
bool gif_put_header(GifWriter& gif, int width, int height, const GifColour (&table)[gif_table_size]);
// The NETSCAPE2.0 application extension: the animation loops for ever.
bool gif_put_loop_forever(GifWriter& gif);
// The graphic control extension of the next image: shown for delay hundredths on top of the frames before
// it (nothing disposed), pixels of the transparent index (or gif_no_transparent) left as they were.
bool gif_put_control(GifWriter& gif, int delay, int transparent);
// The image descriptor, not interlaced, with its own colour table when local_table is not null.
bool gif_put_image(GifWriter& gif, int left, int top, int width, int height, const GifColour* local_table);
// The image data: the LZW minimum code size, the codes cut into sub-blocks of at most 255 bytes, the
// empty block that ends them.
bool gif_put_image_data(GifWriter& gif, int code_size, const uint8_t* codes, size_t size);
// The trailer that ends the file.
bool gif_put_trailer(GifWriter& gif);
