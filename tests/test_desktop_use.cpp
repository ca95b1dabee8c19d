// test_desktop_use.cpp -- what a user reaches for beyond the program's own keys, in a private X server with
// no window manager: Pause, the window's title and icon, --scale fit, a window smaller than the picture,
// the screenshot key Ctrl+F5, Alt+Enter both ways, and XScreenSaver's -delay.
//
// Where a grab must match the program's own picture, the run is paused (nothing is drawn) and the window
// is then closed, which writes --screenshot at that same moment: the grab is compared with that file
// scaled by the scaler the window uses.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "present.h"
#include "support.h"
#include "x_session.h"

// Last: Xlib's macros would rewrite names in the headers above; only its types are used here.
#include <X11/Xlib.h>

namespace {

struct Program {
    const char* path;
    const char* name;
    const char* title;   // the window's
};
const Program programs[] = {{KESTIRAN_PATH, "kestiran", "Kestiran"}, {DORVAK_PATH, "dorvak", "Dorvak"}};
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }
const Program& kestiran = programs[0];
const Program& dorvak = programs[1];

const std::vector<std::string> private_environment = {"DBUS_SESSION_BUS_ADDRESS=disabled:"};
constexpr double prompt_bound = 3;

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
bool running(Child& child) { return child.pid > 0 && wait_for_exit(child, 0) == -1; }
bool wait_until(double timeout, const std::function<bool()>& done) {
    double deadline = now_seconds() + timeout;
    while (!done()) {
        if (now_seconds() > deadline) return false;
        pause_for(0.05);
    }
    return true;
}

uint32_t rgb_at(const RgbPicture& p, int x, int y) {
    const unsigned char* c = p.at(x, y);
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

struct Scene {
    XSession x;
    Child program;
    std::string window;
    std::string folder = temporary_folder();

    Scene() = default;
    Scene(const Scene&) = delete;
    ~Scene() {
        kill_child(program);
        stop_x_session(x);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    bool open(const Program& which, const std::vector<std::string>& options,
              const std::vector<std::string>& environment = {}, const std::string& directory = "") {
        std::vector<std::string> command;
        if (!directory.empty()) command = {"env", "-C", directory};   // env executes the program: the same pid
        command.push_back(which.path);
        command.insert(command.end(), options.begin(), options.end());
        std::vector<std::string> settings = private_environment;
        settings.insert(settings.end(), environment.begin(), environment.end());
        program = start_in_session(x, command, settings);
        window = find_window(x, program.pid, 10);
        // No window manager gives the focus: the keys typed go to the window because it has it.
        if (!window.empty()) run_in_session(x, {"xdotool", "windowfocus", window});
        return !window.empty();
    }
    bool grab(RgbPicture& picture) const {
        std::string path = folder + "/grab.png";
        int status = -1;
        run_in_session(x, {"import", "-window", window, "-depth", "8", "png24:" + path}, &status);
        return status == 0 && read_rgb_png(path, picture);
    }
    std::string title() const {
        std::string name = run_in_session(x, {"xdotool", "getwindowname", window});
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }
    bool title_says(const std::string& wanted) const {
        return wait_until(prompt_bound, [&] { return title().find(wanted) != std::string::npos; });
    }
};

// Keys for the program's window, once it is mapped and has the focus.
void type_to(const Scene& scene, const std::vector<std::string>& keys) {
    EXPECT_TRUE(type_keys(scene.x, scene.window, keys)) << "the window " << scene.window << " never had the focus";
}

using Geometry = WindowGeometry;
Geometry geometry_of(const Scene& scene) { return window_geometry(scene.x, scene.window); }
std::string text(const Geometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + " at (" + std::to_string(g.x) + "," +
           std::to_string(g.y) + ")";
}
bool geometry_becomes(const Scene& scene, const std::string& wanted, std::string* seen) {
    bool reached = wait_until(prompt_bound, [&] { return text(geometry_of(scene)) == wanted; });
    *seen = text(geometry_of(scene));
    return reached;
}

// User and system CPU time of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = all.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(all.substr(end + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// Of the pixels lit in `earlier`, the share that `later` shows in the same colour.
double kept_fraction(const RgbPicture& earlier, const RgbPicture& later) {
    if (earlier.width != later.width || earlier.height != later.height) return 0;
    size_t lit = 0, kept = 0;
    for (int y = 0; y < earlier.height; ++y)
        for (int x = 0; x < earlier.width; ++x) {
            uint32_t colour = rgb_at(earlier, x, y);
            if (colour == 0) continue;
            ++lit;
            kept += rgb_at(later, x, y) == colour;
        }
    return lit ? double(kept) / double(lit) : 0;
}

// The title screen at 1x in the 640 x 480 area at (left, top): white text on black, in its three rows.
std::string title_problem(const RgbPicture& grab, int left, int top) {
    int in_rows = 0;
    for (int y = 0; y < grab.height; ++y)
        for (int x = 0; x < grab.width; ++x) {
            uint32_t colour = rgb_at(grab, x, y);
            if (colour == 0) continue;
            if (colour != 0xffffff) return "a pixel neither black nor white: the title is not shown";
            int py = y - top, px = x - left;
            if (px < 0 || px >= 640 || py < 16 || py >= 96 || (py >= 32 && py < 48) || (py >= 64 && py < 80))
                return "white outside the title's rows at (" + std::to_string(x) + "," + std::to_string(y) + ")";
            ++in_rows;
        }
    return in_rows > 100 ? "" : "no title text";
}

// The program's picture of a PNG (its registers as colours) scaled as the window scales it.
std::vector<uint32_t> scaled_picture(const PngPicture& png, int width, int height, const Scaling& scaling) {
    static AttributePicture picture;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) picture.pixels[y][x] = png.indices[size_t(y) * screen_width + x];
    uint32_t values[colour_register_count] = {};
    for (size_t i = 0; i < png.palette_rgb.size() && i < 16; ++i)
        values[i] = uint32_t(png.palette_rgb[i].red) << 16 | uint32_t(png.palette_rgb[i].green) << 8 |
                    png.palette_rgb[i].blue;
    std::vector<uint32_t> out(size_t(width) * height, 0);
    PresentRects written;
    present_whole_picture(picture, values, {out.data(), int(width * sizeof(uint32_t)), width, height}, written,
                          scaling);
    for (uint32_t& pixel : out) pixel &= 0xFFFFFF;
    return out;
}

int mismatches(const RgbPicture& grab, const std::vector<uint32_t>& expected) {
    int wrong = 0;
    for (int y = 0; y < grab.height; ++y)
        for (int x = 0; x < grab.width; ++x) wrong += rgb_at(grab, x, y) != expected[size_t(y) * grab.width + x];
    return wrong;
}

std::vector<std::string> pngs_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A home whose xdg user-dirs file names `pictures` as the pictures folder.
std::vector<std::string> home_with_pictures_folder(const std::string& home, const std::string& pictures) {
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(pictures);
    std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures << "\"\n";
    return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"};
}

class DesktopUse : public ::testing::TestWithParam<Program> {};

// ---- Pause, the title and the icon ----

TEST_P(DesktopUse, PauseHoldsTheRunWithoutCpuAndTheKeyThatEndsItGoesNoFurther) {
    const Program& program = GetParam();
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1024, 768));
    // A quarter of the pace: kestiran's first run of seed 7 is over in about a second at the period pace, and
    // a run that ends by itself after the pause would look like one the key started.
    ASSERT_TRUE(scene.open(program, {"--window", "--seed", "7", "--speed", "0.25"}));
    EXPECT_EQ(scene.title(), program.title);
    std::string icon = run_in_session(scene.x, {"xprop", "-id", scene.window, "_NET_WM_ICON"});
    EXPECT_EQ(icon.rfind("_NET_WM_ICON(CARDINAL) = \tIcon (128 x 128):", 0), 0u) << icon.substr(0, 80);

    RgbPicture title, before, moving;
    auto drawn = [](const RgbPicture& p) { return std::any_of(p.rgb.begin(), p.rgb.end(), [](unsigned char c) { return c != 0; }); };
    ASSERT_TRUE(wait_until(prompt_bound, [&] { return scene.grab(title) && drawn(title); })) << "no title shown";
    type_to(scene, {"space"});
    ASSERT_TRUE(wait_until(prompt_bound, [&] { return scene.grab(before) && before.rgb != title.rgb; }))
        << "the run did not begin";
    EXPECT_TRUE(wait_until(prompt_bound, [&] { return scene.grab(moving) && moving.rgb != before.rgb; }))
        << "the run moves at the period pace";

    type_to(scene, {"Pause"});
    EXPECT_TRUE(scene.title_says("paused")) << scene.title();
    pause_for(0.3);
    RgbPicture first, second;
    ASSERT_TRUE(scene.grab(first));
    long ticks = cpu_ticks(scene.program.pid);
    pause_for(2);
    long spent = cpu_ticks(scene.program.pid) - ticks;
    ASSERT_TRUE(scene.grab(second));
    EXPECT_TRUE(first.rgb == second.rgb) << "the picture changed during the pause";
    long per_second = sysconf(_SC_CLK_TCK);
    std::printf("[ FIGURE   ] %s: %ld clock ticks (of %ld a second) of CPU over 2 s paused\n", program.name, spent,
                per_second);
    EXPECT_LE(spent, per_second / 20) << "more than 2.5 % of a core while paused";

    // The key that ends the pause is used up: the same run goes on, no new one starts.
    type_to(scene, {"a"});
    EXPECT_TRUE(wait_until(prompt_bound, [&] { return scene.title() == program.title; })) << scene.title();
    RgbPicture after;
    EXPECT_TRUE(wait_until(prompt_bound, [&] { return scene.grab(after) && after.rgb != second.rgb; }))
        << "the run did not go on";
    EXPECT_GE(kept_fraction(second, after), 0.95) << "a new run started: the key reached the program";
    ASSERT_TRUE(running(scene.program));

    type_to(scene, {"Escape"});
    EXPECT_EQ(wait_for_exit(scene.program, prompt_bound), 0);
    EXPECT_EQ(drain(scene.program.err), "");
}

// ---- the window's own keys on the title screen, and Alt+Enter without a window manager ----

// On the title screen any key that reaches the program ends it: the title still shown after a key is
// proof the key stayed in the window.
TEST(DesktopUse, WindowKeysNeverReachTheProgramAndAltEnterWorksBothWaysWithoutAWindowManager) {
    for (bool start_full : {false, true}) {
        SCOPED_TRACE(start_full ? "opened full screen" : "opened in a window");
        Scene scene;
        ASSERT_TRUE(start_x_session(scene.x, 1024, 768));
        std::vector<std::string> home =
            home_with_pictures_folder(scene.folder + "/home", scene.folder + "/pictures");
        std::vector<std::string> options = {"--seed", "7"};
        if (!start_full) options.push_back("--window");
        ASSERT_TRUE(scene.open(kestiran, options, home));
        const std::string full = "1024x768 at (0,0)", windowed = "640x480 at (192,144)";
        std::string seen;
        EXPECT_TRUE(geometry_becomes(scene, start_full ? full : windowed, &seen)) << seen;
        for (int toggle = 1; toggle <= 3; ++toggle) {
            bool now_full = start_full != (toggle % 2 == 1);
            SCOPED_TRACE("Alt+Enter " + std::to_string(toggle));
            type_to(scene, {"alt+Return"});
            EXPECT_TRUE(geometry_becomes(scene, now_full ? full : windowed, &seen)) << seen;
            RgbPicture grab;
            std::string problem = "not grabbed";
            wait_until(prompt_bound, [&] {
                problem = scene.grab(grab) ? title_problem(grab, now_full ? 192 : 0, now_full ? 144 : 0) : "not grabbed";
                return problem.empty();
            });
            EXPECT_EQ(problem, "") << "the title, drawn again at the new size";
        }
        type_to(scene, {"ctrl+F5"});
        EXPECT_TRUE(scene.title_says("saved kestiran-")) << scene.title();
        type_to(scene, {"Pause"});
        EXPECT_TRUE(scene.title_says("paused")) << scene.title();
        type_to(scene, {"b"});
        EXPECT_TRUE(wait_until(prompt_bound, [&] { return scene.title() == "Kestiran"; })) << scene.title();
        pause_for(0.5);
        RgbPicture grab;
        ASSERT_TRUE(scene.grab(grab));
        bool full_now = !start_full;   // three toggles: the other way, back, and the other way again
        EXPECT_EQ(title_problem(grab, full_now ? 192 : 0, full_now ? 144 : 0), "")
            << "Alt+Enter, Ctrl+F5, Pause or the key after it reached the program";
        EXPECT_EQ(pngs_in(scene.folder + "/pictures").size(), 1u);
        // Control+Pause is Control-Break, a key of the program's: it ends the title.
        type_to(scene, {"ctrl+Pause"});
        EXPECT_TRUE(wait_until(prompt_bound, [&] {
            return scene.grab(grab) && !title_problem(grab, full_now ? 192 : 0, full_now ? 144 : 0).empty();
        })) << "Control+Break did not reach the program";
        EXPECT_NE(scene.title().find("Kestiran"), std::string::npos);
        EXPECT_EQ(scene.title().find("paused"), std::string::npos) << "Control+Break paused it";
        type_to(scene, {"Escape"});
        EXPECT_EQ(wait_for_exit(scene.program, prompt_bound), 0);
    }
}

// ---- --scale fit and the screenshot key ----

// Full screen on 1024 x 768 with --scale fit: a paused run's grab is exactly the closing screenshot
// through the fit scaler (the scaler's blocks and seams are its unit test's); Ctrl+F5 during the pause
// writes the same picture, twice under two names.
TEST(DesktopUse, FitFillsTheScreenSharplyAndCtrlF5SavesWhatIsShown) {
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1024, 768));
    const std::string pictures = scene.folder + "/pictures", end = scene.folder + "/end.png";
    std::vector<std::string> home = home_with_pictures_folder(scene.folder + "/home", pictures);
    ASSERT_TRUE(scene.open(kestiran, {"--scale", "fit", "--seed", "7", "--speed", "0.2", "--screenshot", end}, home));
    type_to(scene, {"space"});
    pause_for(1.5);
    type_to(scene, {"Pause"});
    ASSERT_TRUE(scene.title_says("paused"));
    pause_for(0.3);
    RgbPicture shown;
    ASSERT_TRUE(scene.grab(shown));
    ASSERT_EQ(shown.width, 1024);
    ASSERT_EQ(shown.height, 768);

    type_to(scene, {"ctrl+F5"});
    EXPECT_TRUE(scene.title_says("saved kestiran-")) << scene.title();
    std::vector<std::string> saved = pngs_in(pictures);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(std::regex_match(saved[0], std::regex(R"(kestiran-\d{8}-\d{6}\.png)"))) << saved[0];
    std::string first_bytes = file_bytes(pictures + "/" + saved[0]);
    pause_for(0.6);   // at most two pictures a second
    type_to(scene, {"ctrl+F5"});
    EXPECT_TRUE(wait_until(prompt_bound, [&] { return pngs_in(pictures).size() == 2; })) << "a second picture";
    EXPECT_EQ(file_bytes(pictures + "/" + saved[0]), first_bytes) << "the older picture was replaced";
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(pictures), {}, [](const auto&) { return true; }), 2)
        << "nothing but the two pictures is left in the folder";

    ASSERT_TRUE(send_close_request(scene.x, scene.window));
    ASSERT_EQ(wait_for_exit(scene.program, prompt_bound), 0);
    PngPicture closing;
    ASSERT_TRUE(read_png(end, closing));
    for (const std::string& name : pngs_in(pictures)) {
        PngPicture picture;
        ASSERT_TRUE(read_png(pictures + "/" + name, picture)) << name;
        EXPECT_TRUE(picture.paletted);
        EXPECT_EQ(picture.width, 640);
        EXPECT_EQ(picture.height, 480);
        EXPECT_TRUE(picture.indices == closing.indices) << name << " is not the picture of that moment";
        ASSERT_EQ(picture.palette_rgb.size(), closing.palette_rgb.size());
        for (size_t i = 0; i < picture.palette_rgb.size(); ++i) {
            EXPECT_EQ(picture.palette_rgb[i].red, closing.palette_rgb[i].red);
            EXPECT_EQ(picture.palette_rgb[i].green, closing.palette_rgb[i].green);
            EXPECT_EQ(picture.palette_rgb[i].blue, closing.palette_rgb[i].blue);
        }
    }
    size_t lit = size_t(std::count_if(closing.indices.begin(), closing.indices.end(), [](uint8_t i) { return i; }));
    EXPECT_GT(lit, 50u) << "a run was shown";
    Viewport view = fit_viewport(1024, 768, {ScaleMode::fit, 1});
    EXPECT_EQ(view.height, 768) << "fit fills the screen's height";
    EXPECT_EQ(mismatches(shown, scaled_picture(closing, 1024, 768, {ScaleMode::fit, 1})), 0)
        << "the screen is not the picture scaled to fit";
}

// The picture reaches the window whichever way it is put: from memory shared with the server, or in the
// requests where the server has no shared memory (the large redraw of a new run then goes through SDL),
// in a window and full screen. Paused mid-run, the window comes to show exactly the picture Ctrl+F5 saves.
TEST(DesktopUse, TheWindowShowsThePictureWithAndWithoutSharedMemory) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::string> server_options, mode;
    } cases[] = {{"window, shared memory", 1600, 1200, {}, {"--window"}},
                 {"window, no shared memory", 1600, 1200, {"-extension", "MIT-SHM"}, {"--window"}},
                 {"full screen, shared memory", 1920, 1080, {}, {}},
                 {"full screen, no shared memory", 1920, 1080, {"-extension", "MIT-SHM"}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        ASSERT_TRUE(start_x_session(scene.x, c.width, c.height, 24, c.server_options));
        const std::string pictures = scene.folder + "/pictures";
        std::vector<std::string> home = home_with_pictures_folder(scene.folder + "/home", pictures);
        std::vector<std::string> options = {"--seed", "3", "--speed", "4"};
        options.insert(options.end(), c.mode.begin(), c.mode.end());
        ASSERT_TRUE(scene.open(dorvak, options, home));
        type_to(scene, {"space"});
        pause_for(1.0);   // mid-run: squares grown since the new run's whole redraw
        type_to(scene, {"Pause"});
        ASSERT_TRUE(scene.title_says("paused"));
        type_to(scene, {"ctrl+F5"});
        ASSERT_TRUE(wait_until(prompt_bound, [&] { return pngs_in(pictures).size() == 1; })) << "no picture saved";
        PngPicture saved;
        ASSERT_TRUE(read_png(pictures + "/" + pngs_in(pictures)[0], saved));
        size_t lit = size_t(std::count_if(saved.indices.begin(), saved.indices.end(), [](uint8_t i) { return i; }));
        EXPECT_GT(lit, 1000u) << "a run was shown";
        RgbPicture shown;
        ASSERT_TRUE(scene.grab(shown));
        ASSERT_GT(shown.width, 0);
        std::vector<uint32_t> expected = scaled_picture(saved, shown.width, shown.height, {});
        EXPECT_TRUE(wait_until(prompt_bound, [&] { return scene.grab(shown) && mismatches(shown, expected) == 0; }))
            << mismatches(shown, expected) << " pixels of the window are not the saved picture's";
    }
}

// Ctrl+F5 in a running run: the run goes on, and the picture goes to the first folder there is.
TEST(DesktopUse, CtrlF5DuringARunLeavesItRunningAndFindsAFolder) {
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1024, 768));
    struct Case {
        const char* name;
        std::string home;
        bool user_dirs, home_pictures;
        std::string expected;   // the folder the picture goes to
        std::string named;      // as the title bar names it
    };
    const std::string f = scene.folder;
    const Case cases[] = {
        {"xdg-user-dir's pictures folder", f + "/a", true, true, f + "/a/shots", " in ~/shots"},
        {"~/Pictures where xdg-user-dir knows none", f + "/b", false, true, f + "/b/Pictures", " in ~/Pictures"},
        {"the current folder where there is neither", f + "/c", false, false, f + "/c/here", " in ~/here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> environment = {"HOME=" + c.home, "XDG_CONFIG_HOME=" + c.home + "/.config"};
        std::filesystem::create_directories(c.home + "/.config");
        std::filesystem::create_directories(c.home + "/here");
        if (c.user_dirs) home_with_pictures_folder(c.home, c.expected);
        if (c.home_pictures) std::filesystem::create_directories(c.home + "/Pictures");
        ASSERT_TRUE(scene.open(kestiran, {"--window", "--seed", "7", "--speed", "0.2"}, environment, c.home + "/here"));
        type_to(scene, {"space"});
        pause_for(0.5);
        type_to(scene, {"ctrl+F5", "ctrl+F5"});   // the second too soon after the first: no burst
        EXPECT_TRUE(wait_until(prompt_bound, [&] { return pngs_in(c.expected).size() == 1; }));
        EXPECT_TRUE(scene.title_says("saved kestiran-")) << scene.title();
        EXPECT_TRUE(scene.title_says(".png" + c.named)) << scene.title() << ": the folder named";
        pause_for(0.5);
        std::vector<std::string> saved = pngs_in(c.expected);
        ASSERT_EQ(saved.size(), 1u);
        PngPicture picture;
        ASSERT_TRUE(read_png(c.expected + "/" + saved[0], picture));
        EXPECT_TRUE(picture.paletted);
        // The same run goes on: a second later the window still shows what was saved, and more.
        pause_for(1);
        ASSERT_TRUE(running(scene.program));
        RgbPicture later;
        ASSERT_TRUE(scene.grab(later));
        size_t lit = 0, kept = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t index = picture.indices[size_t(y) * 640 + x];
                if (index == 0) continue;
                const ColourRegister& colour = picture.palette_rgb.at(index);
                ++lit;
                kept += rgb_at(later, x, y) == (uint32_t(colour.red) << 16 | uint32_t(colour.green) << 8 | colour.blue);
            }
        EXPECT_GT(lit, 0u);
        EXPECT_GE(double(kept), 0.95 * double(lit)) << "the run did not go on after the picture was saved";
        EXPECT_TRUE(wait_until(prompt_bound, [&] { return scene.title() == "Kestiran"; }) ||
                    scene.title() == "Kestiran")
            << "the note stays for a moment only: " << scene.title();
        type_to(scene, {"Escape"});
        EXPECT_EQ(wait_for_exit(scene.program, prompt_bound), 0);
        kill_child(scene.program);
    }
}

// ---- smaller than the picture ----

// A 320 x 240 window during a line run, paused: every lit pixel of the picture of that moment lights
// the window pixel it falls in, so no line breaks up.
TEST(DesktopUse, ASmallWindowShowsALineRunsLinesUnbroken) {
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 1024, 768));
    const std::string end = scene.folder + "/end.png";
    ASSERT_TRUE(scene.open(kestiran, {"--window", "--seed", "7", "--speed", "0.2", "--screenshot", end}));
    run_in_session(scene.x, {"xdotool", "windowsize", scene.window, "320", "240"});
    std::string seen;
    ASSERT_TRUE(wait_until(prompt_bound, [&] { return geometry_of(scene).width == 320; })) << text(geometry_of(scene));
    type_to(scene, {"space"});   // the first run, a dot run
    pause_for(0.3);
    type_to(scene, {"a"});       // the second, a line run
    pause_for(2);
    type_to(scene, {"Pause"});
    ASSERT_TRUE(scene.title_says("paused"));
    pause_for(0.3);
    RgbPicture shown;
    ASSERT_TRUE(scene.grab(shown));
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 240);
    ASSERT_TRUE(send_close_request(scene.x, scene.window));
    ASSERT_EQ(wait_for_exit(scene.program, prompt_bound), 0);
    PngPicture closing;
    ASSERT_TRUE(read_png(end, closing));
    size_t lit = 0, dark = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (closing.indices[size_t(y) * 640 + x] == 0) continue;
            ++lit;
            dark += rgb_at(shown, x / 2, y / 2) == 0;
        }
    std::printf("[ FIGURE   ] 320x240 window: %zu lit picture pixels, %zu of them shown black\n", lit, dark);
    EXPECT_GT(lit, 2000u) << "lines were drawn";
    EXPECT_EQ(dark, 0u);
    EXPECT_EQ(mismatches(shown, scaled_picture(closing, 320, 240, {})), 0) << "each pixel the average of its four";
}

// A window opens at twice the picture where that fits; a fixed --scale N at N times, as far as it fits.
TEST(DesktopUse, AWindowOpensAtTheFixedScaleAsFarAsItFits) {
    Scene scene;
    ASSERT_TRUE(start_x_session(scene.x, 2000, 1500));
    const struct { std::vector<std::string> options; const char* geometry; } cases[] = {
        {{}, "1280x960 at (360,270)"},
        {{"--scale", "1"}, "640x480 at (680,510)"},
        {{"--scale", "3"}, "1920x1440 at (40,30)"},
        {{"--scale", "5"}, "1920x1440 at (40,30)"},
        {{"--scale", "fit"}, "1280x960 at (360,270)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = {"--window", "--seed", "7"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.options.empty() ? "no --scale" : "--scale " + c.options[1]);
        ASSERT_TRUE(scene.open(kestiran, options));
        std::string seen;
        EXPECT_TRUE(geometry_becomes(scene, c.geometry, &seen)) << seen;
        type_to(scene, {"Escape"});   // ends the title
        type_to(scene, {"Escape"});   // and the program
        EXPECT_EQ(wait_for_exit(scene.program, prompt_bound), 0);
        kill_child(scene.program);
    }
}

// ---- the command line ----

TEST(DesktopUse, DelayIsAcceptedAndIgnoredAndScaleIsChecked) {
    ProcessResult plain = run_process({KESTIRAN_PATH, "--headless", "--seed", "2", "--frames", "3000"}, 60);
    ProcessResult delayed =
        run_process({KESTIRAN_PATH, "-delay", "10000", "--headless", "--seed", "2", "--frames", "3000"}, 60);
    EXPECT_EQ(delayed.exit_status, 0) << delayed.err;
    EXPECT_EQ(delayed.out, plain.out);
    EXPECT_EQ(run_process({DORVAK_PATH, "-delay", "20000", "--scale", "fit", "--headless", "--steps", "10"}, 60).exit_status, 0);
    const struct { std::vector<std::string> arguments; std::string error; } refused[] = {
        {{"--scale", "0"}, "kestiran: --scale takes a whole factor from 1 to 16, 'whole' or 'fit', not '0'\n"},
        {{"--scale", "half"}, "kestiran: --scale takes a whole factor from 1 to 16, 'whole' or 'fit', not 'half'\n"},
        {{"-delay", "soon"}, "kestiran: --delay takes a whole number of microseconds, not 'soon'\n"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> command = {KESTIRAN_PATH};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        command.push_back("--headless");
        ProcessResult result = run_process(command, 30);
        EXPECT_EQ(result.exit_status, 2) << c.arguments[1];
        EXPECT_EQ(result.err, c.error);
    }
    // --help: every description starts in one column, the limit's too; -delay is named.
    for (const Program& program : programs) {
        std::string help = run_process({program.path, "--help"}, 30).out;
        EXPECT_NE(help.find("-delay N"), std::string::npos);
        std::istringstream lines(help);
        std::string line;
        int options = 0;
        while (std::getline(lines, line)) {
            if (line.rfind("  --", 0) != 0) continue;
            ++options;
            EXPECT_TRUE(line.size() > 22 && line[21] == ' ' && line[22] != ' ') << "'" << line << "'";
        }
        EXPECT_GE(options, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DesktopUse, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
