// screenshot.cpp -- writes the picture as a 4-bit indexed PNG through libpng, into a file opened by the
// rules of output_file.h (a temporary renamed into place, or straight into a pipe or a device).
#include "outputs.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output_file.h"
#include "palette.h"
#include "screen.h"

namespace {

void on_png_error(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void on_png_warning(png_structp, png_const_charp) {}

// Everything libpng touches lives here, away from objects with destructors, because of its longjmp.
bool encode(FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
        Rgb8 colour = register_colour(palette.registers[i]);
        colours[i] = {colour.red, colour.green, colour.blue};
    }
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    static png_byte row[screen_width / 2];
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; x += 2)
            row[x / 2] = static_cast<png_byte>((screen.pixels[y][x] & 15) << 4 | (screen.pixels[y][x + 1] & 15));
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string check_screenshot_path(const std::string& path) { return check_output(path); }

std::string write_screenshot(const std::string& path) {
    OutputFile output;
    std::string problem = open_output(output, path, "screenshot");
    if (!problem.empty()) return problem;
    errno = 0;
    if (!encode(output.stream)) {
        int error = errno;
        abandon_output(output);
        return error ? std::strerror(error) : "the picture could not be encoded";
    }
    return finish_output(output);
}

std::string write_new_screenshot(const std::string& folder, const std::vector<std::string>& names,
                                 std::string& placed) {
    OutputFile output;
    std::string problem = open_new_file(output, folder, "screenshot");
    if (!problem.empty()) return problem;
    errno = 0;
    if (!encode(output.stream)) {
        int error = errno;
        abandon_output(output);
        return "cannot write a picture in '" + folder + "': " +
               (error ? std::strerror(error) : "the picture could not be encoded");
    }
    return place_new_file(output, names, placed);
}
