// screenshot.cpp -- the screenshot: what its PNG holds (png_picture.h), written by the encoder of the
// system into a file opened by the rules of output_file.h (a temporary renamed into place, or straight
// into a pipe or a device).
#include "outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "output_file.h"
#include "palette.h"
#include "png_picture.h"
#include "screen.h"

namespace {

ScreenshotPicture picture;   // 150 KB: not on the stack

// The picture now into the opened output: empty on success; otherwise the reason, and the output is
// abandoned.
std::string encode_into(OutputFile& output) {
    take_screenshot_picture(picture);
    errno = 0;
    if (encode_png(output.stream, picture)) return "";
    int error = errno;
    abandon_output(output);
    return error ? std::strerror(error) : "the picture could not be encoded";
}

}  // namespace

void take_screenshot_picture(ScreenshotPicture& picture) {
    for (int i = 0; i < picture.colours; ++i) {
        Rgb8 colour = register_colour(palette.registers[i]);
        picture.palette[i][0] = colour.red;
        picture.palette[i][1] = colour.green;
        picture.palette[i][2] = colour.blue;
    }
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; x += 2)
            picture.rows[y][x / 2] = uint8_t((screen.pixels[y][x] & 15) << 4 | (screen.pixels[y][x + 1] & 15));
}

std::string check_screenshot_path(const std::string& path) { return check_output(path); }

std::string write_screenshot(const std::string& path) {
    OutputFile output;
    std::string problem = open_output(output, path, "screenshot");
    if (!problem.empty()) return problem;
    problem = encode_into(output);
    if (!problem.empty()) return problem;
    return finish_output(output);
}

std::string write_new_screenshot(const std::string& folder, const std::vector<std::string>& names,
                                 std::string& placed) {
    OutputFile output;
    std::string problem = open_new_file(output, folder, "screenshot");
    if (!problem.empty()) return problem;
    problem = encode_into(output);
    if (!problem.empty()) return "cannot write a picture in '" + folder + "': " + problem;
    return place_new_file(output, names, placed);
}

std::string write_dated_screenshot(const std::string& folder, const std::string& program, std::string& placed) {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);   // the programs have one thread that asks
    char stamp[32] = "00000000-000000";
    if (local) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
    std::string stem = folder + "/" + program + "-" + stamp;
    std::vector<std::string> names;
    for (int copy = 1; copy < 1000; ++copy) names.push_back(stem + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".png");
    return write_new_screenshot(folder, names, placed);
}
