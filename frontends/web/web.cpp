// web.cpp -- the web front end: the picture on the page's <canvas> (putImageData of what changed), the
// page's keys and taps through emscripten's HTML5 API turned into key identities, and the yields to the
// browser inside the poll (ASYNCIFY): while the pacer waits, and at a presentation that no wait came
// before (unpaced, or a hidden tab) until the next animation frame. The page (kestiran.html,
// velorium.js) measures the canvas in device pixels and holds window.velorium.
#include "frontend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "keyboard.h"
#include "pacing.h"
#include "palette.h"
#include "platform.h"
#include "present.h"
#include "screen.h"
#include "web_keys.h"

namespace {

// Keys arrive in the page's event handlers while the program sleeps; they wait here for the next
// gather, as the desktop's wait in SDL's queue. More than the PC buffer: the buffer itself drops.
constexpr int most_waiting_keys = 64;
KeyText waiting_keys[most_waiting_keys];
int waiting_count = 0;
int touches_down = 0;   // the most fingers on the screen during the current touch

// The page reads the registers as 17 packed [red, green, blue] byte triples.
static_assert(sizeof(ColourRegister) == 3, "colour registers are three bytes each");

// The canvas as it takes it: RGBA bytes, one a device pixel of the page (velorium.js measures them),
// scaled and bordered by the core as a desktop window is, so the browser never resamples the picture.
std::vector<uint32_t> rgba;
int canvas_width = 0, canvas_height = 0;
Scaling scaling;
uint32_t values[colour_register_count];
PresentRects written;
bool redraw_all = true;
uint32_t drawn_generation = 0;
bool opened = false;
// Set by a wait on a timer or an event: the browser has had its turn since the last presentation.
bool browser_had_turn = false;

EM_JS(void, wake_program, (), {
    if (Module.velWake) Module.velWake();
});

void queue_key(KeyText key) {
    if (key_text_empty(key) || waiting_count == most_waiting_keys) return;
    waiting_keys[waiting_count++] = key;
    wake_program();   // resolves the wait's promise: the program resumes once this handler returns
}

EM_BOOL key_down(int, const EmscriptenKeyboardEvent* event, void*) {
    Key key = key_from_event(event->key, event->code);
    unsigned modifiers = 0;
    if (event->shiftKey) modifiers |= modifier_shift;
    if (event->ctrlKey) modifiers |= modifier_control;
    if (event->altKey) modifiers |= modifier_alt;
    KeyText text;
    switch (press_key(key, modifiers, event->repeat, text)) {
    case PressOutcome::ignored: return EM_FALSE;
    case PressOutcome::paused: return EM_TRUE;
    case PressOutcome::resumed:
        wake_program();
        return EM_TRUE;
    case PressOutcome::key: break;
    }
    // Without Control or Alt a printable key gives the character the layout types.
    if (key_text_empty(text) && !(modifiers & (modifier_control | modifier_alt)) && key != Key::modifier)
        text = key_text_for_one_character(event->key);
    queue_key(text);
    // The browser's own use of a key the program takes (Space scrolling, Tab moving the focus) is off;
    // keys that give nothing (Shift, the Windows key) stay the browser's.
    return key_text_empty(text) ? EM_FALSE : EM_TRUE;
}

// On a phone or tablet a tap is a key (Enter) and a tap with two fingers is Escape.
EM_BOOL touch_start(int, const EmscriptenTouchEvent* event, void*) {
    if (event->numTouches > touches_down) touches_down = event->numTouches;
    return EM_TRUE;
}

EM_BOOL touch_end(int, const EmscriptenTouchEvent* event, void*) {
    int still_down = 0;
    for (int i = 0; i < event->numTouches; ++i)
        if (!event->touches[i].isChanged) ++still_down;
    if (still_down > 0) return EM_TRUE;
    queue_key(touches_down >= 2 ? ordinary_key(27) : ordinary_key(13));
    touches_down = 0;
    return EM_TRUE;
}

// The device pixels the page's canvas covers, as velorium.js last measured them (0 before it has).
EM_JS(int, page_device_width, (), { return Module.velDevice ? Module.velDevice.width : 0; });
EM_JS(int, page_device_height, (), { return Module.velDevice ? Module.velDevice.height : 0; });

// A new size clears the canvas: a whole presentation follows.
EM_JS(void, size_canvas, (int width, int height), {
    Module.canvas.width = width;
    Module.canvas.height = height;
    Module.velImage = null;
});

EM_JS(void, show_rectangle, (const uint32_t* pixels, int canvas_width, int canvas_height, int x, int y, int width,
                             int height), {
    if (!Module.velImage || Module.velImage.data.buffer !== HEAPU8.buffer || Module.velImagePixels !== pixels) {
        const bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, canvas_width * canvas_height * 4);
        Module.velImage = new ImageData(bytes, canvas_width, canvas_height);
        Module.velImagePixels = pixels;
    }
    Module.velContext.putImageData(Module.velImage, 0, 0, x, y, width, height);
});

EM_JS(void, show_border, (int red, int green, int blue), {
    if (Module.onBorder) Module.onBorder("rgb(" + red + "," + green + "," + blue + ")");
});

EM_JS(void, tell_page_opened, (), {
    Module.velContext = Module.canvas.getContext("2d", {alpha: false, desynchronized: true});
    if (Module.onOpen) Module.onOpen();
});

EM_JS(void, tell_page_ended, (int at_limit, const uint8_t* attributes, const uint8_t* registers), {
    if (Module.onEnd) Module.onEnd(at_limit ? "limit" : "escape", HEAPU8.slice(attributes, attributes + 640 * 480),
                                   HEAPU8.slice(registers, registers + 17 * 3));
});

// Yields to the browser until its next animation frame: the putImageData just made is painted, the
// page's events are handled. A hidden tab has no frames: the program waits there until it is shown.
EM_ASYNC_JS(void, yield_until_frame, (), {
    await new Promise(resolve => requestAnimationFrame(resolve));
});

EM_JS(int, page_hidden, (), { return document.hidden ? 1 : 0; });

// Yields until a key or tap arrives or the time is up.
EM_ASYNC_JS(void, yield_until_event, (double milliseconds), {
    await new Promise(resolve => {
        const done = () => { clearTimeout(timer); Module.velWake = null; resolve(); };
        const timer = setTimeout(done, milliseconds);
        Module.velWake = done;
    });
});

EM_JS(int, page_search_length, (), {
    return lengthBytesUTF8(location.search.substring(1));
});

EM_JS(void, copy_page_search, (char* text, int size), {
    stringToUTF8(location.search.substring(1), text, size);
});

// A putImageData call costs Chromium about as much as writing a few thousand more pixels in one call:
// rectangles that a box of fewer unchanged pixels joins go together.
constexpr int64_t put_call_pixels = 4096;

// Puts the rectangles just written on the canvas, neighbours together in their bounding box while the
// unchanged pixels it adds between them (the RGBA picture keeps them as they were) cost less than
// another call; a few scattered changes are not one box over the whole screen.
void show_written() {
    int i = 0;
    while (i < written.count) {
        PresentRect box = written.rects[i++];
        int64_t covered = int64_t(box.width) * box.height;
        for (; i < written.count; ++i) {
            const PresentRect& r = written.rects[i];
            int left = std::min(box.x, r.x), top = std::min(box.y, r.y);
            int right = std::max(box.x + box.width, r.x + r.width);
            int bottom = std::max(box.y + box.height, r.y + r.height);
            int64_t together = covered + int64_t(r.width) * r.height;
            if (int64_t(right - left) * (bottom - top) > together + put_call_pixels) break;
            box = {left, top, right - left, bottom - top};
            covered = together;
        }
        show_rectangle(rgba.data(), canvas_width, canvas_height, box.x, box.y, box.width, box.height);
    }
}

// Converts what changed through the registers into the RGBA picture and puts those rectangles on the
// canvas; the browser paints them when it next gets its turn.
void draw_picture() {
    int width = page_device_width(), height = page_device_height();
    if (width <= 0 || height <= 0) width = screen_width, height = screen_height;
    if (width != canvas_width || height != canvas_height) {
        rgba.assign(size_t(width) * size_t(height), 0);
        canvas_width = width;
        canvas_height = height;
        size_canvas(width, height);
        redraw_all = true;
    }
    if (palette.generation != drawn_generation) redraw_all = true;
    // What the canvas shows: only pixels that differ from it are converted and put.
    PictureView& shown = picture_view(PictureReader::window);
    if (!redraw_all && !any_tile_dirty(shown)) return;
    PresentTarget target{rgba.data(), canvas_width * 4, canvas_width, canvas_height};
    if (redraw_all) {
        // ImageData's bytes are red, green, blue, alpha: a little-endian word 0xAABBGGRR.
        palette_to_pixels(values, {0, 8, 16, 0xFF000000u});
        Rgb8 border = register_colour(palette.registers[border_register]);
        show_border(border.red, border.green, border.blue);
        present_whole_picture(screen, values, target, written, scaling);
        remember_picture(screen, shown);
    } else {
        present_changes(screen, shown, values, target, written, scaling);
    }
    show_written();
    redraw_all = false;
    drawn_generation = palette.generation;
}

}  // namespace

bool open_window(const WindowSettings& settings) {
    if (opened) return true;   // a page's canvas is always there
    scaling = settings.scaling;
    const char* keys = EMSCRIPTEN_EVENT_TARGET_DOCUMENT;
    emscripten_set_keydown_callback(keys, nullptr, EM_FALSE, key_down);
    emscripten_set_touchstart_callback(keys, nullptr, EM_FALSE, touch_start);
    emscripten_set_touchend_callback(keys, nullptr, EM_FALSE, touch_end);
    tell_page_opened();
    opened = true;
    redraw_all = true;
    return true;
}

void close_window() {
    if (!opened) return;
    // At the limit the last picture stays on the page: what was drawn since the last presentation too.
    if (program_end() == ProgramEnd::limit) draw_picture();
    opened = false;
    emscripten_html5_remove_all_event_listeners();
    tell_page_ended(program_end() == ProgramEnd::limit, &screen.pixels[0][0],
                    reinterpret_cast<const uint8_t*>(palette.registers));
}

void present_window() {
    if (!opened) return;
    draw_picture();
    // The browser gets its turn at least once between presentations, even unpaced: the page paints and
    // takes its events. A paced program has waited on a timer since the last one already; waking by
    // the next animation frame too would make the page a frame of its own at every presentation. A
    // hidden tab has no frames: there the program waits for the first one after it is shown again.
    if (!browser_had_turn || page_hidden()) yield_until_frame();
    browser_had_turn = false;
}

void gather_window_events() {
    for (int i = 0; i < waiting_count; ++i) push_key(waiting_keys[i]);
    waiting_count = 0;
}

void wait_for_window_event(double seconds) {
    if (!(seconds > 0) || waiting_count > 0) return;
    yield_until_event(seconds >= 3600 ? 3600000.0 : seconds * 1000);
    browser_had_turn = true;
}

const char* window_failure_reason() { return ""; }   // open_window does not fail
bool window_failure_was_bad_value() { return false; }

bool window_close_requested() { return false; }   // closing the tab ends everything at once

double window_refresh_interval() { return 1.0 / 60; }

int window_display_count() { return 1; }

bool page_query(std::string& query) {
    std::string text(static_cast<size_t>(page_search_length()) + 1, '\0');
    copy_page_search(&text[0], static_cast<int>(text.size()));
    text.pop_back();
    query = text;
    return true;
}

// For the page: a click is a key, as a tap is (Enter).
extern "C" EMSCRIPTEN_KEEPALIVE void velorium_press_enter() { queue_key(ordinary_key(13)); }
// For the page's window.velorium.picture() while the program runs.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* velorium_attributes() { return &screen.pixels[0][0]; }
// For benchmarks: the period time the program has been charged, in seconds.
extern "C" EMSCRIPTEN_KEEPALIVE double velorium_virtual_seconds() { return virtual_time_ns * 1e-9; }
// Held by Pause: for the page's tests, which wait on it rather than on time.
extern "C" EMSCRIPTEN_KEEPALIVE int velorium_paused() { return key_paused() ? 1 : 0; }
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* velorium_registers() {
    return reinterpret_cast<const uint8_t*>(palette.registers);
}
