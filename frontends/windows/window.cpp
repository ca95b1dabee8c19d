// window.cpp -- the Windows front end: a Win32 window (or a borderless one covering a monitor, or a
// screen saver's window over the whole desktop, or a preview inside another program's window) showing
// the picture through a DIB section, and the keyboard's messages turned into key identities and text.
// The window's own key (Alt+Enter) acts here and never reaches the program.
#include "frontend.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "keyboard.h"
#include "outputs.h"
#include "palette.h"
#include "present.h"
#include "screen.h"

#include "host_wake.h"
#include "resource_ids.h"
#include "wide_text.h"

namespace {

const wchar_t window_class[] = L"VeloriumWindow";
HWND window = nullptr;
bool class_registered = false;
// The screen saver's window (/s): over the whole desktop, ended by a key, a click or a moved mouse.
bool saver = false;
// The preview (/p HWND): a child of another program's window, ended when that window goes.
HWND preview_parent = nullptr;
bool close_requested = false;
std::string failure_reason;
bool failure_is_bad_value = false;
bool fullscreen = false;
RECT windowed_place;   // the window's frame before Alt+Enter made it full screen
Scaling scaling;
std::string title;
// A note in the title ("saved ...") gives way to the plain title at this tick (GetTickCount64); 0 for none.
ULONGLONG note_until = 0;
ULONGLONG last_saved = 0;   // the tick at the end of the last picture's save, 0 for none
// The characters WM_CHAR brings after a key press that gave its key text itself (Escape, Enter,
// Control+C), or that the keyboard's hold used up (Pause and the key that ends it), are not keys of
// their own.
bool swallow_characters = false;
// A character beyond the first 65536 comes in two WM_CHAR messages: the first half waits for the second.
wchar_t high_surrogate = 0;
// A screen saver ends when the mouse moves more than this far from where it was when the screen saver
// started (or, where that is unknown, first seen): a table knocked should not end it, a hand on the mouse
// should.
constexpr int saver_mouse_slack = 4;
bool mouse_seen = false;
POINT first_mouse;

// The picture as the window shows it: a DIB section of the client area's size, drawn by the core's
// present code, copied to the window by BitBlt.
HDC picture_dc = nullptr;
HBITMAP picture_bitmap = nullptr;
HGDIOBJ previous_bitmap = nullptr;
uint32_t* picture_pixels = nullptr;
int picture_width = 0, picture_height = 0;
bool redraw_all = true;
uint32_t drawn_generation = 0;
uint32_t values[colour_register_count];
PresentRects written;
constexpr PixelLayout dib_layout{16, 8, 0, 0};   // a DIB's 0x00RRGGBB, the alpha byte unused
// The last wait for a message ran out with none queued.
bool queue_seen_empty = false;

std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    for (const wchar_t* p = text; p && *p; ++p)
        if (*p != L'\r' && *p != L'\n') result += *p < 128 ? char(*p) : '?';
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == ' ' || result.back() == '.')) result.pop_back();
    return result.empty() ? "error " + std::to_string(error) : result;
}

// Windows's text for an error, or a plain failure where it gave no error at all (wine with no display).
std::string failure(const char* what, DWORD error) {
    if (error == 0) return what;
    return std::string(what) + ": " + system_message(error);
}

void show_title(const std::string& note) {
    if (window && !preview_parent) SetWindowTextW(window, wide(note.empty() ? title : title + ": " + note).c_str());
}

void free_picture() {
    if (picture_dc) {
        SelectObject(picture_dc, previous_bitmap);
        DeleteDC(picture_dc);
    }
    if (picture_bitmap) DeleteObject(picture_bitmap);
    picture_dc = nullptr;
    picture_bitmap = nullptr;
    picture_pixels = nullptr;
    picture_width = picture_height = 0;
}

// A DIB section the size of the client area: 32 bits a pixel, top row first, 0x00RRGGBB.
bool make_picture(int width, int height) {
    free_picture();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    picture_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture_bitmap) return false;
    picture_dc = CreateCompatibleDC(nullptr);
    if (!picture_dc) {
        free_picture();
        return false;
    }
    previous_bitmap = SelectObject(picture_dc, picture_bitmap);
    picture_pixels = static_cast<uint32_t*>(bits);
    picture_width = width;
    picture_height = height;
    return true;
}

// The PC's keypad is the cursor block unless Num Lock is on: Windows itself reports it so (VK_HOME for
// the keypad's 7), and the digits come as characters.
Key key_from_virtual_key(WPARAM virtual_key, LPARAM flags) {
    bool extended = (flags & (1 << 24)) != 0;
    switch (virtual_key) {
    case VK_ESCAPE: return Key::escape;
    case VK_RETURN: return extended ? Key::keypad_enter : Key::enter;
    case VK_BACK: return Key::backspace;
    case VK_TAB: return Key::tab;
    case VK_SPACE: return Key::space;
    case VK_HOME: return Key::home;
    case VK_UP: return Key::up;
    case VK_PRIOR: return Key::page_up;
    case VK_LEFT: return Key::left;
    case VK_RIGHT: return Key::right;
    case VK_END: return Key::end;
    case VK_DOWN: return Key::down;
    case VK_NEXT: return Key::page_down;
    case VK_INSERT: return Key::insert;
    case VK_DELETE: return Key::delete_key;
    // Control turns Pause into Break, which Windows reports as a key of its own.
    case VK_PAUSE: case VK_CANCEL: return Key::pause_break;
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU: case VK_LWIN: case VK_RWIN: case VK_CAPITAL:
    case VK_NUMLOCK: case VK_SCROLL:
        return Key::modifier;
    default: break;
    }
    if (virtual_key >= VK_F1 && virtual_key <= VK_F12)
        return static_cast<Key>(static_cast<int>(Key::f1) + int(virtual_key - VK_F1));
    // Letter keys have their letter's code whatever script the layout types; the top row its digit's.
    if (virtual_key >= 'A' && virtual_key <= 'Z')
        return static_cast<Key>(static_cast<int>(Key::letter_a) + int(virtual_key - 'A'));
    if (virtual_key >= '0' && virtual_key <= '9')
        return static_cast<Key>(static_cast<int>(Key::digit_0) + int(virtual_key - '0'));
    return Key::other;
}

bool held(int virtual_key) { return GetKeyState(virtual_key) < 0; }

void toggle_fullscreen() {
    if (!fullscreen) {
        GetWindowRect(window, &windowed_place);
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& r = monitor.rcMonitor;
        SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
        SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
    } else {
        const RECT& r = windowed_place;
        SetWindowLongPtrW(window, GWL_STYLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetWindowPos(window, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
    }
    fullscreen = !fullscreen;
    redraw_all = true;
}

// The user's Pictures folder, else the current folder. Its known-folder id, here rather than from
// libuuid, which would bring every id it has into the program.
constexpr KNOWNFOLDERID pictures_folder_id = {0x33e28130, 0x4e1e, 0x4676, {0x83, 0x5a, 0x98, 0x39, 0x5c, 0x3b, 0xc3, 0xbb}};

std::string pictures_folder() {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(pictures_folder_id, 0, nullptr, &path) == S_OK) folder = utf8(path);
    CoTaskMemFree(path);
    DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ".";
    return folder;
}

// "saved kestiran-20261224-101500.png in C:\Users\me\Pictures": the folder whole, as Explorer shows it.
std::string saved_picture_note(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string folder = path.substr(0, slash);
    if (folder == ".") {
        wchar_t here[MAX_PATH];
        DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
        if (length > 0 && length < MAX_PATH) folder = utf8(here);
    }
    return "saved " + path.substr(slash + 1) + " in " + folder;
}

// Ctrl+F5: the picture as --screenshot's PNG, in the Pictures folder under a dated name. Each save holds
// the key for a moment, counted from its end: keys held down or piled up do not make a burst.
void take_screenshot() {
    if (last_saved != 0 && GetTickCount64() < last_saved + least_milliseconds_between_pictures) return;
    std::string name = title;
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string placed;
    std::string problem = write_dated_screenshot(pictures_folder(), name, placed);
    if (problem.empty()) {
        show_title(saved_picture_note(placed));
    } else {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.c_str());
        show_title(picture_not_saved_note);
    }
    last_saved = GetTickCount64();
    note_until = last_saved + picture_note_milliseconds;
}

void press(WPARAM virtual_key, LPARAM flags) {
    bool repeat = (flags & (1 << 30)) != 0;
    bool shift = held(VK_SHIFT);
    // AltGr arrives as the left Control with the right Alt: it types characters, as the right Alt does.
    bool alt_gr = held(VK_RMENU);
    bool control = held(VK_CONTROL) && !alt_gr;
    bool left_alt = held(VK_LMENU);
    swallow_characters = control || left_alt;   // their characters are no text: the key gives its own
    // The window's own key, which works in a pause too and does not end it.
    if (virtual_key == VK_RETURN && left_alt) {
        swallow_characters = true;
        if (!repeat && !preview_parent) toggle_fullscreen();   // held down, it would flip back and forth
        return;
    }
    if (virtual_key == VK_F5 && control && !shift && !left_alt) {
        if (!repeat && !preview_parent) take_screenshot();
        return;
    }
    unsigned modifiers = 0;
    if (shift) modifiers |= modifier_shift;
    if (control) modifiers |= modifier_control;
    if (left_alt) modifiers |= modifier_alt;
    KeyText key;
    switch (press_key(key_from_virtual_key(virtual_key, flags), modifiers, repeat, key)) {
    case PressOutcome::key:
        if (!key_text_empty(key)) {
            push_key(key);
            swallow_characters = true;
        }
        break;
    case PressOutcome::paused:
        swallow_characters = true;
        note_until = 0;
        show_title(paused_note);
        break;
    case PressOutcome::resumed:
        swallow_characters = true;   // the key that ends the pause is used up, its character too
        show_title("");
        break;
    case PressOutcome::ignored:
        break;
    }
}

// The typed text goes to the keyboard as UTF-8, a surrogate pair as one character. A half without its
// other half is no character: Windows's conversion makes it U+FFFD, which types nothing.
void type_character(wchar_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
        high_surrogate = unit;
        return;
    }
    std::wstring typed;
    if (high_surrogate) typed += high_surrogate;
    typed += unit;
    high_surrogate = 0;
    if (!swallow_characters) type_text(utf8(typed).c_str());
}

// A screen saver's input ends it: any key, any button, the mouse moved beyond the slack.
void end_saver_on_mouse(LPARAM position) {
    POINT at = {short(LOWORD(position)), short(HIWORD(position))};
    if (!mouse_seen) {
        mouse_seen = true;
        first_mouse = at;
        return;
    }
    if (std::abs(at.x - first_mouse.x) > saver_mouse_slack || std::abs(at.y - first_mouse.y) > saver_mouse_slack)
        close_requested = true;
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CLOSE:
        close_requested = true;   // the platform ends the program, which closes the window
        return 0;
    case WM_DESTROY:
        // A preview's window goes with its parent.
        if (hwnd == window) {
            close_requested = true;
            window = nullptr;
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client;
        GetClientRect(hwnd, &client);
        if (picture_dc && client.right == picture_width && client.bottom == picture_height) {
            const RECT& r = paint.rcPaint;
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, picture_dc, r.left, r.top, SRCCOPY);
        } else {
            redraw_all = true;
        }
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_SIZE:
        redraw_all = true;
        return 0;
    case WM_SETCURSOR:
        // The pointer plays no part over the picture.
        if (LOWORD(lparam) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (saver) {
            close_requested = true;
            return 0;
        }
        if (preview_parent) return 0;
        // Alt+F4 closes the window, as on every Windows window.
        if (wparam == VK_F4 && held(VK_MENU) && !held(VK_CONTROL)) break;
        press(wparam, lparam);
        return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP:
        return 0;   // no menu on Alt's release
    case WM_CHAR:
    case WM_SYSCHAR:
        if (!saver && !preview_parent) type_character(wchar_t(wparam));
        return 0;
    case WM_MOUSEMOVE:
        if (saver) end_saver_on_mouse(lparam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (saver) close_requested = true;
        return 0;
    case WM_SYSCOMMAND:
        // Windows asks a running screen saver before starting another one or powering the screen off.
        if (saver && ((wparam & 0xFFF0) == SC_SCREENSAVE)) return 0;
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_class() {
    if (class_registered) return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    // A DC of the window's own: each presentation's GetDC gives it back instead of making one (under wine
    // that made one also read the X resources' files, each frame).
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(VELORIUM_ICON));
    wc.hIconSm = wc.hIcon;
    wc.lpszClassName = window_class;
    class_registered = RegisterClassExW(&wc) != 0;
    if (!class_registered) failure_reason = failure("cannot open a window", GetLastError());
    return class_registered;
}

// Monitors in the order Windows lists them; --display N counts from 0 there.
struct MonitorSearch {
    int wanted, seen;
    RECT found;
};
BOOL CALLBACK note_monitor(HMONITOR, HDC, LPRECT bounds, LPARAM data) {
    MonitorSearch& search = *reinterpret_cast<MonitorSearch*>(data);
    if (search.seen++ == search.wanted) {
        search.found = *bounds;
        return FALSE;
    }
    return TRUE;
}

RECT monitor_bounds(int display_index) {
    MonitorSearch search = {display_index, 0, {0, 0, 0, 0}};
    if (display_index >= 0) EnumDisplayMonitors(nullptr, nullptr, note_monitor, reinterpret_cast<LPARAM>(&search));
    if (search.found.right > search.found.left) return search.found;
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcMonitor;
}

HWND create(DWORD extended_style, DWORD style, const RECT& frame, HWND parent) {
    return CreateWindowExW(extended_style, window_class, wide(title).c_str(), style, frame.left, frame.top,
                           frame.right - frame.left, frame.bottom - frame.top, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

bool open_preview(HWND parent) {
    if (!IsWindow(parent)) {
        failure_reason = "the preview's window " + std::to_string(reinterpret_cast<uintptr_t>(parent)) +
                         " is no window";
        failure_is_bad_value = true;
        return false;
    }
    preview_parent = parent;
    RECT client;
    GetClientRect(parent, &client);
    window = create(0, WS_CHILD | WS_VISIBLE | WS_DISABLED, client, parent);
    return window != nullptr;
}

}  // namespace

const char* window_failure_reason() { return failure_reason.c_str(); }
bool window_failure_was_bad_value() { return failure_is_bad_value; }

bool open_window(const WindowSettings& settings) {
    if (window) return true;
    failure_reason.clear();
    failure_is_bad_value = false;
    close_requested = false;
    swallow_characters = false;
    mouse_seen = false;
    note_until = 0;
    last_saved = 0;
    scaling = settings.scaling;
    title = settings.title ? settings.title : "Velorium";
    saver = settings.draw_on_root;
    preview_parent = nullptr;
    // The picture's pixels are the screen's pixels, not stretched by the desktop's scaling.
    SetProcessDPIAware();
    if (!register_class()) return false;

    fullscreen = settings.fullscreen;
    if (settings.foreign_window != 0) {
        if (!open_preview(reinterpret_cast<HWND>(static_cast<uintptr_t>(settings.foreign_window)))) {
            if (failure_reason.empty()) failure_reason = failure("cannot open the preview", GetLastError());
            return false;
        }
    } else if (saver) {
        RECT desktop = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
        desktop.right = desktop.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        desktop.bottom = desktop.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
        window = create(WS_EX_TOPMOST, WS_POPUP, desktop, nullptr);
        // The mouse's place now is where it rests: a move away from it ends the screen saver.
        if (window && GetCursorPos(&first_mouse) && ScreenToClient(window, &first_mouse)) mouse_seen = true;
    } else if (fullscreen) {
        RECT r = monitor_bounds(settings.display_index);
        window = create(0, WS_POPUP, r, nullptr);
        int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        // Where Alt+Enter puts a window opened full screen: twice the picture, centred.
        windowed_place = {x - screen_width, y - screen_height, x + screen_width, y + screen_height};
        AdjustWindowRect(&windowed_place, WS_OVERLAPPEDWINDOW, FALSE);
    } else {
        // Twice the picture where it fits; a fixed --scale N asks for N times, as far as it fits.
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& work = monitor.rcWork;
        RECT frame = {0, 0, 0, 0};
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        int usable_width = (work.right - work.left) - (frame.right - frame.left);
        int usable_height = (work.bottom - work.top) - (frame.bottom - frame.top);
        int wanted = scaling.mode == ScaleMode::fixed ? scaling.factor : 2;
        int fits = std::min(usable_width / screen_width, usable_height / screen_height);
        int factor = std::max(1, std::min(wanted, fits));
        RECT place = {0, 0, factor * screen_width, factor * screen_height};
        AdjustWindowRect(&place, WS_OVERLAPPEDWINDOW, FALSE);
        int width = place.right - place.left, height = place.bottom - place.top;
        int x = work.left + std::max(0, int(work.right - work.left - width) / 2);
        int y = work.top + std::max(0, int(work.bottom - work.top - height) / 2);
        RECT centred = {x, y, x + width, y + height};
        window = create(0, WS_OVERLAPPEDWINDOW, centred, nullptr);
    }
    if (!window) {
        if (failure_reason.empty()) failure_reason = failure("cannot open a window", GetLastError());
        close_window();
        return false;
    }
    // The first picture is in place before the window appears.
    redraw_all = true;
    present_window();
    if (!preview_parent) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
    }
    UpdateWindow(window);
    return true;
}

void close_window() {
    if (window) {
        HWND closing = window;
        window = nullptr;   // WM_DESTROY of our own closing is no request
        DestroyWindow(closing);
    }
    free_picture();
    saver = false;
    preview_parent = nullptr;
    redraw_all = true;
}

void present_window() {
    if (!window) return;
    RECT client;
    GetClientRect(window, &client);
    int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return;   // minimised: nothing to show
    if (width != picture_width || height != picture_height || !picture_dc) {
        if (!make_picture(width, height)) return;
        redraw_all = true;
    }
    if (palette.generation != drawn_generation) redraw_all = true;
    // What the window shows: only pixels that differ from it are drawn and sent.
    PictureView& shown = picture_view(PictureReader::window);
    if (!redraw_all && !any_tile_dirty(shown)) return;
    GdiFlush();   // GDI is done with the section before it is written
    PresentTarget target = {picture_pixels, width * 4, width, height};
    if (redraw_all) {
        palette_to_pixels(values, dib_layout);
        present_whole_picture(screen, values, target, written, scaling);
        remember_picture(screen, shown);
    } else {
        present_changes(screen, shown, values, target, written, scaling);
    }
    if (written.count > 0) {
        HDC dc = GetDC(window);
        for (int i = 0; i < written.count; ++i) {
            const PresentRect& r = written.rects[i];
            BitBlt(dc, r.x, r.y, r.width, r.height, picture_dc, r.x, r.y, SRCCOPY);
        }
        ReleaseDC(window, dc);
    }
    redraw_all = false;
    drawn_generation = palette.generation;
}

void gather_window_events() {
    // A preview's parent can go without our child's WM_DESTROY reaching us (another process's window).
    if (preview_parent && !IsWindow(preview_parent)) close_requested = true;
    if (note_until != 0 && GetTickCount64() >= note_until) {
        note_until = 0;
        show_title(key_paused() ? paused_note : "");
    }
    // A wait that just timed out saw the queue empty: asking again at once would be one more round trip
    // to wine's server, or a kernel call on Windows, for nothing. The next gathering asks.
    if (queue_seen_empty) {
        queue_seen_empty = false;
        return;
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            close_requested = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void wait_for_window_event(double seconds) {
    if (!(seconds > 0)) return;
    // Rounded up: waking a little early would only mean a second, shorter wait.
    DWORD ms = seconds >= 3600 ? 3600000 : static_cast<DWORD>(std::ceil(seconds * 1000));
    if (ms < 1) ms = 1;
    HANDLE ending = ending_event();
    if (!window) {
        WaitForSingleObject(ending, ms);
        return;
    }
    // Returns at once for a message already queued, as for one that arrives.
    queue_seen_empty = MsgWaitForMultipleObjectsEx(1, &ending, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT;
}

bool window_close_requested() { return close_requested; }

double window_refresh_interval() {
    HDC dc = GetDC(nullptr);
    int hertz = dc ? GetDeviceCaps(dc, VREFRESH) : 0;
    if (dc) ReleaseDC(nullptr, dc);
    // 0 and 1 stand for the hardware's default rate, which Windows does not say.
    return hertz > 1 ? 1.0 / hertz : 1.0 / 60;
}

int window_display_count() { return GetSystemMetrics(SM_CMONITORS); }

bool page_query(std::string&) { return false; }
