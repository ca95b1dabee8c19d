// x11_embed.cpp -- the window seen through Xlib: a screen saver's found by id, watched for resizes and
// destruction, its expected errors kept quiet; full screen without a window manager; the picture put
// without waiting for the server (small updates in the request, large ones from shared memory). With x11_wait.cpp's wait on the connection, the desktop front end's Xlib.
#include "x11_embed.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend.h"
#include "options.h"
#include "platform.h"
#include "x11_wait.h"

// Xlib comes last: its macros would rewrite names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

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

// What put_on_x_connection draws with, made for one surface: an image and a GC. The image's pixels are
// shared with the server where it can (a large put is then read straight from them, no copy and no round
// trip), else the surface's own.
struct Putter {
    Display* display = nullptr;   // the window's connection
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;
    void* pixels = nullptr;
    int width = 0, height = 0, pitch = 0;
    Window target = 0;
    XImage* image = nullptr;
    GC gc = nullptr;
    bool usable = false;
    XShmSegmentInfo segment{};
    bool shared = false;   // image over shared memory, attached by the server
    // The request of the last shared put; its pixels may change once the server has answered anything
    // sent after it, its completion event first of all.
    unsigned long shared_put = 0;
    bool shared_put_pending = false;
};
Putter putter;

void forget_putter() {
    if (putter.image) {
        putter.image->data = nullptr;   // the surface's pixels or the shared memory, not Xlib's to free
        XDestroyImage(putter.image);
    }
    if (putter.gc) XFreeGC(putter.display, putter.gc);
    if (putter.shared) XShmDetach(putter.display, &putter.segment);
    if (putter.segment.shmaddr) shmdt(putter.segment.shmaddr);
    putter = Putter{};
}

// Shared memory for the image, or false: no extension, a display elsewhere (the attach fails), no memory.
// The segment is marked for removal at once, so that it goes with the program however it ends.
bool share_image(Display* display, Visual* visual, int depth, int width, int height) {
    if (!XShmQueryExtension(display)) return false;
    XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &putter.segment,
                                    unsigned(width), unsigned(height));
    if (!image) return false;
    putter.segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
    void* memory = putter.segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(putter.segment.shmid, nullptr, 0);
    if (putter.segment.shmid >= 0 && memory == reinterpret_cast<void*>(-1)) shmctl(putter.segment.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
        putter.segment = XShmSegmentInfo{};
        XDestroyImage(image);
        return false;
    }
    putter.segment.shmaddr = image->data = static_cast<char*>(memory);
    putter.segment.readOnly = False;
    XSync(display, False);   // earlier errors are not the attach's
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    x_error_seen = false;
    Status attached = XShmAttach(display, &putter.segment);
    XSync(display, False);
    XSetErrorHandler(previous);
    shmctl(putter.segment.shmid, IPC_RMID, nullptr);
    if (!attached || x_error_seen) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(putter.segment.shmaddr);
        putter.segment = XShmSegmentInfo{};
        return false;
    }
    putter.image = image;
    putter.shared = true;
    putter.pixels = image->data;
    putter.pitch = image->bytes_per_line;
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
    if (!share_image(display, attributes.visual, attributes.depth, surface->w, surface->h))
        putter.image = XCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, 0,
                                    static_cast<char*>(surface->pixels), unsigned(surface->w),
                                    unsigned(surface->h), 32, surface->pitch);
    if (!putter.image) return false;
    putter.gc = XCreateGC(display, info.info.x11.window, 0, nullptr);
    putter.target = info.info.x11.window;
    putter.usable = putter.gc != nullptr;
    return putter.usable;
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

bool x_put_in_flight() {
    if (!putter.shared_put_pending) return false;
    // Whatever the server sent after the put (its completion event, or an error) is read by SDL's pump.
    if (LastKnownRequestProcessed(putter.display) >= putter.shared_put) putter.shared_put_pending = false;
    return putter.shared_put_pending;
}

bool put_on_x_connection(const SDL_Rect* rects, int count, bool large) {
    if (!putter.usable || (large && !putter.shared)) return false;
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& r = rects[i];
        if (large)
            XShmPutImage(putter.display, putter.target, putter.gc, putter.image, r.x, r.y, r.x, r.y, unsigned(r.w),
                         unsigned(r.h), i == count - 1);
        else
            XPutImage(putter.display, putter.target, putter.gc, putter.image, r.x, r.y, r.x, r.y, unsigned(r.w), unsigned(r.h));
    }
    if (large && count > 0) {
        putter.shared_put = NextRequest(putter.display) - 1;
        putter.shared_put_pending = true;
    }
    if (x_connection_watched()) flush_x_connection();
    else XFlush(putter.display);
    return true;
}

void forget_x_put() { forget_putter(); }
