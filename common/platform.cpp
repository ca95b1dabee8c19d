// platform.cpp -- the mode switch, the keyboard poll, the clock and the end of the program. poll_key is
// where the platform acts between keys: it presents at the display's refresh, gathers the window's events
// and holds the program to its period pace. When nothing is due, a poll is a compare and a branch.
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "pacing.h"
#include "palette.h"
#include "screen.h"
#include "options.h"
#include "outputs.h"
#include "frontend.h"
#include "host.h"

namespace {

constexpr uint64_t never = UINT64_MAX;
// Unpaced, the clock is read whenever so much virtual time has been charged: calibrated so that this
// much wall time passes between reads. Every poll charges, so this is also a countdown of polls.
constexpr double unpaced_check_seconds = 0.001;
constexpr uint64_t most_unpaced_budget = uint64_t{1} << 50;

PlatformSettings settings;
bool window_is_open = false;
bool waiting_for_key = false;
Pacer pacer;
double refresh_interval = 1.0 / 60;
// next_service_ns (pacing.h), the poll's one compare, is the earlier of the two below. A signal handler
// sets it to 0, so that the next poll acts on the signal; a cleared screen to now, so that the pace
// sees the new picture at once.
uint64_t next_platform_ns = never;   // presenting, gathering events, pacing
// The recording samples the picture on its own clock, which starts with the first run: the title and
// its wait for a person are not recorded, so a run recorded in a window is the same file as the same
// run recorded headless, where there is no title. It is virtual time divided by --speed (a recording at
// --speed 4 plays four times as fast), or virtual time itself unpaced, which has no factor.
uint64_t next_frame_ns = never;
bool recording_clock_runs = false;
bool recording_failed = false;   // it stopped mid-run (a full disk): the program's status says so
uint64_t recording_origin_ns = 0;
uint64_t next_frame_recording_ns = 0;
uint64_t unpaced_budget = 1000000;
double last_present_wall = -1e9;
double last_check_wall = 0;
std::string window_title;   // "Kestiran"
// How long a paused program (or the title) sleeps on the window at most: it wakes at once for an event
// or a signal; the limit only bounds how late a signal is noticed where a wait cannot be interrupted.
constexpr double pause_check_seconds = 1.0;
volatile std::sig_atomic_t pending_signal = 0;
// The no-display wait's read, or a display that may never answer, is under way: a signal ends the
// program in its handler, since the wait may never return to act on it.
volatile std::sig_atomic_t in_endless_wait = 0;
FILE* run_log = stdout;
ProgramEnd ending = ProgramEnd::escape;
bool outputs_settled = false;   // end_program has finished and written them

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint64_t recording_clock() {
    if (!recording_clock_runs) return 0;
    uint64_t elapsed = virtual_time_ns - recording_origin_ns;
    return settings.speed > 0 ? static_cast<uint64_t>(double(elapsed) / settings.speed) : elapsed;
}

void set_next_service() {
    next_frame_ns = never;
    if (recording_clock_runs && recording()) {
        uint64_t next = next_frame_recording_ns;
        if (settings.speed > 0) next = static_cast<uint64_t>(std::ceil(double(next) * settings.speed));
        next_frame_ns = recording_origin_ns + next;
    }
    next_service_ns = next_platform_ns < next_frame_ns ? next_platform_ns : next_frame_ns;
    if (pending_signal) next_service_ns = 0;   // one that came while this was worked out
}

// A write that fails stops the recording then and there, said at once; the run goes on.
void report_stopped_recording() {
    std::string problem = recording_stop_reason();
    if (problem.empty()) return;
    recording_failed = true;
    std::fprintf(stderr, "%s: cannot write recording %s: %s; the recording stopped, the run goes on\n",
                 settings.program_name.c_str(), quoted_text(settings.record_path).c_str(), problem.c_str());
}

void record_now() {
    uint64_t now = recording_clock();
    if (now >= next_frame_recording_ns) next_frame_recording_ns = record_frame(now);
    if (!recording()) report_stopped_recording();
    set_next_service();
}

void start_recording_clock() {
    recording_clock_runs = true;
    recording_origin_ns = virtual_time_ns;
    next_frame_recording_ns = 0;   // the first poll of the run
    set_next_service();
}

// The recording's file opens with the mode switch, its clock starts with the first run.
void start_outputs() {
    if (settings.record_path.empty()) return;
    std::string problem = start_recording(settings.record_path, settings.record_fps);
    if (!problem.empty()) {
        close_window();
        std::fprintf(stderr, "%s: cannot write recording %s: %s\n", settings.program_name.c_str(),
                     quoted_text(settings.record_path).c_str(), problem.c_str());
        std::exit(1);
    }
    if (settings.skip_title) start_recording_clock();
}

// Finishes the recording when the program ends; a recording that cannot be finished is one line. One
// whose clock never ran (Escape at the title) recorded nothing: the target stays as it was.
bool finish_outputs() {
    if (recording() && !recording_clock_runs) abandon_recording();
    if (!recording()) return !recording_failed;
    std::string problem = finish_recording(recording_clock());
    if (problem.empty()) return true;
    std::fprintf(stderr, "%s: cannot write recording %s: %s\n", settings.program_name.c_str(),
                 quoted_text(settings.record_path).c_str(), problem.c_str());
    return false;
}

// The signal's way out, taken from ordinary code (the poll, or a wait the signal interrupted), so that
// everything here may do real work. The one place where the files a run leaves are settled:
// - outputs that must be finished are finished here first (a recording: its frames so far, a valid file);
// - outputs that must be abandoned are abandoned (a screenshot's temporary is removed, the target stays).
// Then the window closes, the terminal comes back, and the program ends by the signal itself.
[[noreturn]] void end_by_signal(int signal_number) {
    finish_outputs();
    abandon_all_outputs();
    close_window();
    restore_terminal();
    std::fflush(stdout);
    die_by_signal(signal_number);
}

// Only notes the signal and makes the next poll act on it. A second one while the first is being acted
// on (or while something will not return) ends the program here, with only what is safe in a handler.
void note_signal(int signal_number) {
    if (pending_signal || in_endless_wait) {
        abandon_all_outputs();
        restore_terminal();
        die_by_signal(signal_number);
    }
    pending_signal = signal_number;
    next_service_ns = 0;
}

void act_on_signal() {
    if (pending_signal) end_by_signal(pending_signal);
}

void check_window() {
    act_on_signal();
    if (window_close_requested()) end_program();   // closing the window is Escape
}

}  // namespace

// The poll's steps, any of which may yield to the browser: file-local, but outside the unnamed namespace,
// so that the web build's list of the yield path (frontends/web/CMakeLists.txt) names them as they are
// written here.

// Unpaced, the picture is shown at most 30 times a second, and presenting may take at most a twentieth
// of the run's time: a whole picture at 4x on a 3840 x 2160 screen costs milliseconds of conversion and
// of the X server's copy, which the program would otherwise spend running.
constexpr double unpaced_present_seconds = 1.0 / 30;
constexpr double most_present_share = 0.05;
static double present_cost = 0;   // wall seconds the last unpaced presentation took

// Returns the time after it: the web front end gives the browser its turn while it presents, and the
// next presentation is due an interval after that, not after the one it waited for.
static double present_if_due(double now) {
    double interval = std::max({refresh_interval, unpaced_present_seconds, present_cost / most_present_share});
    if (now - last_present_wall >= interval * 0.9) {
        present_window();
        double after = wall_seconds();
#ifndef __EMSCRIPTEN__
        // In the browser a presentation waits for the page's next frame: the browser's turn, not a cost.
        present_cost = after - now;
#endif
        now = after;
        last_present_wall = now;
    }
    return now;
}

// The Pause key, as the PC's BIOS held a program: nothing runs and the pace clock stands still until
// the key after it (which the keyboard keeps from the program). The picture stays and is redrawn when
// the window needs it. Afterwards the pace starts again from now: no racing to make up the pause.
static void hold_while_paused() {
    if (!key_paused()) return;
    while (key_paused()) {
        present_window();   // sends nothing when nothing changed
        wait_for_window_event(pause_check_seconds);
        gather_window_events();
        check_window();
    }
    double now = wall_seconds();
    start_pacer(pacer, settings.speed, now, virtual_time_ns, screen.clears);
    start_pace_view(pacer);
    last_present_wall = -1e9;
}

static void gather_events() {
    gather_window_events();
    check_window();
    hold_while_paused();
}

static void schedule_next_service(double now) {
    if (waiting_for_key) {
        next_platform_ns = virtual_time_ns;   // the next poll
    } else if (pacer.speed > 0) {
        next_platform_ns = next_service_virtual(pacer, virtual_time_ns, paced_service_seconds);
    } else {
        double elapsed = now - last_check_wall;
        if (elapsed < unpaced_check_seconds / 2 && unpaced_budget < most_unpaced_budget) unpaced_budget *= 2;
        else if (elapsed > unpaced_check_seconds * 2 && unpaced_budget > 1) unpaced_budget /= 2;
        next_platform_ns = virtual_time_ns + unpaced_budget;
    }
    last_check_wall = now;
    set_next_service();
}

// The title's wait: nothing changes but what the window asks for (an exposure), so the program sleeps
// on the window until an event.
static void wait_for_key_in_window() {
    present_window();   // sends nothing when nothing changed
    gather_events();
    while (pending_keys() == 0) {
        wait_for_window_event(pause_check_seconds);
        gather_events();
        present_window();
    }
}

// A paced service, 30 times a second: the rate rule, a sleep until the program is due, then what
// changed goes to the window. One sleep a service, the one wake-up (a small presentation waits for no
// reply from the X server); a service at every refresh would double it.
static void paced_service() {
    begin_pace_service(pacer);
    note_picture_changes(pacer, picture_view(PictureReader::pace));
    end_pace_service(pacer, virtual_time_ns, screen.clears);
    double delay = pacing_delay(pacer, wall_seconds(), virtual_time_ns);
    // A key already waiting is the program's at this poll: no sleeping past it.
    while (delay > 0 && pending_keys() == 0) {
        wait_for_window_event(delay);
        gather_events();
        delay = pacing_delay(pacer, wall_seconds(), virtual_time_ns);
    }
    present_window();
    last_present_wall = wall_seconds();
    gather_events();
}

namespace {

[[noreturn]] void refuse_graphics_mode(const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", settings.program_name.c_str(), reason.c_str());
    std::fputs("Illegal function call\nHit any key to return to system\n", stderr);
    // Nobody can press a key on a closed or redirected input, nor in a screen saver's window: do not
    // wait for one.
    if (!settings.draw_on_root && settings.foreign_window == 0 && prepare_terminal_for_one_key()) {
        act_on_signal();
        // From here a signal ends the program in its handler, the terminal put back: one that came
        // between a check and the read would otherwise leave the read blocked for ever.
        in_endless_wait = 1;
        act_on_signal();
        read_one_key_from_terminal();
        in_endless_wait = 0;
    }
    act_on_signal();
    std::exit(255);
}

// Drawing into a screen saver's window.
bool screen_saver_mode() { return settings.draw_on_root || settings.foreign_window != 0; }

}  // namespace

void configure_platform(const PlatformSettings& new_settings) {
    settings = new_settings;
    if (settings.headless || screen_saver_mode()) settings.skip_title = true;
}

const PlatformSettings& platform_settings() { return settings; }

void catch_signals() { catch_ending_signals(note_signal); }

void set_graphics_mode() {
    // In every mode, before anything can be left half done (start_program has done so already).
    catch_ending_signals(note_signal);
    // The picture alone goes to standard output when it is written there; the run lines go aside.
    if (!settings.screenshot_path.empty() && output_is_standard_output(settings.screenshot_path)) run_log = stderr;
    if (!settings.record_path.empty() && output_is_standard_output(settings.record_path)) run_log = stderr;
    reset_screen();
    reset_palette();
    if (settings.headless) {
        start_outputs();
        return;
    }
    // A display that accepts the connection and never answers would hold these for ever: a signal
    // ends the program in its handler meanwhile (no output is open yet).
    act_on_signal();
    if (settings.display_index >= 0) {
        in_endless_wait = 1;
        int displays = window_display_count();
        in_endless_wait = 0;
        if (displays >= 0 && settings.display_index >= displays) {
            close_window();
            std::fprintf(stderr, "%s: --display takes a monitor number from 0 to %d, not %d\n",
                         settings.program_name.c_str(), displays - 1, settings.display_index);
            std::exit(2);
        }
    }
    window_title = settings.program_name;
    if (!window_title.empty()) window_title[0] = char(std::toupper(static_cast<unsigned char>(window_title[0])));
    in_endless_wait = 1;
    bool opened = open_window({settings.fullscreen, settings.display_index, settings.draw_on_root,
                               settings.foreign_window, settings.scaling, window_title.c_str()});
    in_endless_wait = 0;
    if (!opened) {
        std::string reason = window_failure_reason();
        bool bad_value = window_failure_was_bad_value();
        close_window();
        act_on_signal();
        if (bad_value) {
            std::fprintf(stderr, "%s: %s\n", settings.program_name.c_str(), reason.c_str());
            std::exit(2);
        }
        refuse_graphics_mode(reason.empty() ? "no window could be opened" : reason);
    }
    window_is_open = true;
    refresh_interval = window_refresh_interval();
    start_outputs();
    double now = wall_seconds();
    start_pacer(pacer, settings.speed, now, virtual_time_ns, screen.clears);
    start_pace_view(pacer);
    schedule_next_service(now);
}

// What poll_key does when the platform is due: records, presents, gathers events, paces.
static void platform_service() {
    act_on_signal();
    if (virtual_time_ns >= next_frame_ns) {
        record_now();
        act_on_signal();
    }
    // A cleared screen is a new picture: the pace looks at it now.
    bool new_picture = window_is_open && pacer.speed > 0 && !waiting_for_key && screen.clears != pacer.last_clears;
    if (virtual_time_ns < next_platform_ns && !new_picture) return set_next_service();
    if (!window_is_open) {
        next_platform_ns = never;
        return set_next_service();
    }
    if (waiting_for_key) {
        wait_for_key_in_window();
    } else if (pacer.speed > 0) {
        paced_service();
    } else {
        present_if_due(wall_seconds());
        gather_events();
    }
    schedule_next_service(wall_seconds());
    act_on_signal();
}

KeyText serve_poll() {
    if (virtual_time_ns >= next_service_ns.load(std::memory_order_relaxed)) platform_service();
    return pop_key();
}

void begin_key_wait() {
    waiting_for_key = true;
    schedule_next_service(wall_seconds());
    act_on_signal();
}

void end_key_wait() {
    waiting_for_key = false;
    if (recording() && !recording_clock_runs) start_recording_clock();
    double now = wall_seconds();
    start_pacer(pacer, settings.speed, now, virtual_time_ns, screen.clears);
    start_pace_view(pacer);
    if (window_is_open) schedule_next_service(now);
    else set_next_service();
    act_on_signal();
}

void print_run_line(const std::string& line) {
    if (std::fputs(line.c_str(), run_log) >= 0 && std::fputc('\n', run_log) != EOF && std::fflush(run_log) == 0) return;
    int error = errno;
    act_on_signal();   // a signal that interrupted a write into a full pipe
    finish_outputs();
    close_window();
    std::fprintf(stderr, "%s: %s: %s\n", settings.program_name.c_str(),
                 run_log == stdout ? "standard output" : "standard error", std::strerror(error));
    std::_Exit(1);
}

float clock_seconds() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto hundredths = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
    std::tm local = *std::localtime(&seconds);
    return static_cast<float>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + hundredths / 100.0);
}

ProgramEnd program_end() { return ending; }

void end_program(ProgramEnd how) {
    ending = how;
    act_on_signal();
    bool finished = finish_outputs();
    if (!settings.screenshot_path.empty()) {
        std::string problem = write_screenshot(settings.screenshot_path);
        // A signal during the write (a FIFO nobody reads, a slow disk) ends the program by it, and the
        // picture's temporary goes.
        act_on_signal();
        if (!problem.empty()) {
            close_window();
            std::fprintf(stderr, "%s: cannot write screenshot %s: %s\n", settings.program_name.c_str(),
                         quoted_text(settings.screenshot_path).c_str(), problem.c_str());
            std::exit(1);
        }
    }
    outputs_settled = true;
    close_window();
    window_is_open = false;
    act_on_signal();
    std::fflush(stdout);
    std::exit(finished ? 0 : 1);
}

void end_program_on_lost_display(const std::string& reason) {
    window_is_open = false;   // nothing more is asked of the display
    bool finished = finish_outputs();
    // Lost while the window closed at the end: the screenshot is written already.
    std::string problem = settings.screenshot_path.empty() || outputs_settled ? "" : write_screenshot(settings.screenshot_path);
    abandon_all_outputs();
    restore_terminal();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", settings.program_name.c_str(), reason.c_str());
    if (!problem.empty())
        std::fprintf(stderr, "%s: cannot write screenshot %s: %s\n", settings.program_name.c_str(),
                     quoted_text(settings.screenshot_path).c_str(), problem.c_str());
    (void)finished;   // said by finish_outputs; the status is 1 either way
    std::_Exit(1);
}
