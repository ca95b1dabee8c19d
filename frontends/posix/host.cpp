// host.cpp -- the POSIX side of the platform: ending signals through sigaction, the terminal's single-key
// mode through termios. Linked with the core on Linux and in the browser (emscripten's POSIX layer).
#include "host.h"
#include "held_signals.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// SIGPIPE too: a log whose reader has gone still ends the program by it, but a recording is finished
// first and no temporary is left.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// The terminal as it was before the no-display wait changed it.
termios saved_terminal;
volatile std::sig_atomic_t terminal_changed = 0;
// The platform's note, and whether it has been given a signal (which an exec would lose).
void (*platform_note)(int signal_number) = nullptr;
volatile std::sig_atomic_t ending_signal_noted = 0;
sigset_t mask_before_holding;

void note_ending_signal(int signal_number) {
    ending_signal_noted = 1;
    platform_note(signal_number);
}

}  // namespace

// No SA_RESTART: a wait for a key or for a FIFO's reader returns, and the signal is acted on. A caught
// signal is unblocked: one that a light program held back while it became this one (hold_ending_signals)
// is delivered now, to the note.
void catch_ending_signals(void (*note)(int signal_number)) {
    platform_note = note;
    struct sigaction action = {};
    action.sa_handler = note_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal_number : ending_signals) {
        struct sigaction earlier;
        if (sigaction(signal_number, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
        sigaddset(&caught, signal_number);
    }
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

bool hold_ending_signals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number : ending_signals) sigaddset(&ending, signal_number);
    sigprocmask(SIG_BLOCK, &ending, &mask_before_holding);
    if (!ending_signal_noted) return true;
    release_ending_signals();
    return false;
}

void release_ending_signals() { sigprocmask(SIG_SETMASK, &mask_before_holding, nullptr); }

void open_missing_standard_streams() {
    // Each closed one would be the number the next open takes: a recording's bytes on standard output,
    // an error line into the X connection.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd) close(opened);   // a lower one was free after all
        }
}

// The quit signal's core dump is of no use to anyone after a quiet ending.
[[noreturn]] void die_by_signal(int signal_number) {
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

// Only in the terminal's foreground: a background job that touched the terminal would be stopped (SIGTTOU)
// and could never read a key from it.
bool prepare_terminal_for_one_key() {
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp() || tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
        return false;
    termios raw = saved_terminal;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    return true;
}

void read_one_key_from_terminal() {
    char key;
    ssize_t got = read(STDIN_FILENO, &key, 1);
    (void)got;
    tcflush(STDIN_FILENO, TCIFLUSH);   // the rest of a cursor key's escape sequence
    restore_terminal();
}

// SIGTTOU held meanwhile: a job put in the background since would otherwise be stopped here for good.
void restore_terminal() {
    if (!terminal_changed) return;
    sigset_t stop_signal, earlier;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stop_signal, &earlier);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    sigprocmask(SIG_SETMASK, &earlier, nullptr);
    terminal_changed = 0;
}
