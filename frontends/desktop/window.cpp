// window.cpp -- the desktop front end: an SDL window (or the whole desktop, or a screen saver's X window,
// through x11_embed) showing the picture, and the keyboard events turned into key identities. The
// window's own keys (Alt+Enter, Ctrl+F5, Pause) act here and never reach the program.
#include "frontend.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyboard.h"
#include "options.h"
#include "outputs.h"
#include "palette.h"
#include "present.h"
#include "screen.h"

#include "save_picture.h"
#include "sdl_keys.h"
#include "window_icon.h"
#include "x11_embed.h"
#include "x11_wait.h"

namespace {

SDL_Window* window = nullptr;
bool sdl_started = false;
bool started_for_screen_saver = false;
// Drawing into a screen saver's X window: it is not ours to show, resize, close or take keys from.
bool screen_saver = false;
bool close_requested = false;
std::string failure_reason;   // why open_window last failed
// Wayland gives no unaccelerated window surface: there SDL's renderer carries the picture instead.
bool accelerated_surface = false;
bool failure_is_bad_value = false;
bool fullscreen = false;
SDL_Rect windowed_place;
// The next presentation redraws everything: first picture, new surface, exposure or new colours.
bool redraw_all = true;
uint32_t drawn_generation = 0;
SDL_Surface* drawn_surface = nullptr;
int drawn_width = 0, drawn_height = 0;
// Control and left Alt presses are mapped from the key itself; their typed text is not a key.
bool typing_blocked = false;
Scaling scaling;
std::string title;           // "Kestiran"
// The key that ended a pause (the keyboard's hold) is used up: its typed text goes too.
bool swallow_text = false;
// A note in the title ("saved ...") gives way to the plain title at this SDL tick; 0 for none.
Uint32 note_until = 0;
Uint32 last_saved = 0;   // SDL tick of the last picture, 0 for none

uint32_t values[colour_register_count];
PresentRects written;
SDL_Rect update_rects[most_present_rects];
// Beyond this a presentation's pixels go through shared memory: a copy into the request costs more.
constexpr int64_t most_pixels_put_in_request = 65536;
// Surfaces of other than four bytes a pixel are drawn here in ARGB8888 and converted.
std::vector<uint32_t> staging;
// Where small changes are drawn into the requests that carry them: each part of a rectangle in its
// request's block of the destination.
std::vector<PresentTarget> part_targets;
std::vector<PresentRect> part_rects;

// Small changes on the picture's own connection are drawn straight into the requests that carry them
// (update_rects), not into the window's pixels: what a later large put or redraw sends it draws there
// itself. False where the picture has no such connection; nothing is drawn then.
bool draw_into_requests(int count, int width, int height) {
    int part_count = 0;
    const XPutPart* parts = lay_out_x_puts(update_rects, count, part_count);
    if (!parts) return false;
    part_targets.resize(size_t(part_count));
    part_rects.resize(size_t(part_count));
    for (int i = 0; i < part_count; ++i) {
        const XPutPart& part = parts[i];
        part_targets[size_t(i)] = {part.pixels, part.width * 4, width, height, part.x, part.y};
        part_rects[size_t(i)] = {part.x, part.y, part.width, part.height};
    }
    draw_rects(screen, values, part_targets.data(), part_rects.data(), part_count, scaling);
    return true;
}

void note_modifiers(Uint16 mod) { typing_blocked = (mod & (KMOD_CTRL | KMOD_LALT)) != 0; }

void toggle_fullscreen() {
    if (!fullscreen) {
        SDL_GetWindowPosition(window, &windowed_place.x, &windowed_place.y);
        SDL_GetWindowSize(window, &windowed_place.w, &windowed_place.h);
    }
    if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
        fullscreen = !fullscreen;
        // Full screen is the window manager's to give; with none, the window covers the display itself.
        SDL_Rect bounds;
        if (fullscreen && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) == 0)
            cover_display_without_window_manager(window, bounds.x, bounds.y, bounds.w, bounds.h);
        // The window manager would give back the size the window had before full screen, which for
        // a window opened full screen is the whole display.
        if (!fullscreen) {
            SDL_SetWindowSize(window, windowed_place.w, windowed_place.h);
            SDL_SetWindowPosition(window, windowed_place.x, windowed_place.y);
        }
    }
    redraw_all = true;
}

void show_title(const std::string& note) {
    if (window) SDL_SetWindowTitle(window, (note.empty() ? title : title + ": " + note).c_str());
}

void take_screenshot() {
    // Each picture holds the program up for a moment: keys held down or piled up do not make a burst.
    // The moment counts from the end of the last save, which may have waited on the disk or on
    // xdg-user-dir: keys that piled up meanwhile are handled just after it, and refused.
    if (last_saved != 0 && !SDL_TICKS_PASSED(SDL_GetTicks(), last_saved + least_milliseconds_between_pictures)) return;
    std::string name = title;
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string saved;
    std::string problem = save_picture(name, &saved);
    if (problem.empty()) {
        show_title(saved_picture_note(saved));
    } else {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.c_str());
        show_title(picture_not_saved_note);
    }
    last_saved = SDL_GetTicks();
    if (last_saved == 0) last_saved = 1;
    note_until = SDL_GetTicks() + picture_note_milliseconds;
    if (note_until == 0) note_until = 1;
}

void press(const SDL_KeyboardEvent& event) {
    const SDL_Keysym& sym = event.keysym;
    swallow_text = false;
    // The window's own keys, which work in a pause too and do not end it.
    if ((sym.sym == SDLK_RETURN || sym.sym == SDLK_KP_ENTER) && (sym.mod & KMOD_ALT)) {
        if (!event.repeat) toggle_fullscreen();   // held down, it would flip back and forth
        return;
    }
    if (sym.sym == SDLK_F5 && (sym.mod & KMOD_CTRL) && !(sym.mod & (KMOD_SHIFT | KMOD_ALT))) {
        if (!event.repeat) take_screenshot();
        return;
    }
    unsigned modifiers = 0;
    if (sym.mod & KMOD_SHIFT) modifiers |= modifier_shift;
    if (sym.mod & KMOD_CTRL) modifiers |= modifier_control;
    if (sym.mod & KMOD_LALT) modifiers |= modifier_alt;   // right Alt is AltGr: it types characters
    KeyText key;
    switch (press_key(key_from_sdl(sym), modifiers, event.repeat != 0, key)) {
    case PressOutcome::key:
        if (!key_text_empty(key)) push_key(key);
        break;
    case PressOutcome::paused:
        note_until = 0;
        show_title(paused_note);
        break;
    case PressOutcome::resumed:
        swallow_text = true;   // the key that ends the pause is used up, its typed text too
        show_title("");
        break;
    case PressOutcome::ignored:
        break;
    }
}

void stop_sdl() {
    if (sdl_started) SDL_Quit();
    sdl_started = false;
    end_x_error_watch();
}

// The reason line before the old "Illegal function call": first what the environment lacks.
std::string no_display_reason() {
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string named = x11 && *x11 ? " DISPLAY=" + quoted_text(x11, 40) : "";
    if (wayland && *wayland) named += " WAYLAND_DISPLAY=" + quoted_text(wayland, 40);
    return "cannot open the display (" + named.substr(1) + "): " + SDL_GetError();
}

// A compositor's socket is named by WAYLAND_DISPLAY (an absolute path, or a name in XDG_RUNTIME_DIR),
// wayland-0 in XDG_RUNTIME_DIR when unset.
bool wayland_reachable() {
    const char* named = SDL_getenv("WAYLAND_DISPLAY");
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    if (named && *named == '/') return true;
    return runtime && *runtime;
}

// Both the window and the monitor count start SDL here: the hints count only before SDL_Init.
bool start_sdl(bool for_screen_saver) {
    if (sdl_started && started_for_screen_saver == for_screen_saver) return true;
    stop_sdl();
    // The window surface then goes through X11 shared memory; an OpenGL upload on a software renderer
    // would cost a core.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, accelerated_surface ? "1" : "0");
    // The platform ends the program on SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A poll sentinel queued during wait_for_window_event would sit in front of the event that woke it
    // and end the next gather before that event.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    if (for_screen_saver) {
        // SDL holds the screen saver off while it runs, which would wake XScreenSaver the moment its
        // own module started. Full screen and window keep that default: someone chose to watch.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // An X window id means X11, whatever SDL would try first.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    } else if (!wayland_reachable()) {
        // No Wayland compositor can be found: not tried, libwayland would only complain on standard
        // error before SDL went on to the next driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
    } else {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    begin_x_error_watch();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        failure_reason = no_display_reason();
        stop_sdl();
        return false;
    }
    sdl_started = true;
    started_for_screen_saver = for_screen_saver;
    // Without a display SDL falls back to its offscreen driver, whose window nobody could see or type
    // into; only someone who asked for it by name gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (!driver || ((SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
                    !(asked && SDL_strcasecmp(asked, driver) == 0))) {
        SDL_SetError("SDL found no display, only its %s driver", driver ? driver : "null");
        failure_reason = no_display_reason();
        stop_sdl();
        return false;
    }
    return true;
}

// The program's own picture, made at build time; a program built without one keeps the desktop's.
void set_window_icon() {
    if (!&window_icon || !window_icon.argb) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(window_icon.argb), window_icon.width, window_icon.height, 32,
        window_icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

bool open_foreign_window(const WindowSettings& settings) {
    uint64_t id = find_foreign_window(settings, failure_reason, failure_is_bad_value);
    if (id == 0) return false;
    window = SDL_CreateWindowFrom(reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    if (!window || !watch_foreign_window(window, id) || !SDL_GetWindowSurface(window)) {
        failure_reason = std::string("cannot draw into the window: ") + SDL_GetError();
        return false;
    }
    // The pointer and the typing are the screen saver's: no blank cursor (set on the root window it would
    // outlast us) and no text input.
    SDL_StopTextInput();
    redraw_all = true;
    present_window();
    return true;
}

}  // namespace

const char* window_failure_reason() { return failure_reason.c_str(); }
bool window_failure_was_bad_value() { return failure_is_bad_value; }

bool open_window(const WindowSettings& settings) {
    if (window) return true;
    failure_reason.clear();
    failure_is_bad_value = false;
    bool for_screen_saver = settings.draw_on_root || settings.foreign_window != 0;
    if (!start_sdl(for_screen_saver)) return false;
    close_requested = false;
    typing_blocked = false;
    fullscreen = false;
    swallow_text = false;
    note_until = 0;
    last_saved = 0;
    scaling = settings.scaling;
    title = settings.title ? settings.title : "Velorium";
    screen_saver = for_screen_saver;
    if (screen_saver) {
        if (open_foreign_window(settings)) {
            watch_x_connection(window);
            return true;
        }
        close_window();
        return false;
    }

    int display = settings.display_index;
    if (display < 0 || display >= SDL_GetNumVideoDisplays()) display = 0;

    int width = screen_width, height = screen_height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        // Twice the picture where it fits; a fixed --scale N asks for N times, as far as it fits.
        int wanted = scaling.mode == ScaleMode::fixed ? scaling.factor : 2;
        int fits = std::min(usable.w / screen_width, usable.h / screen_height);
        int factor = std::max(1, std::min(wanted, fits));
        width = factor * screen_width;
        height = factor * screen_height;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
    int x = SDL_WINDOWPOS_CENTERED_DISPLAY(display), y = x;
    windowed_place = {x, y, width, height};   // where Alt+Enter puts a window opened full screen
    SDL_Rect bounds;
    if (settings.fullscreen && SDL_GetDisplayBounds(display, &bounds) == 0) {
        // Full screen keeps the desktop's mode. The window covers the display even where no window
        // manager makes it full screen.
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow(title.c_str(), bounds.x, bounds.y, bounds.w, bounds.h, flags);
    } else {
        window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    }
    if (!window || !SDL_GetWindowSurface(window)) {
        failure_reason = std::string("cannot open a window: ") + SDL_GetError();
        // SDL knows no pixel format for a display of fewer bits ("Unknown window pixel format").
        int depth = SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0 ? x_display_depth() : 0;
        if (depth > 0 && depth < least_display_depth) {
            failure_reason = "the display is " + std::to_string(depth) + " bits deep: the picture's colours need " +
                             std::to_string(least_display_depth) + " or more";
            close_window();
            return false;
        }
        bool retry = window && !accelerated_surface;
        close_window();
        if (!retry) return false;
        // The driver refused the unaccelerated surface (Wayland does, with no message): SDL starts again
        // with its renderer behind the surface.
        accelerated_surface = true;
        return open_window(settings);
    }
    set_window_icon();
    fullscreen = settings.fullscreen;
    SDL_ShowCursor(SDL_DISABLE);
    // The pointer plays no part: its motion would only wake the waits.
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_StartTextInput();

    // The first picture is in place before the window appears, and again once it is mapped (an
    // unmapped X window keeps nothing drawn into it).
    redraw_all = true;
    present_window();
    SDL_ShowWindow(window);
    redraw_all = true;
    present_window();
    watch_x_connection(window);
    watch_own_window(window);
    return true;
}

void close_window() {
    quiet_x_errors(true);
    // A window SDL did not create stays: SDL_DestroyWindow only lets go of it.
    forget_x_put();
    forget_x_connection();
    if (window && !screen_saver) unmap_own_window(window);
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    drawn_surface = nullptr;
    stop_sdl();
    quiet_x_errors(false);
    screen_saver = false;
    forget_foreign_window();
    std::vector<uint32_t>().swap(staging);
    redraw_all = true;
}

void present_window() {
    if (!window) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) {
        redraw_all = true;
        return;
    }
    if (surface != drawn_surface || surface->w != drawn_width || surface->h != drawn_height ||
        palette.generation != drawn_generation)
        redraw_all = true;
    // What the window shows: only pixels that differ from it are drawn and sent.
    PictureView& shown = picture_view(PictureReader::window);
    if (!redraw_all && !any_tile_dirty(shown)) return;

    // Blended pixels mix byte by byte: drawn directly only where each channel is a byte of its own.
    const SDL_PixelFormat* format = surface->format;
    auto byte_lane = [](Uint32 mask) {
        return mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u || mask == 0xFF000000u;
    };
    bool direct = format->BytesPerPixel == 4 && byte_lane(format->Rmask) && byte_lane(format->Gmask) &&
                  byte_lane(format->Bmask);
    // Drawn where the X connection puts from; the surface where it cannot, presented through SDL.
    int put_pitch = 0;
    bool remade = false;
    uint32_t* put_pixels = x_put_pixels(window, surface, put_pitch, remade);
    if (remade) redraw_all = true;
    // The server still reads the last picture: this one waits for the next presentation, its changes
    // kept, so that no request piles up behind it.
    if (put_pixels && x_put_in_flight()) return;
    char* pixels = put_pixels ? reinterpret_cast<char*>(put_pixels) : static_cast<char*>(surface->pixels);
    int pitch = put_pixels ? put_pitch : surface->pitch;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    PresentTarget target;
    target.width = surface->w;
    target.height = surface->h;
    if (direct) {
        target.pixels = reinterpret_cast<uint32_t*>(pixels);
        target.pitch = pitch;
    } else {
        staging.resize(size_t(surface->w) * surface->h);
        target.pixels = staging.data();
        target.pitch = surface->w * 4;
    }
    if (redraw_all) {
        // Drawn directly, the surface's own byte lanes (an alpha channel opaque); otherwise ARGB to convert.
        PixelLayout layout = argb_layout;
        if (direct)
            layout = {format->Rshift, format->Gshift, format->Bshift, format->Amask};
        palette_to_pixels(values, layout);
        present_whole_picture(screen, values, target, written, scaling);
        remember_picture(screen, shown);
    } else {
        find_changes(screen, shown, target.width, target.height, written, scaling);
    }
    int64_t area = 0;
    for (int i = 0; i < written.count; ++i) {
        const PresentRect& r = written.rects[i];
        update_rects[i] = {r.x, r.y, r.width, r.height};
        area += int64_t{r.width} * r.height;
    }
    // A few changes go in the requests themselves; more in shared memory. Neither waits for the server.
    bool large = area > most_pixels_put_in_request;
    bool in_requests = false;
    if (!redraw_all && written.count > 0) {
        in_requests = put_pixels && direct && !large && draw_into_requests(written.count, target.width, target.height);
        if (!in_requests) draw_rects(screen, values, target, written.rects, written.count, scaling);
    }
    if (!direct) {
        for (int i = 0; i < written.count; ++i) {
            const PresentRect& r = written.rects[i];
            int bytes = surface->format->BytesPerPixel;
            SDL_ConvertPixels(r.width, r.height, SDL_PIXELFORMAT_ARGB8888,
                              staging.data() + size_t(r.y) * surface->w + r.x, target.pitch,
                              surface->format->format, pixels + r.y * pitch + r.x * bytes, pitch);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (in_requests)
        send_x_puts();
    else if (written.count > 0 && !put_on_x_connection(update_rects, written.count, large))
        SDL_UpdateWindowSurfaceRects(window, update_rects, written.count);   // drawn in the surface
    redraw_all = false;
    drawn_surface = surface;
    drawn_width = surface->w;
    drawn_height = surface->h;
    drawn_generation = palette.generation;
}

void gather_window_events() {
    if (!window) return;
    if (note_until != 0 && SDL_TICKS_PASSED(SDL_GetTicks(), note_until)) {
        note_until = 0;
        show_title(key_paused() ? paused_note : "");
    }
    // Nothing on the X connection and nothing SDL holds: no pump (it would read the socket two dozen
    // times to find nothing).
    if (x_connection_watched() && !x_events_waiting() && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    // One pump a gather: what arrives meanwhile waits for the next.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (event.type) {
        case SDL_QUIT:
            close_requested = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                close_requested = true;
                break;
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_MAXIMIZED:
                redraw_all = true;   // the surface is fetched again at the next presentation
                break;
            }
            break;
        case SDL_SYSWMEVENT:
            if (foreign_window_destroyed(event.syswm.msg)) close_requested = true;
            break;
        // A screen saver's keys are the screen saver's, should any arrive.
        case SDL_KEYDOWN:
            if (screen_saver) break;
            note_modifiers(event.key.keysym.mod);
            press(event.key);
            break;
        case SDL_KEYUP:
            if (screen_saver) break;
            note_modifiers(event.key.keysym.mod);
            break;
        case SDL_TEXTINPUT:
            if (!typing_blocked && !screen_saver && !swallow_text) type_text(event.text.text);
            break;
        }
    }
}

void wait_for_window_event(double seconds) {
    if (!(seconds > 0)) return;
    // Rounded up: waking a little early would only mean a second, shorter wait.
    int ms = seconds >= 3600 ? 3600000 : static_cast<int>(std::ceil(seconds * 1000));
    if (ms < 1) ms = 1;
    if (!window) {
        SDL_Delay(static_cast<Uint32>(ms));
        return;
    }
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    if (x_connection_watched()) {
        wait_on_x_connection(ms);
        return;
    }
    // With no event to fill, SDL waits and leaves the event queued for gather_window_events.
    SDL_WaitEventTimeout(nullptr, ms);
}

bool window_close_requested() { return close_requested || foreign_window_lost(); }

double window_refresh_interval() {
    SDL_DisplayMode mode;
    int display = window ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return 1.0 / mode.refresh_rate;
    return 1.0 / 60;
}

int window_display_count() {
    // Started as for a window; a screen saver's open_window starts SDL again with its own hints.
    if (!sdl_started && !start_sdl(false)) return -1;
    return SDL_GetNumVideoDisplays();
}

bool page_query(std::string&) { return false; }
