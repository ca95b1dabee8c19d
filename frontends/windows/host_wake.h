// host_wake.h -- the event the console's ending events set (Ctrl+C, Ctrl+Break, closing the console,
// logging off), so that a wait on the window's messages or on the console wakes for them at once, as a
// POSIX signal interrupts a wait. Defined by host.cpp, waited on by window.cpp.
#pragma once
#include <windows.h>

HANDLE ending_event();   // manual-reset, created on first use; never null once catch_ending_signals ran
