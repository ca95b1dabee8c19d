// host.h -- what the platform asks of the operating system around the window: the signals that end a
// program, and the one-key wait on the terminal after the display refused the graphics mode. One file
// per kind of system defines them (frontends/posix/host.cpp); the core itself stays standard C++.
#pragma once

// Standard input, output and error that were closed when the program started are opened on the null
// device, so that no file the program opens takes their numbers.
void open_missing_standard_streams();

// Sends the signals that end a program (an interrupt, a termination, a hang-up, a quit, a broken pipe)
// to note, which only notes them; a signal ignored by whoever started us (nohup) stays ignored. A wait
// for a key or for a FIFO's reader is interrupted by them, not restarted.
void catch_ending_signals(void (*note)(int signal_number));
// Ends the process by the signal itself, as if it had never been caught, but without a core dump.
[[noreturn]] void die_by_signal(int signal_number);

// The no-display wait for one key. prepare_terminal_for_one_key puts an interactive terminal into
// single-key mode and says whether a key can be waited for at all (not on a closed or redirected input,
// nor from outside the terminal's foreground process group);
// read_one_key_from_terminal waits for it and puts the terminal back.
bool prepare_terminal_for_one_key();
void read_one_key_from_terminal();
// Puts the terminal back as it was; safe in a signal handler, nothing when it was not changed.
void restore_terminal();
