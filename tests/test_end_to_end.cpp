// test_end_to_end.cpp -- both programs run in a private X server as a person meets them: the title, the
// keys, Escape, closing the window, the colours on the screen, full screen, key floods, signals, a closed
// pipe, a terminal without a display, and a window resized, minimised and switched to full screen.
//
// Pictures are checked against the programs' own headless runs where a run can be repeated: with the same
// seed a window run draws the same random numbers as a headless one, and kestiran draws them only when a
// run is set up, so the first frame of its Nth run is known whatever frame a key cut the run before it.
// Windowed runs go at a slow pace (--speed 0.05): a picture barely changes unless a key starts another run.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "support.h"
#include "title.h"
#include "x_session.h"

// Last: Xlib's macros (Bool, Status, None...) would rewrite names in the headers above. Only its types
// are used; the library itself is opened at run time (send_close_request).
#include <X11/Xlib.h>

namespace {

struct Program {
    const char* path;
    const char* limit_option;
    const char* name;
    const char* title;
};
const Program programs[] = {{KESTIRAN_PATH, "--frames", "kestiran", "KESTIRAN v1"},
                            {DORVAK_PATH, "--steps", "dorvak", "DORVAK v1"}};
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }
bool is_kestiran(const Program& program) { return std::string(program.name) == "kestiran"; }

constexpr int width = 640, height = 480;
constexpr const char* seed = "7";
constexpr const char* slow = "0.05";   // a twentieth of the period pace: a kestiran run lasts many seconds
// Bounds for what a person expects "at once": generous, so that a loaded machine does not fail them.
constexpr double prompt_bound = 3;
constexpr double window_bound = 10;

// Every program started here stays off any desktop's D-Bus session: the test owns its X server and
// nothing else. (Without a bus, libdbus's X11 autolaunch attempt leaves a block LeakSanitizer reports.)
const std::vector<std::string> private_environment = {"DBUS_SESSION_BUS_ADDRESS=disabled:"};

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A measured figure, printed so a run's log shows it, and kept in the test's XML record.
void report(const std::string& key, const std::string& text) {
    std::printf("[ FIGURE   ] %s\n", text.c_str());
    std::fflush(stdout);
    ::testing::Test::RecordProperty(key, text);
}
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

bool running(Child& child) { return child.pid > 0 && wait_for_exit(child, 0) == -1; }

// ---- pictures ----

// The 640 x 480 picture as colours 0xRRGGBB.
struct Picture {
    std::vector<uint32_t> rgb = std::vector<uint32_t>(size_t(width) * height, 0);
    uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x]; }
};

std::string hex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", unsigned(colour));
    return text;
}

std::set<uint32_t> colours_of(const Picture& picture) {
    std::set<uint32_t> colours;
    uint32_t last = 0;
    for (uint32_t colour : picture.rgb)
        if (colour != last && colour != 0) colours.insert(last = colour);
    return colours;
}
std::string colours_text(const std::set<uint32_t>& colours) {
    std::string text;
    for (uint32_t colour : colours) text += (text.empty() ? "" : " ") + hex(colour);
    return "{" + text + "}";
}
size_t lit_count(const Picture& picture) {
    return size_t(std::count_if(picture.rgb.begin(), picture.rgb.end(), [](uint32_t c) { return c != 0; }));
}
// Of the pixels lit in `earlier`, the share that `later` shows in the same colour.
double kept_fraction(const Picture& earlier, const Picture& later) {
    size_t lit = 0, kept = 0;
    for (size_t i = 0; i < earlier.rgb.size(); ++i) {
        if (earlier.rgb[i] == 0) continue;
        ++lit;
        kept += later.rgb[i] == earlier.rgb[i];
    }
    return lit ? double(kept) / double(lit) : 0;
}

// Where the picture sits in a window or screen: the largest whole scale that fits, centred.
struct Placement {
    int x, y, scale;
};
Placement placement_for(int window_width, int window_height) {
    int scale = std::min(window_width / width, window_height / height);
    return {(window_width - width * scale) / 2, (window_height - height * scale) / 2, scale};
}
std::string placement_text(const Placement& place) {
    return std::to_string(place.scale) + "x at (" + std::to_string(place.x) + "," + std::to_string(place.y) + ")";
}

// Reads the picture out of a grab: every picture pixel a uniform square of scale x scale, all around it
// black (the border register after the mode switch). "" or what is wrong.
std::string read_picture(const RgbPicture& grab, const Placement& place, Picture& picture) {
    int w = width * place.scale, h = height * place.scale;
    if (place.scale < 1 || place.x < 0 || place.y < 0 || place.x + w > grab.width || place.y + h > grab.height)
        return "the picture cannot sit " + placement_text(place) + " in a grab of " + std::to_string(grab.width) + "x" +
               std::to_string(grab.height);
    for (int y = 0; y < grab.height; ++y) {
        for (int x = 0; x < grab.width; ++x) {
            const unsigned char* p = grab.at(x, y);
            uint32_t colour = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            int px = x - place.x, py = y - place.y;
            if (px < 0 || py < 0 || px >= w || py >= h) {
                if (colour != 0)
                    return "border not black at (" + std::to_string(x) + "," + std::to_string(y) + "): " + hex(colour);
                continue;
            }
            uint32_t& pixel = picture.rgb[size_t(py / place.scale) * width + px / place.scale];
            if (px % place.scale == 0 && py % place.scale == 0)
                pixel = colour;   // a square's first pixel, met before the rest of it
            else if (pixel != colour)
                return "picture pixel (" + std::to_string(px / place.scale) + "," + std::to_string(py / place.scale) +
                       ") is not one colour at " + std::to_string(place.scale) + "x";
        }
    }
    return "";
}

// White text on black in the three title rows and nothing else: each row's text from its first cell to
// its last (every line begins and ends with a glyph that has ink).
std::string title_problems(const Picture& picture, const Program& program) {
    struct Band {
        int top;
        std::string text;
        int lit = 0, rightmost = -1, leftmost = width;
    } bands[] = {{16, "Velorium"}, {48, program.title}, {80, title_credit_line}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t colour = picture.at(x, y);
            if (colour == 0) continue;
            if (colour != 0xffffff) return "a pixel neither black nor white: " + hex(colour);
            Band* band = nullptr;
            for (Band& b : bands)
                if (y >= b.top && y < b.top + 16) band = &b;
            if (!band || x >= 8 * int(band->text.size()))
                return "lit outside the title's text at (" + std::to_string(x) + "," + std::to_string(y) + ")";
            ++band->lit;
            band->leftmost = std::min(band->leftmost, x);
            band->rightmost = std::max(band->rightmost, x);
        }
    }
    for (const Band& b : bands) {
        if (b.lit == 0) return "nothing in rows " + std::to_string(b.top) + "-" + std::to_string(b.top + 15);
        if (b.leftmost >= 8 || b.rightmost < 8 * (int(b.text.size()) - 1))
            return "row " + std::to_string(b.top) + " is not \"" + b.text + "\" from end to end";
    }
    return "";
}

using PictureCheck = std::function<std::string(const Picture&)>;
PictureCheck shows_title(const Program& program) {
    return [&program](const Picture& p) { return title_problems(p, program); };
}
// A run's colours, no longer the title's white; kestiran's runs have at least six points, dorvak's fifteen.
std::string shows_a_run(const Picture& picture) {
    std::set<uint32_t> colours = colours_of(picture);
    return colours.size() >= 6 && !colours.count(0xffffff) ? "" : "no run shown: " + colours_text(colours);
}

// The program's own picture: a headless run with the same seed, stopped after `limit` frames or steps.
bool reference_picture(const Program& program, uint64_t limit, const std::string& folder, Picture& picture,
                       PngPicture* png = nullptr) {
    std::string path = folder + "/reference-" + std::to_string(limit) + ".png";
    ProcessResult run = run_process(
        {program.path, "--headless", "--seed", seed, program.limit_option, std::to_string(limit), "--screenshot", path},
        60);
    PngPicture read;
    if (run.exit_status != 0 || !read_png(path, read) || read.width != width || read.height != height) return false;
    for (size_t i = 0; i < read.indices.size(); ++i) {
        const ColourRegister& c = read.palette_rgb.at(read.indices[i]);
        picture.rgb[i] = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
    }
    if (png) *png = read;
    return true;
}

// The first frame of each of kestiran's first `runs` runs, from the headless log's run lengths.
std::vector<uint64_t> kestiran_run_starts(int runs) {
    ProcessResult log = run_process({KESTIRAN_PATH, "--headless", "--seed", seed, "--frames", "200000"}, 60);
    std::vector<uint64_t> starts = {1};
    std::istringstream lines(log.out);
    std::string line;
    while (std::getline(lines, line) && int(starts.size()) < runs) {
        size_t at = line.find(" frames=");
        if (at == std::string::npos || line.find("end=distance") == std::string::npos) break;
        starts.push_back(starts.back() + std::stoull(line.substr(at + 8)));
    }
    return starts;
}

// ---- a scene: one X server, one program in it ----

struct Scene {
    XSession x;
    Child program;
    std::string window;
    std::string folder = temporary_folder();
    std::vector<Child> helpers;   // a window manager

    Scene() = default;
    Scene(const Scene&) = delete;
    ~Scene() {
        kill_child(program);
        for (Child& helper : helpers) kill_child(helper);
        stop_x_session(x);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Keys for the program's window, once it is mapped and has the focus.
void type_to(const Scene& scene, const std::vector<std::string>& keys) {
    EXPECT_TRUE(type_keys(scene.x, scene.window, keys)) << "the window " << scene.window << " never had the focus";
}

using Geometry = WindowGeometry;
Geometry geometry_of(const Scene& scene) { return window_geometry(scene.x, scene.window); }
std::string geometry_text(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " at (" + std::to_string(g.x) + "," +
           std::to_string(g.y) + ")" + (g.viewable ? "" : " unmapped");
}
bool wait_for_geometry(const Scene& scene, double timeout, const std::function<bool(const Geometry&)>& wanted,
                       Geometry* last = nullptr) {
    double deadline = now_seconds() + timeout;
    Geometry g;
    do {
        g = geometry_of(scene);
        if (wanted(g)) break;
        pause_for(0.05);
    } while (now_seconds() < deadline);
    if (last) *last = g;
    return wanted(g);
}

// Grabs into the scene's own folder (one file, replaced each time).
bool grab(const Scene& scene, RgbPicture& picture) {
    std::string path = scene.folder + "/grab.png";
    int status = -1;
    run_in_session(scene.x, {"import", "-window", scene.window, "-depth", "8", "png24:" + path}, &status);
    return status == 0 && read_rgb_png(path, picture);
}

// Grabs until `check` accepts the picture or the time is up; returns "" or the last problem seen. The
// picture sits where `place` says, or where the grab's size puts it.
std::string wait_for_picture(const Scene& scene, double timeout, const PictureCheck& check, Picture* seen = nullptr,
                             std::optional<Placement> place = std::nullopt) {
    double deadline = now_seconds() + timeout;
    std::string problem;
    do {
        RgbPicture grabbed;
        Picture picture;
        if (!grab(scene, grabbed)) {
            problem = "the window could not be grabbed";
        } else {
            problem = read_picture(grabbed, place ? *place : placement_for(grabbed.width, grabbed.height), picture);
            if (problem.empty()) problem = check(picture);
            if (seen) *seen = picture;
            if (problem.empty()) return "";
        }
        pause_for(0.05);
    } while (now_seconds() < deadline);
    return problem;
}

// Starts the program in the scene and waits for its window; *seconds gets the time it took.
bool open_program(Scene& scene, const Program& program, const std::vector<std::string>& options,
                  double* seconds = nullptr, bool focus = true, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> command = {program.path};
    command.insert(command.end(), options.begin(), options.end());
    std::vector<std::string> settings = private_environment;
    settings.insert(settings.end(), environment.begin(), environment.end());
    double start = now_seconds();
    scene.program = start_in_session(scene.x, command, settings);
    scene.window = find_window(scene.x, scene.program.pid, window_bound);
    if (seconds) *seconds = now_seconds() - start;
    // No window manager gives the focus: the keys typed go to the window because it has it.
    if (!scene.window.empty() && focus) run_in_session(scene.x, {"xdotool", "windowfocus", scene.window});
    return !scene.window.empty();
}

// Ends the program with Escape: its exit status; *seconds the time from the key to the end.
int escape(Scene& scene, double* seconds = nullptr) {
    double start = now_seconds();
    type_to(scene, {"Escape"});
    int status = wait_for_exit(scene.program, prompt_bound);
    if (seconds) *seconds = now_seconds() - start;
    return status;
}

long resident_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

class EndToEnd : public ::testing::TestWithParam<Program> {};

// ---- the title, the keys and Escape ----

TEST_P(EndToEnd, TitleThenEveryKindOfKeyStartsTheNextRunAndEscapeEndsIt) {
    const Program& program = GetParam();
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1600, 1200));
    double appeared = 0;
    ASSERT_TRUE(open_program(scene, program, {"--window", "--seed", seed, "--speed", slow}, &appeared));
    report("window_seconds", std::string(program.name) + ": window visible after " + seconds_text(appeared));
    Geometry g = geometry_of(scene);
    EXPECT_EQ(geometry_text(g), "1280x960 at (160,120)") << "2x, centred on the 1600x1200 screen";

    ASSERT_EQ(wait_for_picture(scene, 5, shows_title(program)), "") << "the title screen";

    // Each key starts the next run; the first, Escape, ends only the title. A run's picture must appear
    // within the bound: kestiran's is known exactly (its run's first frame, headless); dorvak's first
    // run too, its later ones are fifteen new colours on a nearly empty screen.
    const std::vector<std::string> keys = {"Escape", "a", "F5", "Right", "ctrl+c"};
    std::vector<uint64_t> starts =
        is_kestiran(program) ? kestiran_run_starts(int(keys.size())) : std::vector<uint64_t>{1};
    ASSERT_GE(starts.size(), is_kestiran(program) ? keys.size() : 1u);
    std::set<uint32_t> previous = {0xffffff};
    for (size_t run = 0; run < keys.size(); ++run) {
        SCOPED_TRACE("key " + keys[run] + " for run " + std::to_string(run + 1));
        std::optional<Picture> expected;
        if (run < starts.size()) {
            expected.emplace();
            ASSERT_TRUE(reference_picture(program, starts[run], scene.folder, *expected));
        }
        type_to(scene, {keys[run]});
        Picture seen;
        auto next_run = [&](const Picture& p) -> std::string {
            if (!running(scene.program)) return "the program ended";
            std::set<uint32_t> colours = colours_of(p);
            if (colours == previous) return "still the previous picture";
            if (expected) {
                if (colours != colours_of(*expected))
                    return "colours " + colours_text(colours) + ", not the run's " +
                           colours_text(colours_of(*expected));
                double kept = kept_fraction(*expected, p);
                if (kept < 0.95) return "only " + std::to_string(kept) + " of the run's first frame shown";
            } else {
                if (colours.size() < 14 || colours.size() > 15)   // two squares may, rarely, share a colour
                    return "not fifteen colours: " + colours_text(colours);
                if (lit_count(p) > width * height / 50)
                    return "not a fresh run: " + std::to_string(lit_count(p)) + " lit";
            }
            return "";
        };
        EXPECT_EQ(wait_for_picture(scene, prompt_bound, next_run, &seen), "");
        ASSERT_TRUE(running(scene.program)) << "the key ended the program";
        previous = colours_of(seen);
    }

    double took = 0;
    EXPECT_EQ(escape(scene, &took), 0) << "Escape in a run ends the program with status 0";
    report("escape_seconds", std::string(program.name) + ": Escape ended it after " + seconds_text(took));
    EXPECT_FALSE(window_exists(scene.x, scene.window));
    EXPECT_EQ(drain(scene.program.err), "");
}

TEST_P(EndToEnd, ClosingTheWindowEndsItAsEscapeDoes) {
    const Program& program = GetParam();
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1600, 1200));
    for (bool in_a_run : {false, true}) {
        SCOPED_TRACE(in_a_run ? "closed during a run" : "closed on the title screen");
        std::string shot = scene.folder + (in_a_run ? "/closed-in-a-run.png" : "/closed-on-the-title.png");
        ASSERT_TRUE(open_program(scene, program, {"--window", "--seed", seed, "--speed", slow, "--screenshot", shot}));
        ASSERT_EQ(wait_for_picture(scene, 5, shows_title(program)), "");
        if (in_a_run) {
            type_to(scene, {"space"});
            ASSERT_EQ(wait_for_picture(scene, prompt_bound, shows_a_run), "");
        }
        double start = now_seconds();
        ASSERT_TRUE(send_close_request(scene.x, scene.window));
        EXPECT_EQ(wait_for_exit(scene.program, prompt_bound), 0);
        report(in_a_run ? "close_run_seconds" : "close_title_seconds",
               std::string(program.name) + ": closing the window (" + (in_a_run ? "run" : "title") +
                   ") ended it after " + seconds_text(now_seconds() - start));
        EXPECT_FALSE(window_exists(scene.x, scene.window));
        EXPECT_EQ(drain(scene.program.err), "");
        PngPicture written;
        EXPECT_TRUE(read_png(shot, written)) << "the screenshot is written as on Escape";
        EXPECT_EQ(written.width * written.height, width * height);
        kill_child(scene.program);
    }
}

// ---- the colours on the screen ----

// The window is grabbed during a slow run, then Escape writes the screenshot: the registers at that moment
// as the PNG's palette, the attributes as its pixels. Within a run pixels only ever gain colour (dots and
// squares are added, nothing is erased), so everything lit in the grab must still be lit in the PNG, in
// the colour of its register; only a dot or square landing on another colour in the moment between the
// grab and the key may differ.
TEST_P(EndToEnd, ColoursOnTheScreenAreTheColourRegisters) {
    const Program& program = GetParam();
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1600, 1200));
    std::string shot = scene.folder + "/escape.png";
    ASSERT_TRUE(open_program(scene, program, {"--window", "--seed", seed, "--speed", slow, "--screenshot", shot}));
    ASSERT_EQ(wait_for_picture(scene, 5, shows_title(program)), "");
    type_to(scene, {"space"});
    Picture seen;
    ASSERT_EQ(wait_for_picture(scene, prompt_bound, shows_a_run, &seen), "");
    EXPECT_EQ(escape(scene), 0);

    PngPicture png;
    ASSERT_TRUE(read_png(shot, png));
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    ASSERT_EQ(png.palette_rgb.size(), 16u);
    std::set<uint32_t> registers, used;
    for (const ColourRegister& c : png.palette_rgb) {
        registers.insert(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
        for (uint8_t channel : {c.red, c.green, c.blue})   // a 6-bit DAC value widened: c6 << 2 | c6 >> 4
            EXPECT_EQ(channel, uint8_t((channel >> 2) << 2 | (channel >> 6))) << "not a DAC colour: " << int(channel);
    }
    size_t lit = 0, same = 0, lost = 0;
    for (size_t i = 0; i < seen.rgb.size(); ++i) {
        const ColourRegister& c = png.palette_rgb.at(png.indices[i]);
        uint32_t registered = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
        if (png.indices[i] != 0) used.insert(registered);
        EXPECT_TRUE(registers.count(seen.rgb[i]))
            << "pixel " << i << " shows " << hex(seen.rgb[i]) << ", no register's colour";
        if (seen.rgb[i] == 0) continue;
        ++lit;
        same += seen.rgb[i] == registered;
        lost += png.indices[i] == 0;
        if (HasFailure()) break;
    }
    EXPECT_EQ(lost, 0u) << "a pixel lit on the screen is black in the picture taken a moment later";
    EXPECT_GE(double(same), 0.99 * double(lit)) << same << " of " << lit << " lit pixels in their register's colour";
    EXPECT_EQ(colours_text(colours_of(seen)), colours_text(used)) << "the screen shows the run's colours, all of them";
}

// At the limit the program stops by itself; in a window at full speed it must have drawn exactly what the
// headless run draws (the key that ended the title is not seen again by the first run).
TEST_P(EndToEnd, WindowRunToTheLimitDrawsTheHeadlessPicture) {
    const Program& program = GetParam();
    std::string limit = is_kestiran(program) ? "3000" : "20000";
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1600, 1200));
    std::string shot = scene.folder + "/limit.png";
    ASSERT_TRUE(open_program(
        scene, program,
        {"--window", "--seed", seed, "--speed", "max", program.limit_option, limit, "--screenshot", shot}));
    ASSERT_EQ(wait_for_picture(scene, 5, shows_title(program)), "");
    double start = now_seconds();
    type_to(scene, {"space"});
    EXPECT_EQ(wait_for_exit(scene.program, 30), 0);
    report("limit_seconds",
           std::string(program.name) + ": " + limit + " at --speed max took " + seconds_text(now_seconds() - start));
    EXPECT_FALSE(window_exists(scene.x, scene.window));
    PngPicture windowed, headless;
    ASSERT_TRUE(read_png(shot, windowed));
    Picture unused;
    ASSERT_TRUE(reference_picture(program, std::stoull(limit), scene.folder, unused, &headless));
    EXPECT_TRUE(windowed.indices == headless.indices) << "the attributes differ from the headless run's";
    EXPECT_EQ(windowed.palette_rgb.size(), headless.palette_rgb.size());
    for (size_t i = 0; i < std::min(windowed.palette_rgb.size(), headless.palette_rgb.size()); ++i) {
        EXPECT_EQ(windowed.palette_rgb[i].red, headless.palette_rgb[i].red) << "register " << i;
        EXPECT_EQ(windowed.palette_rgb[i].green, headless.palette_rgb[i].green) << "register " << i;
        EXPECT_EQ(windowed.palette_rgb[i].blue, headless.palette_rgb[i].blue) << "register " << i;
    }
}

// ---- full screen, and a screen too small for the window at 2x ----

TEST_P(EndToEnd, EveryScreenSizeGetsThePictureCentredAtTheLargestWholeScale) {
    const Program& program = GetParam();
    struct Case {
        bool window;
        int screen_width, screen_height;
        std::string geometry;   // the window's
        Placement place;        // the picture's in the window
    };
    const Case cases[] = {
        {false, 1600, 1200, "1600x1200 at (0,0)", {160, 120, 2}},
        {false, 1920, 1080, "1920x1080 at (0,0)", {320, 60, 2}},
        {false, 800, 600, "800x600 at (0,0)", {80, 60, 1}},
        {true, 1024, 768, "640x480 at (192,144)", {0, 0, 1}},   // --window: 1x where 2x does not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window ? "--window" : "full screen") + " on " + std::to_string(c.screen_width) +
                     "x" + std::to_string(c.screen_height));
        Scene scene;
        ASSERT_TRUE(start_x_session(scene.x, c.screen_width, c.screen_height));
        std::vector<std::string> options = {"--seed", seed, "--speed", slow};
        if (c.window) options.push_back("--window");
        ASSERT_TRUE(open_program(scene, program, options));
        EXPECT_EQ(geometry_text(geometry_of(scene)), c.geometry);
        EXPECT_EQ(wait_for_picture(scene, 5, shows_title(program), nullptr, c.place), "");
        type_to(scene, {"space"});
        EXPECT_EQ(wait_for_picture(scene, prompt_bound, shows_a_run, nullptr, c.place), "");
        EXPECT_EQ(escape(scene), 0);
    }
}

// ---- survival ----

TEST_P(EndToEnd, AKeyFloodIsSurvivedInFlatMemoryAndEscapeStillEndsIt) {
    const Program& program = GetParam();
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1600, 1200));
    // In a sanitizer build AddressSanitizer holds freed blocks back in a quarantine, resident though the
    // program let them go; without it the resident size is what the program holds (leaks still show).
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string no_quarantine =
        "ASAN_OPTIONS=" + std::string(asan && *asan ? asan + std::string(":") : "") + "quarantine_size_mb=0";
    // Typed this fast, Control can still count as held at the next key: Ctrl+F5's pictures go to the scene.
    std::filesystem::create_directories(scene.folder + "/Pictures");
    ASSERT_TRUE(open_program(scene, program, {"--window", "--seed", seed}, nullptr, true,
                             {no_quarantine, "HOME=" + scene.folder, "XDG_CONFIG_HOME=" + scene.folder + "/config"}));
    ASSERT_EQ(wait_for_picture(scene, 5, shows_title(program)), "");
    type_to(scene, {"space"});

    // Ordinary, extended and Control keys, as fast as xdotool types them; never Escape.
    auto flood = [&](int count) {
        const char* mix[] = {"a", "F5", "Right", "ctrl+c", "space", "Return", "Tab", "BackSpace", "Up", "F12"};
        std::vector<std::string> command = {"xdotool", "key", "--delay", "0"};
        for (int i = 0; i < count; ++i) command.push_back(mix[i % 10]);
        double start = now_seconds();
        int typed = -1;
        run_in_session(scene.x, command, &typed, 120);
        EXPECT_EQ(typed, 0) << "xdotool typed the flood";
        // Pause, typed after the flood, shows in the window's title once every key before it has been
        // taken from the X connection; the key after it ends the pause and goes no further.
        auto title = [&] { return run_in_session(scene.x, {"xdotool", "getwindowname", scene.window}); };
        type_to(scene, {"Pause"});
        double deadline = now_seconds() + 120;
        while (title().find("paused") == std::string::npos && now_seconds() < deadline) pause_for(0.05);
        double took = now_seconds() - start;
        EXPECT_NE(title().find("paused"), std::string::npos) << "the flood was never all taken";
        type_to(scene, {"a"});
        while (title().find("paused") != std::string::npos && now_seconds() < deadline) pause_for(0.05);
        return took;
    };
    // A first flood of the same size: what the first keys set up once (input method, allocator pools, and
    // event queues as long as the flood got ahead of the program, which on a loaded machine is megabytes)
    // is not what a flood costs; the second must not grow the program.
    const int count = 10000;
    flood(1000);
    flood(count);
    long before = resident_kb(scene.program.pid);
    double took = flood(count);
    ASSERT_TRUE(running(scene.program)) << "the flood ended the program";
    long after = resident_kb(scene.program.pid);
    report("flood", std::string(program.name) + ": " + std::to_string(count) + " keys typed in " + seconds_text(took) +
                        ", VmRSS " + std::to_string(before) + " kB before, " + std::to_string(after) + " kB after");
    EXPECT_GT(before, 0);
    EXPECT_LE(after - before, 2048) << "memory grew with the keys";

    double ended = 0;
    EXPECT_EQ(escape(scene, &ended), 0) << "Escape after the flood";
    report("escape_after_flood_seconds",
           std::string(program.name) + ": Escape after the flood ended it after " + seconds_text(ended));
    EXPECT_EQ(drain(scene.program.err), "");
}

TEST_P(EndToEnd, SigtermAndSigintEndItPromptlyQuietlyWithTheWindowClosed) {
    const Program& program = GetParam();
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1600, 1200));
    for (int signal_number : {SIGTERM, SIGINT}) {
        for (bool in_a_run : {false, true}) {
            std::string name = std::string(signal_number == SIGTERM ? "SIGTERM" : "SIGINT") +
                               (in_a_run ? " in a run" : " on the title");
            SCOPED_TRACE(name);
            ASSERT_TRUE(open_program(scene, program, {"--window", "--seed", seed}));
            ASSERT_EQ(wait_for_picture(scene, 5, shows_title(program)), "");
            if (in_a_run) {
                type_to(scene, {"space"});
                ASSERT_EQ(wait_for_picture(scene, prompt_bound, shows_a_run), "");
            }
            double start = now_seconds();
            kill(scene.program.pid, signal_number);
            int status = wait_for_exit(scene.program, prompt_bound);
            report("signal",
                   std::string(program.name) + ": " + name + " ended it after " + seconds_text(now_seconds() - start));
            EXPECT_EQ(status, 128 + signal_number) << "ended by the signal";
            EXPECT_EQ(drain(scene.program.out), "");
            EXPECT_EQ(drain(scene.program.err), "");
            EXPECT_FALSE(window_exists(scene.x, scene.window));
            kill_child(scene.program);
        }
    }
}

// The run log into a reader that goes away after the first line, as `program --headless | head -1`: with
// SIGPIPE as a shell leaves it the program ends by it; with SIGPIPE ignored it sees the write fail and
// ends with status 1 and a line saying so, instead of running on for ever.
TEST_P(EndToEnd, HeadlessLogIntoAClosedPipeEndsWithoutACrashReport) {
    const Program& program = GetParam();
    for (bool ignore_sigpipe : {false, true}) {
        SCOPED_TRACE(ignore_sigpipe ? "SIGPIPE ignored" : "SIGPIPE as a shell leaves it");
        SpawnSettings settings;
        settings.ignore_sigpipe = ignore_sigpipe;
        Child child;
        int out = -1;
        child.pid = spawn_process({program.path, "--headless", "--seed", "1"}, settings, &out, &child.err);
        ASSERT_GT(child.pid, 0);
        std::string first;
        pollfd reading = {out, POLLIN, 0};
        double deadline = now_seconds() + 60;
        char c;
        while (now_seconds() < deadline && poll(&reading, 1, 100) >= 0) {
            if (!(reading.revents & (POLLIN | POLLHUP))) continue;
            if (read(out, &c, 1) != 1 || c == '\n') break;
            first += c;
        }
        close(out);   // the reader is gone
        int status = wait_for_exit(child, 30);
        EXPECT_EQ(first.rfind("run 1 ", 0), 0u) << first;
        std::string errors = drain(child.err);
        if (ignore_sigpipe) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(errors, std::string(program.name) + ": standard output: Broken pipe\n");
        } else {
            EXPECT_TRUE(status == 128 + SIGPIPE || status == 0) << "status " << status;
            EXPECT_EQ(errors, "");
        }
        kill_child(child);
    }
}

// The program in a window with no display to open it on, on a terminal of its own (terminal gets the
// controlling side); its standard error on a pipe of the child's, standard input and output on the terminal.
// *initial, when asked for, gets the terminal's settings before the program can have changed them: the
// child waits for the parent to have read them.
Child start_on_terminal_without_display(const Program& program, int& terminal, termios* initial = nullptr) {
    Child child;
    int err[2], go[2];
    if (pipe(err) != 0) return child;
    if (pipe(go) != 0) return child;
    child.pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child.pid == 0) {
        close(go[1]);
        char ready;
        if (read(go[0], &ready, 1) != 1) _exit(127);
        close(go[0]);
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        execl(program.path, program.path, "--window", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    close(go[0]);
    if (initial && child.pid > 0) tcgetattr(terminal, initial);
    if (write(go[1], "g", 1) != 1) child.pid = -1;
    close(go[1]);
    child.err = err[0];
    return child;
}

// No display and a terminal on standard input: the two messages, then a wait for one key, whichever.
TEST_P(EndToEnd, WithoutADisplayOnATerminalItWaitsForOneKeyThenEnds255) {
    const Program& program = GetParam();
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"a letter", "x"}, {"Enter", "\r"}, {"an arrow", "\x1b[C"}, {"Control-C", "\x03"}};
    for (const Case& key : cases) {
        SCOPED_TRACE(key.name);
        int terminal = -1;
        Child child = start_on_terminal_without_display(program, terminal);
        ASSERT_GT(child.pid, 0);
        const std::string message = "Illegal function call\nHit any key to return to system\n";
        std::string said;
        pollfd reading = {child.err, POLLIN, 0};
        double deadline = now_seconds() + window_bound;
        char buffer[256];
        while (said.find(message) == std::string::npos && now_seconds() < deadline) {
            if (poll(&reading, 1, 100) <= 0) continue;
            ssize_t got = read(child.err, buffer, sizeof buffer);
            if (got <= 0) break;
            said.append(buffer, size_t(got));
        }
        EXPECT_NE(said.find(message), std::string::npos) << said;
        pause_for(1);
        EXPECT_TRUE(running(child)) << "it waits for a key";
        double start = now_seconds();
        ASSERT_EQ(write(terminal, key.bytes.data(), key.bytes.size()), ssize_t(key.bytes.size()));
        EXPECT_EQ(wait_for_exit(child, prompt_bound), 255);
        report("terminal_key_seconds", std::string(program.name) + ": " + key.name +
                                           " on the terminal ended it after " + seconds_text(now_seconds() - start));
        kill_child(child);
        close(terminal);
    }
}

// A signal during that wait ends the program by the signal, and the terminal is as it was before: not
// left without echo, line editing and Control-C.
TEST_P(EndToEnd, ASignalDuringTheNoDisplayWaitLeavesTheTerminalAsItWas) {
    const Program& program = GetParam();
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        int terminal = -1;
        termios before;   // the terminal's settings, as the program found them
        Child child = start_on_terminal_without_display(program, terminal, &before);
        ASSERT_GT(child.pid, 0);
        std::string said;
        pollfd reading = {child.err, POLLIN, 0};
        double deadline = now_seconds() + window_bound;
        char buffer[256];
        while (said.find("return to system\n") == std::string::npos && now_seconds() < deadline) {
            if (poll(&reading, 1, 100) <= 0) continue;
            ssize_t got = read(child.err, buffer, sizeof buffer);
            if (got <= 0) break;
            said.append(buffer, size_t(got));
        }
        ASSERT_NE(said.find("return to system\n"), std::string::npos) << said;
        termios waiting;
        for (int i = 0; i < 100; ++i) {   // the program makes the terminal raw just after the message
            tcgetattr(terminal, &waiting);
            if (!(waiting.c_lflag & ECHO)) break;
            pause_for(0.01);
        }
        EXPECT_FALSE(waiting.c_lflag & (ECHO | ICANON | ISIG)) << "raw while it waits for the key";
        kill(child.pid, signal_number);
        EXPECT_EQ(wait_for_exit(child, prompt_bound), 128 + signal_number) << "ended by the signal";
        termios after;
        ASSERT_EQ(tcgetattr(terminal, &after), 0);
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG))
            << "echo, line editing and signals back";
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
        kill_child(child);
        close(terminal);
    }
}

// ---- a window's life under a window manager ----

// Openbox, with its stock configuration: it minimises, restores, switches to full screen and closes
// (Alt+F4 sends WM_DELETE_WINDOW) as a desktop does. Throughout, the same slow run goes on: every
// picture must hold what the one before it showed (a new run would clear it) at the whole scale and
// place the window's size gives, in a black border.
TEST_P(EndToEnd, ResizedMinimisedRestoredAndSwitchedToFullScreenItKeepsTheRunAndThePicture) {
    const Program& program = GetParam();
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1600, 1200));
    // Its configuration our own, not whatever the machine's stock one binds: Alt+F4 closes the window
    // with WM_DELETE_WINDOW, a new window gets the focus.
    std::filesystem::create_directories(scene.folder + "/config/openbox");
    std::ofstream(scene.folder + "/config/openbox/rc.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
           "  <focus><focusNew>yes</focusNew></focus>\n"
           "  <keyboard><keybind key=\"A-F4\"><action name=\"Close\"/></keybind></keyboard>\n"
           "</openbox_config>\n";
    scene.helpers.push_back(
        start_in_session(scene.x, {"openbox", "--sm-disable"}, {"XDG_CONFIG_HOME=" + scene.folder + "/config"}));
    // Openbox names itself (_NET_SUPPORTING_WM_CHECK) as soon as it has the screen, but a window mapped
    // before its start-up is over is never managed: on a new machine, whose font cache the first start
    // fills, that takes seconds. The work area is set at the end of its start-up.
    double deadline = now_seconds() + 60;
    while (run_in_session(scene.x, {"xprop", "-root", "_NET_WORKAREA"}).find("CARDINAL") == std::string::npos &&
           now_seconds() < deadline)
        pause_for(0.1);
    ASSERT_TRUE(running(scene.helpers[0])) << "openbox did not start";
    ASSERT_TRUE(open_program(scene, program, {"--window", "--seed", seed, "--speed", "0.02"}, nullptr, false));
    ASSERT_EQ(wait_for_picture(scene, 5, shows_title(program)), "");

    Picture first;
    ASSERT_TRUE(reference_picture(program, 1, scene.folder, first));
    const std::set<uint32_t> run_colours = colours_of(first);
    type_to(scene, {"space"});
    Picture last;
    auto first_run = [&](const Picture& p) -> std::string {
        return colours_of(p) == run_colours && kept_fraction(first, p) >= 0.95 ? "" : "not the first run";
    };
    ASSERT_EQ(wait_for_picture(scene, prompt_bound, first_run, &last), "");
    auto same_run = [&](const Picture& p) -> std::string {
        double kept = kept_fraction(last, p);
        if (kept < 0.98) return "only " + std::to_string(kept) + " of the picture before kept: not the same run";
        for (uint32_t colour : colours_of(p))
            if (!run_colours.count(colour)) return "a colour not of this run: " + hex(colour);
        return "";
    };
    auto still_shows_the_run = [&](const std::string& step) {
        Picture now;
        EXPECT_EQ(wait_for_picture(scene, prompt_bound, same_run, &now), "") << step;
        last = now;
        EXPECT_TRUE(running(scene.program)) << step;
    };

    const std::pair<int, int> sizes[] = {{900, 700}, {1300, 1000}, {640, 480}, {1010, 1000}, {1280, 960}};
    for (const auto& wanted : sizes) {
        const int w = wanted.first, h = wanted.second;   // named, so that the lambda below may take them
        std::string size = std::to_string(w) + "x" + std::to_string(h);
        run_in_session(scene.x, {"xdotool", "windowsize", scene.window, std::to_string(w), std::to_string(h)});
        Geometry g;
        EXPECT_TRUE(wait_for_geometry(
            scene, prompt_bound, [&](const Geometry& now) { return now.width == w && now.height == h; }, &g))
            << "resized to " << size << ": " << geometry_text(g);
        still_shows_the_run("resized to " + size + ", " + placement_text(placement_for(w, h)));
    }

    Geometry windowed = geometry_of(scene);
    run_in_session(scene.x, {"xdotool", "windowminimize", scene.window});
    EXPECT_TRUE(wait_for_geometry(scene, prompt_bound, [](const Geometry& now) { return !now.viewable; }))
        << "minimised";
    pause_for(1);
    EXPECT_TRUE(running(scene.program)) << "minimised";
    run_in_session(scene.x, {"xdotool", "windowactivate", "--sync", scene.window});
    EXPECT_TRUE(wait_for_geometry(scene, prompt_bound, [](const Geometry& now) { return now.viewable; })) << "restored";
    still_shows_the_run("restored");

    // Alt+Enter: the screen's size and back, and never a key to the program (which would end the run).
    type_to(scene, {"alt+Return"});
    Geometry g;
    EXPECT_TRUE(wait_for_geometry(
        scene, prompt_bound,
        [](const Geometry& now) { return now.x == 0 && now.y == 0 && now.width == 1600 && now.height == 1200; }, &g))
        << "Alt+Enter to full screen: " << geometry_text(g);
    still_shows_the_run("full screen");
    type_to(scene, {"alt+Return"});
    EXPECT_TRUE(wait_for_geometry(
        scene, prompt_bound,
        [&](const Geometry& now) { return now.width == windowed.width && now.height == windowed.height; }, &g))
        << "Alt+Enter back to " << geometry_text(windowed) << ": " << geometry_text(g);
    still_shows_the_run("back in the window");

    double start = now_seconds();
    type_to(scene, {"alt+F4"});
    EXPECT_EQ(wait_for_exit(scene.program, prompt_bound), 0) << "the window manager closed the window";
    report("wm_close_seconds",
           std::string(program.name) + ": Alt+F4 under openbox ended it after " + seconds_text(now_seconds() - start));
    EXPECT_FALSE(window_exists(scene.x, scene.window));
}

INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
