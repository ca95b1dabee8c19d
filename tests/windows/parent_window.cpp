// parent_window.cpp -- a stand-in for the Control Panel's preview (tests/windows/test_wine.cpp): a small
// window painted magenta, its handle and its client area's place on the screen printed as
// "HWND X Y WIDTH HEIGHT", then, once a child window appears in it, "child SAME_PROCESS X Y WIDTH HEIGHT"
// (its place in the client area, and 1 when it is this process's own), and destroyed once the file named
// by its argument exists. Built for Windows, run under wine.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const wchar_t* destroy_when = nullptr;
bool child_reported = false;
constexpr COLORREF magenta = RGB(255, 0, 255);

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_TIMER: {
        HWND child = GetWindow(window, GW_CHILD);
        if (child && !child_reported) {
            child_reported = true;
            DWORD child_process = 0;
            GetWindowThreadProcessId(child, &child_process);
            RECT place;
            GetWindowRect(child, &place);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
            std::printf("child %d %ld %ld %ld %ld\n", child_process == GetCurrentProcessId() ? 1 : 0, place.left,
                        place.top, place.right - place.left, place.bottom - place.top);
            std::fflush(stdout);
        }
        if (GetFileAttributesW(destroy_when) != INVALID_FILE_ATTRIBUTES) DestroyWindow(window);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: parent_window FILE (the window goes when FILE exists)\n");
        return 2;
    }
    destroy_when = argv[1];
    _setmode(_fileno(stdout), _O_BINARY);   // lines end in a newline alone
    WNDCLASSW wc = {};
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = CreateSolidBrush(magenta);
    wc.lpszClassName = L"PreviewParent";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"PreviewParent", L"Preview parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 320, 240,
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    UpdateWindow(window);
    SetTimer(window, 1, 50, nullptr);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    std::printf("%llu %ld %ld %ld %ld\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)),
                origin.x, origin.y, client.right, client.bottom);
    std::fflush(stdout);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
