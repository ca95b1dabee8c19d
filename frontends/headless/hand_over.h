// hand_over.h -- how the light program (no SDL, no Xlib) comes to a window: it becomes its window program.
#pragma once
#include <string>

// Replaces this process with the program's window program, given the same arguments and environment:
// the same process, now with a window. Found only from this program's own file, never from PATH or
// the environment. Returns only when that could not be done: why, in one line (empty when an ending
// signal came first, which the platform then acts on).
std::string become_window_program(const std::string& program_name);
