// x11_wait.cpp -- sleeping on SDL's X connection until an event comes, and asking it whether one did,
// each in at most one read of the socket; and flushing it, which reads it once too. The picture goes on
// a connection of its own (x11_embed.cpp), watched only while a put from shared memory is in flight.
#include "x11_wait.h"

#include <poll.h>

#include <SDL.h>

#include "x11_embed.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {
Display* display = nullptr;   // the window's connection, while it is watched
// NextRequest just after the last flush here: while it stands, nothing waits to be sent, and Xlib wrote
// nothing since, so it read nothing either (a write reads what has come meanwhile) but through a pump.
unsigned long flushed_before = 0;
// What the last look at the connection found, for the next question: a flush reads it to the end, a
// wait ends on data or on none. Good for one question: more may have come since.
enum class Seen { nothing_known, nothing_waiting, data_waiting };
Seen seen = Seen::nothing_known;
// A wait ended since the last presentation: it found what was there, and the pump after it (when it
// found something) read the connection to the end, so the question after the presentation has its answer.
bool waited_since_put = false;
}  // namespace

bool watch_x_connection(SDL_Window* window) {
    display = nullptr;
    seen = Seen::nothing_known;
    waited_since_put = false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    if (display) flushed_before = NextRequest(display) - 1;   // unknown: the next wait flushes
    return display != nullptr;
}

void forget_x_connection() { display = nullptr; }

bool x_connection_watched() { return display != nullptr; }

void flush_x_connection() {
    if (!display) return;
    // Xlib reads the connection after writing, to the end: its queue is then all there is.
    XFlush(display);
    flushed_before = NextRequest(display);
    seen = Seen::nothing_waiting;
}

void note_put_on_own_connection() {
    if (!display) return;
    // What SDL asked of its connection meanwhile (a title) goes too; it is seldom anything.
    if (NextRequest(display) != flushed_before) {
        flush_x_connection();
    } else if (waited_since_put) {
        // Whatever came after the wait and its pump is late, not lost: the next wait ends at once for it.
        seen = Seen::nothing_waiting;
    }
    waited_since_put = false;
}

bool x_events_waiting() {
    if (!display) return true;
    // Events Xlib already holds, and whether the socket has anything: one poll that does not block
    // (reading would take Xlib three reads to find nothing), none just after a flush, a wait or a
    // presentation that followed a wait. What the connection read into its own buffer meanwhile is not
    // seen here; the wait before the next sleep reads it, so it is late, not lost.
    if (XEventsQueued(display, QueuedAlready) > 0) return true;
    Seen known = seen;
    seen = Seen::nothing_known;
    if (known != Seen::nothing_known) return known == Seen::data_waiting;
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    return poll(&connection, 1, 0) > 0;
}

void wait_on_x_connection(int milliseconds) {
    if (!display) return;
    // Requests made since the last flush go now, and the flush reads whatever their writing took in.
    if (NextRequest(display) != flushed_before) flush_x_connection();
    seen = Seen::nothing_known;
    if (XEventsQueued(display, QueuedAlready) > 0) return;
    // A shared put in flight: its completion ends the wait too, so that the next presentation follows it.
    pollfd connections[2] = {{ConnectionNumber(display), POLLIN, 0}, {x_put_awaited_connection(), POLLIN, 0}};
    nfds_t count = connections[1].fd >= 0 ? 2 : 1;
    int ready = poll(connections, count, milliseconds);   // a signal ends it early: the platform looks at once
    if (ready < 0) return;
    if (count == 2 && connections[1].revents != 0) read_x_put_connection();
    seen = connections[0].revents != 0 ? Seen::data_waiting : Seen::nothing_waiting;
    waited_since_put = true;
}
