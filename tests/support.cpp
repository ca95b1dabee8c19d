// support.cpp -- helpers shared by the tests.
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "screen.h"

// Supplies the tests with digests of the shared screen, decoded PNG files, child processes and
// throwaway folders. screen_digest hands the pixel array to digest_of, which turns bytes into
// SHA-256 hex. Both PNG readers go through decode_png, and run_process starts its child with
// spawn_process, then drains the pipes before it reaps the child. temporary_folder makes one
// parent folder on first use and registers its removal at exit; the folders it returns all sit
// inside that parent.
std::string digest_of(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string screen_digest() {
    const uint8_t* first = &screen.pixels[0][0];
    return digest_of(std::vector<uint8_t>(first, first + sizeof screen.pixels));
}

std::string registers_text() {
    std::string text;
    for (int i = 0; i < 16; ++i) {
        const ColourRegister& reg = palette.registers[i];
        if (i) text += ' ';
        text += std::to_string(reg.red) + "," + std::to_string(reg.green) + "," + std::to_string(reg.blue);
    }
    return text;
}

namespace {

// A PNG through libpng's simplified reader, decoded into pixels in the format asked for. A format with a
// colour map needs a paletted file and fills colourmap, three bytes an entry. False when the file is no
// PNG, cannot be read, or has no palette where a colour map is asked for.
bool decode_png(const std::string& path, png_uint_32 format, int& width, int& height, std::vector<uint8_t>& pixels,
                std::vector<uint8_t>* colourmap) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Until format is overwritten below, it describes the file itself, so the palette must be
    // checked here; libpng would otherwise reduce an RGB file to a colour map of its own making.
    if (colourmap && !(image.format & PNG_FORMAT_FLAG_COLORMAP)) {
        png_image_free(&image);
        return false;
    }
    image.format = format;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(PNG_IMAGE_SIZE(image));
    std::vector<uint8_t> map(colourmap ? PNG_IMAGE_COLORMAP_SIZE(image) : 0);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, colourmap ? map.data() : nullptr)) {
        png_image_free(&image);
        return false;
    }
    if (colourmap) colourmap->assign(map.begin(), map.begin() + 3 * image.colormap_entries);
    return true;
}

}  // namespace

bool read_png(const std::string& path, PngPicture& picture) {
    picture = PngPicture{};
    std::vector<uint8_t> colourmap;
    // decode_png writes sizes and pixels straight into the picture and can fail after that, so a
    // failure clears the picture again rather than leaving half of one.
    if (!decode_png(path, PNG_FORMAT_RGB_COLORMAP, picture.width, picture.height, picture.indices, &colourmap)) {
        picture = PngPicture{};
        return false;
    }
    picture.paletted = true;
    for (size_t i = 0; i + 2 < colourmap.size(); i += 3)
        picture.palette_rgb.push_back({colourmap[i], colourmap[i + 1], colourmap[i + 2]});
    return true;
}

bool read_rgb_png(const std::string& path, RgbPicture& picture) {
    picture = RgbPicture{};
    if (decode_png(path, PNG_FORMAT_RGB, picture.width, picture.height, picture.rgb, nullptr)) return true;
    picture = RgbPicture{};
    return false;
}

pid_t spawn_process(const std::vector<std::string>& arguments, const SpawnSettings& settings, int* out, int* err) {
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (out && pipe(out_pipe) != 0) return -1;
    if (err && pipe(err_pipe) != 0) {
        if (out) close(out_pipe[0]), close(out_pipe[1]);
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // An ignored signal stays ignored across exec, so both choices are set outright; the child
        // would otherwise inherit whatever the test runner had.
        signal(SIGPIPE, settings.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(out ? out_pipe[1] : null_fd, STDOUT_FILENO);
        dup2(err ? err_pipe[1] : null_fd, STDERR_FILENO);
        if (out) close(out_pipe[0]);
        if (err) close(err_pipe[0]);
        if (settings.clear_display) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
        }
        // putenv keeps the pointer it gets, hence a copy that is not freed. Coming after the
        // unsets, a setting here can name a display again.
        for (const std::string& setting : settings.environment) putenv(strdup(setting.c_str()));
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit skips the atexit list copied by fork, in which remove_test_folders would delete
        // the running test's folders. A program that cannot be executed shows as status 127; -1
        // from this function means that a pipe or the fork failed.
        _exit(127);
    }
    if (out) {
        // The parent must drop its copy of the writing end, or reading would not reach end of file
        // after the child exits.
        close(out_pipe[1]);
        if (child > 0) *out = out_pipe[0];
        else close(out_pipe[0]);
    }
    if (err) {
        close(err_pipe[1]);
        if (child > 0) *err = err_pipe[0];
        else close(err_pipe[0]);
    }
    return child;
}

ProcessResult run_process(const std::vector<std::string>& arguments, double timeout_seconds,
                          const std::vector<std::string>& environment, bool clear_display) {
    ProcessResult result;
    int out = -1, err = -1;
    pid_t child = spawn_process(arguments, {environment, clear_display, false}, &out, &err);
    if (child < 0) return result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open_pipes = 2;
    char buffer[65536];
    // Both pipes are drained together, as a child blocked on a full one would not finish the
    // other. The loop ends at end of file on both, not at the child's exit.
    while (open_pipes > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        // A timeout (0) and an interrupted call (-1) both go back to the deadline check. A
        // remainder under 1 ms has been cut to 0 there and counts as expired.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed at the deadline by SIGKILL (9) gives 128 + 9 = 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {
std::string test_parent_folder;
void remove_test_folders() {
    std::error_code ignored;
    std::filesystem::remove_all(test_parent_folder, ignored);
}
}  // namespace

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& bytes, unsigned mode) {
    // The unnamed stream closes at the end of this statement, so the bytes are written before the
    // mode changes; the separate chmod gives the exact mode, whatever the umask.
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode_t(mode));
}

std::string temporary_folder() {
    // All of one test program's folders sit in one, removed when the program ends.
    if (test_parent_folder.empty()) {
        char name[] = "/tmp/velorium-test-XXXXXX";
        if (!mkdtemp(name)) return "";
        chmod(name, 0711);   // a test may hand a folder inside to another user (XScreenSaver runs as nobody)
        test_parent_folder = name;
        std::atexit(remove_test_folders);
    }
    // mkdtemp replaces the X's inside name and returns a pointer into it, so the result is copied
    // before name goes.
    std::string name = test_parent_folder + "/XXXXXX";
    const char* made = mkdtemp(name.data());
    return made ? std::string(made) : std::string();
}

// The middle of the k-th of n equal slices: pick(3, 64) is 3.5 / 64 = 0.0546875, which times 64
// truncates to 3 with half a step to spare on either side.
float pick(int k, int n) { return static_cast<float>((k + 0.5) / n); }

void add_colour(std::vector<float>& draws, int red, int green, int blue) {
    draws.push_back(pick(red, 64));
    draws.push_back(pick(green, 64));
    draws.push_back(pick(blue, 64));
}

std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, ".velorium-", 10) == 0) found.push_back(entry->d_name);
        closedir(dir);
    }
    return found;
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" (5 characters) start goes 0, 3, 6 and the loop stops. The <= admits a start just
    // past a trailing colon, whose empty entry is skipped below.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

const TestedProgram tested_programs[2] = {{KESTIRAN_PATH, "--frames", "kestiran"}, {DORVAK_PATH, "--steps", "dorvak"}};
void PrintTo(const TestedProgram& program, std::ostream* out) { *out << program.name; }
