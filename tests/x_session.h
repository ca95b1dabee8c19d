// x_session.h -- a private X server for the end-to-end tests: Xvfb on a free display, the programs started
// in it, keys typed with xdotool, windows grabbed with ImageMagick's import.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "support.h"   // RgbPicture

struct XSession {
    pid_t server = -1;
    std::string display;   // ":N"
};

// Starts Xvfb with one screen of the given size (and bits a pixel), and the server options given (such as
// -extension MIT-SHM, a server without shared memory); false when it cannot (display empty then).
bool start_x_session(XSession& session, int width = 1600, int height = 1200, int depth = 24,
                     const std::vector<std::string>& server_options = {});
void stop_x_session(XSession& session);   // ends the server by its process id

struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;   // pipes from its standard output and error
};
// Starts a program in the session, standard input from /dev/null.
Child start_in_session(const XSession& session, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {});
// Waits up to timeout_seconds for the child to end: its exit status (128 + signal), or -1 on time-out.
int wait_for_exit(Child& child, double timeout_seconds);
void kill_child(Child& child);   // SIGKILL and reap, if still running
std::string drain(int& fd);      // what is left in a pipe, closing it

// A command run to its end within the session (xdotool, xwininfo...): its standard output, status in *status.
std::string run_in_session(const XSession& session, const std::vector<std::string>& arguments,
                           int* status = nullptr, double timeout_seconds = 20);
// The first visible window of that process, waiting up to timeout_seconds; empty when none appeared.
std::string find_window(const XSession& session, pid_t pid, double timeout_seconds = 10);
bool window_exists(const XSession& session, const std::string& window);
// Keys typed (xdotool key names) to a window: it is waited for until it is mapped, given the focus and
// the focus seen to be there, then the keys go. False when the window never became viewable or focused.
bool type_keys(const XSession& session, const std::string& window, const std::vector<std::string>& keys);
// Keys typed to whatever has the focus (a screen saver's daemon that grabs the keyboard).
void type_keys_to_focus(const XSession& session, const std::vector<std::string>& keys);

// Grabs a window (or "root") into a picture.
bool grab_window(const XSession& session, const std::string& window, RgbPicture& picture);

// WM_DELETE_WINDOW sent to the window, as a window manager sends it when someone closes the window.
bool send_close_request(const XSession& session, const std::string& window);

// A window's place on the screen and whether it is mapped, from xwininfo.
struct WindowGeometry {
    int x = -1, y = -1, width = 0, height = 0;
    bool viewable = false;
};
WindowGeometry window_geometry(const XSession& session, const std::string& window);
