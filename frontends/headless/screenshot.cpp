// screenshot.cpp -- writes the picture as a 4-bit indexed PNG through libpng. The file is written beside
// its target under a temporary name and renamed, so a failed write never leaves half a picture.
#include "screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "palette.h"
#include "screen.h"

namespace {

// "shots/a.png" gives "shots", a bare "a.png" gives ".", and "/a.png" keeps its slash, since an
// empty folder would name nothing.
std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// In the target's own folder, so that the rename stays within one file system. mkstemp overwrites
// the six X's in place, so the caller's string then holds the real name.
std::string temporary_template(const std::string& path) {
    return folder_of(path) + "/.velorium-screenshot-XXXXXX";
}

std::string failure(const std::string& path, const char* reason) {
    return "cannot write screenshot '" + path + "': " + reason;
}

// libpng does not allow an error handler to return: this one jumps back to the setjmp in encode,
// which then cleans up and returns false.
void on_png_error(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void on_png_warning(png_structp, png_const_charp) {}

// Everything libpng touches lives here, away from objects with destructors, because of its longjmp.
bool encode(FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 when first called and 1 when on_png_error jumps here, so an error in any call
    // below ends in this branch.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i) {
        colours[i].red = expand_component(palette.registers[i].red);
        colours[i].green = expand_component(palette.registers[i].green);
        colours[i].blue = expand_component(palette.registers[i].blue);
    }
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    static png_byte row[screen_width / 2];
    for (int y = 0; y < screen_height; ++y) {
        // Two pixels to a byte, the left one in the high half, as PNG orders them: colours 3 and
        // 10 become 0x3A.
        for (int x = 0; x < screen_width; x += 2)
            row[x / 2] = static_cast<png_byte>((screen.pixels[y][x] & 15) << 4 | (screen.pixels[y][x + 1] & 15));
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// Tries the folder by making a temporary file there and removing it; an existing picture at the
// path is not touched.
std::string check_screenshot_path(const std::string& path) {
    if (path.empty()) return failure(path, "no file name");
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return failure(path, "it is a folder");
    std::string name = temporary_template(path);
    int fd = mkstemp(name.data());
    if (fd < 0) return failure(path, std::strerror(errno));
    close(fd);
    unlink(name.c_str());
    return "";
}

std::string write_screenshot(const std::string& path) {
    std::string name = temporary_template(path);
    int fd = mkstemp(name.data());
    if (fd < 0) return failure(path, std::strerror(errno));
    // umask can only be read by setting it, so it is put back at once. A mask of 022 gives the
    // file mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);   // as an ordinary new file would be, not mkstemp's private 0600
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // Kept first, because close and unlink may change errno.
        int error = errno;
        close(fd);
        unlink(name.c_str());
        return failure(path, std::strerror(error));
    }
    bool written = encode(file);
    written = (std::fflush(file) == 0) && written;
    int error = errno;
    // The calls stand left of && so that they run even after a failed encode; fclose also closes
    // fd, which the stream has owned since fdopen.
    written = (std::fclose(file) == 0) && written;
    if (written && std::rename(name.c_str(), path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        unlink(name.c_str());
        return failure(path, error ? std::strerror(error) : "the picture could not be encoded");
    }
    return "";
}
