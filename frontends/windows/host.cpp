// host.cpp -- the Windows side of the platform: the console's ending events (Ctrl+C, Ctrl+Break, closing
// the console, logging off, shutting down) noted as the signals the core knows, and the console's
// one-key wait. Linked with the core in the Windows programs.
#include "host.h"

#include <windows.h>

#include <csignal>

#include "host_wake.h"

namespace {

void (*note_ending)(int signal_number) = nullptr;
HANDLE wake = nullptr;
// The console as it was before the no-display wait changed it.
HANDLE console_input = INVALID_HANDLE_VALUE;
DWORD saved_console_mode = 0;
volatile LONG console_changed = 0;

// Windows's own status for a program ended from the console, which its default handler would give.
constexpr UINT ended_from_console = 0xC000013A;   // STATUS_CONTROL_C_EXIT

// How long the main thread has to finish the files after the console's close, a log-off or a shutdown,
// within the five seconds the system allows before it ends the process unasked.
constexpr DWORD closing_grace_ms = 4000;

// The threads the system started for Ctrl+C and Ctrl+Break, each of which returns at once. A process that
// ends while one of them is still on its way out can be killed instead (wine does so: its parent sees
// SIGKILL, not the status), so the program waits for them to be gone before it ends. A second press ends
// the program itself; more are not kept.
constexpr LONG kept_thread_room = 4;
HANDLE kept_threads[kept_thread_room] = {};
DWORD kept_thread_ids[kept_thread_room] = {};
volatile LONG kept_thread_count = 0;
constexpr DWORD thread_end_wait_ms = 1000;   // a thread that takes longer is not waited for

// Before the event is noted, so that the main thread, once woken by it, finds the thread to wait for.
void keep_this_thread() {
    LONG slot = InterlockedIncrement(&kept_thread_count) - 1;
    if (slot >= kept_thread_room) return;
    HANDLE thread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0))
        return;
    kept_thread_ids[slot] = GetCurrentThreadId();
    kept_threads[slot] = thread;
}

void wait_for_kept_threads() {
    LONG count = kept_thread_count < kept_thread_room ? kept_thread_count : kept_thread_room;
    for (LONG slot = 0; slot < count; ++slot) {
        if (kept_threads[slot] && kept_thread_ids[slot] != GetCurrentThreadId())
            WaitForSingleObject(kept_threads[slot], thread_end_wait_ms);
    }
}

// Runs on a thread of its own that the system starts. Ctrl+C and Ctrl+Break are only noted: the main
// thread ends the program at its next poll (or wakes from its wait for it), a recording finished, a
// screenshot's temporary removed; a second one while that goes on ends it at once, the temporaries
// removed. For the console's close, a log-off or a shutdown the system ends the process as soon as this
// returns, so it waits while the main thread finishes the files and ends the process itself; should the
// main thread be stuck (a write into a pipe nobody reads), the event counts as a second one before the
// system's own end would leave a temporary behind.
BOOL WINAPI console_event(DWORD event) {
    if (!note_ending) return FALSE;
    switch (event) {
    case CTRL_C_EVENT:
        keep_this_thread();
        note_ending(SIGINT);
        SetEvent(wake);
        return TRUE;
    case CTRL_BREAK_EVENT:
        keep_this_thread();
        note_ending(SIGBREAK);
        SetEvent(wake);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        note_ending(SIGTERM);
        SetEvent(wake);
        Sleep(closing_grace_ms);   // the main thread ends the process meanwhile, this thread with it
        note_ending(SIGTERM);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

HANDLE ending_event() {
    if (!wake) wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return wake;
}

// A program started with Ctrl+C ignored (start /b, or a parent that asked so) keeps ignoring it.
// A closed standard stream takes no file's place here: the files the programs write never take the C
// library's numbers 0 to 2 (outputs/output_file_windows.cpp), and a handle has no number to take.
void open_missing_standard_streams() {}

void catch_ending_signals(void (*note)(int signal_number)) {
    ending_event();
    note_ending = note;
    SetConsoleCtrlHandler(console_event, TRUE);
}

// Windows has no signals to die by: the status is the one a console program ended by Ctrl+C gets.
[[noreturn]] void die_by_signal(int) {
    wait_for_kept_threads();
    ExitProcess(ended_from_console);
}

bool prepare_terminal_for_one_key() {
    console_input = GetStdHandle(STD_INPUT_HANDLE);
    if (console_input == INVALID_HANDLE_VALUE || console_input == nullptr ||
        !GetConsoleMode(console_input, &saved_console_mode))
        return false;   // not a console: redirected, or none at all
    // Keys one at a time, unechoed; Ctrl+C a key like any other, as in the terminal's raw mode.
    DWORD raw = saved_console_mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    InterlockedExchange(&console_changed, 1);
    SetConsoleMode(console_input, raw);
    FlushConsoleInputBuffer(console_input);
    return true;
}

void read_one_key_from_terminal() {
    HANDLE waits[2] = {console_input, ending_event()};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0) break;   // an ending event, or the console gone
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(console_input, &record, 1, &read)) break;
        // A key going down, not Shift, Control or Alt alone (the terminal sends them no byte either).
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            WORD key = record.Event.KeyEvent.wVirtualKeyCode;
            if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU && key != VK_CAPITAL) break;
        }
    }
    FlushConsoleInputBuffer(console_input);
    restore_terminal();
}

void restore_terminal() {
    if (InterlockedExchange(&console_changed, 0)) SetConsoleMode(console_input, saved_console_mode);
}
