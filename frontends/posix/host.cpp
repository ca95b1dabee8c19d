// host.cpp -- the POSIX side of the platform: ending signals through sigaction, the terminal's single-key
// mode through termios. Linked with the core on Linux and in the browser (emscripten's POSIX layer).
#include "host.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

// SIGPIPE too: a log whose reader has gone still ends the program by it, but a recording is finished
// first and no temporary is left.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// The terminal as it was before the no-display wait changed it.
termios saved_terminal;
volatile std::sig_atomic_t terminal_changed = 0;

}  // namespace

// No SA_RESTART: a wait for a key or for a FIFO's reader returns, and the signal is acted on.
void catch_ending_signals(void (*note)(int signal_number)) {
    struct sigaction action = {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    for (int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : ending_signals) {
        struct sigaction earlier;
        if (sigaction(signal_number, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

[[noreturn]] void die_by_signal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

bool prepare_terminal_for_one_key() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return false;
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

void restore_terminal() {
    if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
}
