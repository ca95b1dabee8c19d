// held_signals.h -- the ending signals held back while a program replaces itself with another (exec):
// blocked, a signal that comes on the way stays pending through the exec and reaches the new program's
// handlers (catch_ending_signals unblocks what it catches), where one already noted would be lost.
#pragma once

// Blocks the ending signals. False (and nothing held) when one has been noted already: the platform
// must act on that one rather than let an exec lose it.
bool hold_ending_signals();
// Puts the signal mask back as it was before hold_ending_signals.
void release_ending_signals();
