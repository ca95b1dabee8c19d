// x11_embed.cpp -- the window seen through Xlib: a screen saver's found by id, watched for resizes and
// destruction, its expected errors kept quiet; full screen without a window manager; the picture put on
// a connection of its own without waiting for the server (small updates in the request, large ones from
// shared memory). With x11_wait.cpp's wait on the connection, the desktop front end's X11.
#include "x11_embed.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend.h"
#include "options.h"
#include "platform.h"
#include "x11_wait.h"

// Xlib comes last: its macros would rewrite names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/uio.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

Window foreign_id = 0;
Window own_id = 0;   // the window SDL made, which another client may destroy
bool gone = false;
bool quiet = false;
XErrorHandler earlier_error_handler = nullptr;   // what on_x_error passes the other errors to
bool handling_x_errors = false;

// Xlib's own handler ends the program with a message on any error; these are expected and quiet.
// - Closing: SDL may still wake its event wait through the window it has just destroyed.
// - The screen saver's window destroyed before we are told to end: the requests on their way to it fail,
//   and so do those on what SDL then failed to make for it (a GC, say). The program ends.
// - SDL looks up a window's place after each ConfigureNotify through its parent, which the root window
//   has not and a destroyed window no longer tells; the place is of no use here.
// - Our own window destroyed by another client (xdotool windowclose): as the screen saver's above.
int on_x_error(Display* display, XErrorEvent* error) {
    if (quiet) return 0;
    if (own_id != 0 && error->resourceid == own_id &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        gone = true;
    if (own_id != 0 && gone) return 0;
    if (foreign_id != 0 && error->resourceid == foreign_id &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        gone = true;
    if (foreign_id != 0 && gone) return 0;
    if (foreign_id != 0 && error->error_code == BadWindow &&
        (error->request_code == X_QueryTree || error->request_code == X_TranslateCoords))
        return 0;
    return earlier_error_handler ? earlier_error_handler(display, error) : 0;
}

// The connection itself lost (the server ended, xkill): Xlib would end the program on the spot. Nothing
// more can be asked of the display; the platform finishes what it can without it.
int on_x_connection_lost(Display* display) {
    const char* name = display ? XDisplayString(display) : nullptr;
    end_program_on_lost_display(std::string("the connection to the X display ") + quoted_text(name ? name : "", 40) +
                                " was lost");
}

bool x_error_seen = false;
int note_x_error(Display*, XErrorEvent*) {
    x_error_seen = true;
    return 0;
}

// What put_on_x_connection draws with, made for one surface: a connection of its own to the X server
// and a GC on it. The window's events come on SDL's connection; this one carries only the picture, so a
// presentation is one write and never a read (Xlib's flush reads its connection after writing, to find
// the events that came meanwhile). Its pixels are shared with the server where it can (a large put is
// then read straight from them, no copy and no round trip), else the surface's own.
struct Putter {
    Display* display = nullptr;   // SDL's connection, for the display's name
    xcb_connection_t* connection = nullptr;
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    void* pixels = nullptr;
    int width = 0, height = 0, pitch = 0;
    uint8_t depth = 0;
    xcb_window_t target = 0;
    xcb_gcontext_t gc = 0;
    size_t most_request_bytes = 0;   // the server's limit on one request without BIG-REQUESTS
    // A small presentation's requests, built here and written in one write (grows only). Every
    // request is whole 32-bit words, and so is a row of pixels.
    std::vector<uint32_t> requests;
    // The socket's write side, ours from xcb_take_socket until xcb asks for it back (give_back_socket).
    bool socket_taken = false;
    uint64_t last_request = 0;       // xcb's number of the last request written
    uint64_t answered_request = 0;   // the last one written that the server answers
    bool answer_due = false;         // the first request after taking the socket must be answered
    bool usable = false;
    xcb_shm_seg_t segment = 0;
    bool shared = false;   // pixels in shared memory, attached by the server
    // The request of the last shared put: its pixels may change once the server has answered it or
    // anything after it, its completion event first of all.
    uint32_t shared_put = 0;
    bool shared_put_pending = false;
};
Putter putter;

void forget_putter() {
    if (putter.connection) {
        // The server frees the GC and lets go of the segment when the connection closes.
        xcb_disconnect(putter.connection);
    }
    if (putter.shared) shmdt(putter.pixels);
    putter = Putter{};
}

// Shared memory for the picture, or false: no extension, a display elsewhere (the attach fails), no
// memory. The segment is marked for removal at once, so that it goes with the program however it ends.
bool share_pixels(int height, int pitch) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(putter.connection, &xcb_shm_id);
    if (!extension || !extension->present) return false;
    int id = shmget(IPC_PRIVATE, size_t(pitch) * size_t(height), IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    xcb_shm_seg_t segment = xcb_generate_id(putter.connection);
    xcb_generic_error_t* error = xcb_request_check(putter.connection,
                                                   xcb_shm_attach_checked(putter.connection, segment, uint32_t(id), 0));
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(memory);
        return false;
    }
    putter.segment = segment;
    putter.shared = true;
    putter.pixels = memory;
    putter.pitch = pitch;
    return true;
}

// The window's visual must be the surface's format, 32 bits a pixel, or the server would misread it.
bool make_putter(SDL_Window* window, SDL_Surface* surface) {
    forget_putter();
    putter.window = window;
    putter.surface = surface;
    putter.pixels = surface->pixels;
    putter.width = surface->w;
    putter.height = surface->h;
    putter.pitch = surface->pitch;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
    Display* display = info.info.x11.display;
    putter.display = display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual) return false;
    const SDL_PixelFormat* format = surface->format;
    if (format->BytesPerPixel != 4 || attributes.visual->red_mask != format->Rmask ||
        attributes.visual->green_mask != format->Gmask || attributes.visual->blue_mask != format->Bmask)
        return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool four_bytes = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == attributes.depth) four_bytes = formats[i].bits_per_pixel == 32;
    if (formats) XFree(formats);
    if (!four_bytes) return false;
    putter.connection = xcb_connect(XDisplayString(display), nullptr);
    if (xcb_connection_has_error(putter.connection)) {
        xcb_disconnect(putter.connection);
        putter.connection = nullptr;
        return false;
    }
    putter.most_request_bytes = size_t(xcb_get_setup(putter.connection)->maximum_request_length) * 4;
    putter.depth = uint8_t(attributes.depth);
    putter.target = xcb_window_t(info.info.x11.window);
    putter.gc = xcb_generate_id(putter.connection);
    // A put makes no exposure events; nothing else is drawn with this GC.
    uint32_t no_exposures = 0;
    xcb_create_gc(putter.connection, putter.gc, putter.target, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    share_pixels(surface->h, surface->w * 4);
    putter.usable = true;
    return true;
}

// Sequence numbers are 32 bits on the wire and wrap: a is at or after b when the difference is small.
bool at_or_after(uint32_t a, uint32_t b) { return int32_t(a - b) >= 0; }

// What the server sent on the picture's connection: a shared put's completion, or an error. An error on
// the window we draw in means it is gone, as it does on SDL's connection; other errors are a put the
// server refused, which the next redraw repeats.
void take_put_response(xcb_generic_event_t* response) {
    if (putter.shared_put_pending && at_or_after(response->full_sequence, putter.shared_put))
        putter.shared_put_pending = false;
    if (response->response_type == 0) {
        auto* error = reinterpret_cast<xcb_generic_error_t*>(response);
        bool window_gone = error->resource_id == putter.target &&
                           (error->error_code == BadWindow || error->error_code == BadDrawable);
        if (window_gone && ((own_id != 0 && putter.target == own_id) || (foreign_id != 0 && putter.target == foreign_id)))
            gone = true;
    }
    std::free(response);
}

void check_put_connection() {
    if (putter.connection && xcb_connection_has_error(putter.connection))
        on_x_connection_lost(putter.display);
}
}  // namespace

void begin_x_error_watch() {
    if (handling_x_errors) return;
    earlier_error_handler = XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_connection_lost);
    handling_x_errors = true;
}

void end_x_error_watch() {
    if (handling_x_errors) {
        XSetErrorHandler(earlier_error_handler);
        XSetIOErrorHandler(nullptr);
    }
    handling_x_errors = false;
}

void quiet_x_errors(bool on) { quiet = on; }

uint64_t find_foreign_window(const WindowSettings& settings, std::string& problem, bool& bad_value) {
    problem.clear();
    bad_value = false;
    uint64_t id = settings.foreign_window;
    const char* named = id == 0 ? std::getenv("XSCREENSAVER_WINDOW") : nullptr;
    char id_text[32];
    std::snprintf(id_text, sizeof id_text, "0x%llx", static_cast<unsigned long long>(id));
    // Set but unreadable is XScreenSaver's mistake: drawing on the root instead would hide it.
    if (named && *named && !parse_window_id(named, id)) {
        problem = "XSCREENSAVER_WINDOW is " + quoted_text(named, 40) + ", which is no X window id";
        bad_value = true;
        return 0;
    }
    std::string which = settings.foreign_window ? std::string("--window-id ") + id_text
                        : named && *named      ? "XSCREENSAVER_WINDOW=" + quoted_text(named, 40)
                                               : "the root window";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = XDisplayName(nullptr);
        problem = std::string("cannot open the X display ") + quoted_text(name ? name : "", 40);
        return 0;
    }
    if (id == 0) id = XDefaultRootWindow(display);
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    x_error_seen = false;
    XWindowAttributes attributes;
    Status found = XGetWindowAttributes(display, static_cast<Window>(id), &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    // SDL would go on with attributes it could not read, or fail on a window nothing can be drawn on.
    if (!found || x_error_seen) {
        problem = which + ": there is no such window";
        bad_value = true;
        return 0;
    }
    if (attributes.c_class == InputOnly) {
        problem = which + ": an input-only window, which cannot be drawn on";
        bad_value = true;
        return 0;
    }
    if (attributes.depth < least_display_depth) {
        problem = which + " is " + std::to_string(attributes.depth) + " bits deep: the picture's colours need " +
                  std::to_string(least_display_depth) + " or more";
        return 0;
    }
    return id;
}

int x_display_depth() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int depth = XDefaultDepth(display, XDefaultScreen(display));
    XCloseDisplay(display);
    return depth;
}

// SDL takes no events from a window it did not create. A resize (XScreenSaver follows the monitor layout)
// and uncovering must reach it, added to whatever this connection already selected there. Never
// ButtonPress: only one client may have it, and XScreenSaver's is.
bool watch_foreign_window(SDL_Window* window, uint64_t id) {
    foreign_id = static_cast<Window>(id);
    gone = false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, info.info.x11.window, &attributes)) return false;
    XSelectInput(display, info.info.x11.window, attributes.your_event_mask | StructureNotifyMask | ExposureMask);
    XFlush(display);
    // Its destruction arrives as an X event that SDL passes on only this way.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

bool watch_own_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    own_id = info.info.x11.window;
    gone = false;
    // Its destruction arrives as an X event that SDL passes on only this way.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
}

void forget_foreign_window() {
    foreign_id = 0;
    own_id = 0;
    gone = false;
}

bool foreign_window_destroyed(const SDL_SysWMmsg* message) {
    Window watched = foreign_id != 0 ? foreign_id : own_id;
    bool destroyed = watched != 0 && message && message->subsystem == SDL_SYSWM_X11 &&
                     message->msg.x11.event.type == DestroyNotify &&
                     message->msg.x11.event.xdestroywindow.window == watched;
    if (destroyed) gone = true;
    return destroyed;
}

bool foreign_window_lost() { return (foreign_id != 0 || own_id != 0) && gone; }

void unmap_own_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // SDL asks whether the window is mapped before it waits, which sends this first.
    XUnmapWindow(info.info.x11.display, info.info.x11.window);
}

void cover_display_without_window_manager(SDL_Window* window, int x, int y, int width, int height) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    // A window manager that follows the desktop conventions names its check window on the root.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        int got = XGetWindowProperty(display, XDefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                     &type, &format, &items, &left, &data);
        if (data) XFree(data);
        if (got == Success && type != None && items > 0) return;
    }
    XMoveResizeWindow(display, info.info.x11.window, x, y, unsigned(width), unsigned(height));
    XRaiseWindow(display, info.info.x11.window);
    XFlush(display);
}

uint32_t* x_put_pixels(SDL_Window* window, SDL_Surface* surface, int& pitch, bool& remade) {
    remade = false;
    if (!window || !surface) return nullptr;
    if (putter.window != window || putter.surface != surface || putter.width != surface->w ||
        putter.height != surface->h || (!putter.shared && (putter.pixels != surface->pixels || putter.pitch != surface->pitch))) {
        make_putter(window, surface);
        remade = true;
    }
    if (!putter.usable) return nullptr;
    pitch = putter.pitch;
    return static_cast<uint32_t*>(putter.pixels);
}

// What the server sent on the picture's connection: one read, which takes all that came, then what it
// took in. Only a shared put's completion is waited for; errors are read with it.
void read_put_connection() {
    xcb_generic_event_t* response = xcb_poll_for_event(putter.connection);
    while (response) {
        take_put_response(response);
        response = xcb_poll_for_queued_event(putter.connection);
    }
    check_put_connection();
}

int x_put_awaited_connection() {
    return putter.shared_put_pending ? xcb_get_file_descriptor(putter.connection) : -1;
}

void read_x_put_connection() {
    if (putter.connection) read_put_connection();
}

bool x_put_in_flight() {
    if (!putter.shared_put_pending) return false;
    read_put_connection();
    return putter.shared_put_pending;
}

namespace {

// xcb asks for the socket's write side back before it writes a request of its own (a put from shared
// memory). Nothing of ours waits to be written then: a presentation is written whole or not at all.
void give_back_socket(void*) { putter.socket_taken = false; }

bool take_socket() {
    if (putter.socket_taken) return true;
    uint64_t sent = 0;
    if (!xcb_take_socket(putter.connection, give_back_socket, nullptr, 0, &sent)) return false;
    putter.socket_taken = true;
    putter.last_request = sent;
    putter.answer_due = true;
    return true;
}

// xcb widens each response's 16-bit sequence number from the last response it read: the server answers
// a request of ours at least this often, so that no response comes 65,536 requests after the one before.
constexpr uint64_t most_requests_unanswered = 60000;

// The requests of one presentation, in the order built, in one write through xcb, which counts them
// (it takes at least a byte: a presentation with nothing to put writes nothing).
bool write_requests(size_t size, uint64_t count) {
    if (size == 0) return true;
    iovec whole = {putter.requests.data(), size};
    bool written = xcb_writev(putter.connection, &whole, 1, count) != 0;
    putter.last_request += count;
    return written;
}

// The requests of a small presentation in the buffer, each rectangle's rows side by side after its
// request, as many rows to a request as the server takes (at least one); the parts give where each
// request's pixels go. A request the server answers first where one is due.
uint64_t laid_out_requests = 0;
size_t laid_out_bytes = 0;
bool answer_asked = false;
std::vector<XPutPart> parts;

bool lay_out_requests(const SDL_Rect* rects, int count) {
    if (!take_socket()) return false;
    const size_t most_data = std::max<size_t>(putter.most_request_bytes, 4096) - sizeof(xcb_put_image_request_t);
    size_t size = 0;
    uint64_t requests = 0;
    for (int i = 0; i < count; ++i) {
        size_t row_bytes = size_t(rects[i].w) * 4;
        size_t rows_a_request = std::max<size_t>(1, most_data / row_bytes);
        size_t requests_here = (size_t(rects[i].h) + rows_a_request - 1) / rows_a_request;
        size += requests_here * sizeof(xcb_put_image_request_t) + row_bytes * size_t(rects[i].h);
        requests += requests_here;
    }
    answer_asked = putter.answer_due || putter.last_request + requests - putter.answered_request >= most_requests_unanswered;
    if (answer_asked) size += sizeof(xcb_get_input_focus_request_t);
    if (putter.requests.size() < size / 4) putter.requests.resize(size / 4);
    uint32_t* out = putter.requests.data();
    if (answer_asked) {
        xcb_get_input_focus_request_t focus{};
        focus.major_opcode = XCB_GET_INPUT_FOCUS;
        focus.length = 1;
        static_assert(sizeof focus == 4, "GetInputFocus is one word");
        std::memcpy(out, &focus, sizeof focus);
        out += 1;
        ++requests;
    }
    parts.clear();
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        size_t row_bytes = size_t(r.w) * 4;
        int rows_a_request = int(std::max<size_t>(1, most_data / row_bytes));
        for (int top = 0; top < r.h; top += rows_a_request) {
            int rows = std::min(rows_a_request, r.h - top);
            xcb_put_image_request_t put{};
            put.major_opcode = XCB_PUT_IMAGE;
            put.format = XCB_IMAGE_FORMAT_Z_PIXMAP;
            put.length = uint16_t((sizeof put + row_bytes * size_t(rows)) / 4);
            put.drawable = putter.target;
            put.gc = putter.gc;
            put.width = uint16_t(r.w);
            put.height = uint16_t(rows);
            put.dst_x = int16_t(r.x);
            put.dst_y = int16_t(r.y + top);
            put.depth = putter.depth;
            static_assert(sizeof put % 4 == 0, "PutImage's header is whole words");
            std::memcpy(out, &put, sizeof put);
            out += sizeof put / 4;
            parts.push_back({r.x, r.y + top, r.w, rows, out});
            out += size_t(r.w) * size_t(rows);
        }
    }
    laid_out_requests = requests;
    laid_out_bytes = size;
    return true;
}

void send_laid_out_requests() {
    uint64_t focus_request = putter.last_request + 1;
    bool written = write_requests(laid_out_bytes, laid_out_requests);
    laid_out_requests = 0;
    laid_out_bytes = 0;
    if (written && answer_asked) {
        // Its reply is of no use but as a sequence number; xcb drops it when it comes. The replies and
        // errors that came before it are taken now, so that the connection never holds more than a few.
        xcb_discard_reply64(putter.connection, focus_request);
        putter.answered_request = focus_request;
        putter.answer_due = false;
        read_put_connection();
    }
    answer_asked = false;
}

}  // namespace

bool put_on_x_connection(const SDL_Rect* rects, int count, bool large) {
    if (!putter.usable || (large && !putter.shared)) return false;
    if (large) {
        for (int i = 0; i < count; ++i) {
            const SDL_Rect& r = rects[i];
            xcb_void_cookie_t put = xcb_shm_put_image(
                putter.connection, putter.target, putter.gc, uint16_t(putter.width), uint16_t(putter.height),
                uint16_t(r.x), uint16_t(r.y), uint16_t(r.w), uint16_t(r.h), int16_t(r.x), int16_t(r.y), putter.depth,
                XCB_IMAGE_FORMAT_Z_PIXMAP, i == count - 1, putter.segment, 0);
            putter.shared_put = put.sequence;
            putter.shared_put_pending = true;
        }
        xcb_flush(putter.connection);
    } else {
        // Drawn in the pixels of x_put_pixels: copied into the requests.
        if (!lay_out_requests(rects, count)) {
            check_put_connection();
            return false;
        }
        const char* pixels = static_cast<const char*>(putter.pixels);
        for (const XPutPart& part : parts) {
            size_t row_bytes = size_t(part.width) * 4;
            for (int row = 0; row < part.height; ++row)
                std::memcpy(part.pixels + size_t(row) * size_t(part.width),
                            pixels + size_t(part.y + row) * size_t(putter.pitch) + size_t(part.x) * 4, row_bytes);
        }
        send_laid_out_requests();
    }
    check_put_connection();
    note_put_on_own_connection();
    return true;
}

const XPutPart* lay_out_x_puts(const SDL_Rect* rects, int count, int& part_count) {
    part_count = 0;
    if (!putter.usable || count <= 0) return nullptr;
    if (!lay_out_requests(rects, count)) {
        check_put_connection();
        return nullptr;
    }
    part_count = int(parts.size());
    return parts.data();
}

void send_x_puts() {
    if (laid_out_bytes == 0) return;
    send_laid_out_requests();
    check_put_connection();
    note_put_on_own_connection();
}

void forget_x_put() { forget_putter(); }
