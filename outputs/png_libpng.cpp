// png_libpng.cpp -- the screenshot's PNG through libpng: an indexed picture, 4 bits a pixel, with its
// palette, libpng's own choices for the rest.
#include <png.h>

#include <csetjmp>

#include "png_picture.h"

namespace {

void on_png_error(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

// Everything libpng touches lives here, away from objects with destructors, because of its longjmp.
bool encode_png(FILE* file, const ScreenshotPicture& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, picture.bit_depth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[ScreenshotPicture::colours];
    for (int i = 0; i < picture.colours; ++i)
        colours[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
    png_set_PLTE(png, info, colours, picture.colours);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, picture.rows[y]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
