// minimal_win32_client.cpp -- the floor a Windows program at the period pace stands on, for
// scripts/bench-windows: a window that 30 times a second blits a few changed pixels from a DIB section,
// drains its message queue and waits on it with a timeout, and nothing more. Escape or closing ends it.
#include <windows.h>

namespace {
bool ending = false;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY || (message == WM_KEYDOWN && w == VK_ESCAPE)) ending = true;
    return DefWindowProcW(window, message, w, l);
}
}  // namespace

int main() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"minimal";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, L"minimal", L"minimal client", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0, 0, 176, 159, nullptr, nullptr, wc.hInstance, nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 640;
    info.bmiHeader.biHeight = -480;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, bitmap);
    auto* pixels = static_cast<DWORD*>(bits);
    unsigned frame = 0;
    DWORD next = GetTickCount() + 33;
    while (!ending) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        DWORD now = GetTickCount();
        if (static_cast<int>(next - now) > 0) {
            MsgWaitForMultipleObjectsEx(0, nullptr, next - now, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            continue;
        }
        next += 33;
        ++frame;
        // Three dots move along a line, as a chase frame changes a few pixels.
        int x = static_cast<int>((frame * 7) % 160), y = static_cast<int>((frame * 7) / 160 % 120);
        for (int i = 0; i < 3; ++i) pixels[y * 640 + x + i] = frame * 2654435761u;
        GdiFlush();
        HDC dc = GetDC(window);
        BitBlt(dc, x, y, 3, 1, memory, x, y, SRCCOPY);
        ReleaseDC(window, dc);
    }
    return 0;
}
