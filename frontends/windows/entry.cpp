// entry.cpp -- a Windows program's entry point: its arguments as UTF-8 (main's own would be in the ANSI
// code page), its output in binary (the same bytes as elsewhere), and a screen saver's arguments turned into the options they stand for, before the
// program's own main (renamed program_main for Windows by the build):
//   /s            the screen saver: --root, its window over the whole desktop, the saved speed and scaling
//   /p HWND       the preview inside the Control Panel's little window: --window-id HWND, the same settings
//   /c, /c:HWND   the settings dialog (over the window HWND); so is a .scr started with no argument
//   /a            the password change of old Windows: refused, Windows asks for its own password
// Letters in either case, the value after a colon or as the next argument (/p:1234, /P 1234). Options
// after /s or /p HWND are the program's own (/s --seed 3).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options.h"

#include "saver_settings.h"
#include "wide_text.h"

int program_main(int argc, char** argv);

namespace {

// Windows starts a screen saver by its .scr file; the same program as an .exe is a plain program.
bool started_as_screen_saver() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return length > 4 && length < MAX_PATH && _wcsicmp(path + length - 4, L".scr") == 0;
}

// "/s", "-S", "/p:1234", "/p1234": the letter, and the value when it is given with the letter.
bool saver_argument(const std::string& text, char& letter, std::string& value) {
    if (text.size() < 2 || (text[0] != '/' && text[0] != '-')) return false;
    letter = char(std::tolower(static_cast<unsigned char>(text[1])));
    if (letter != 's' && letter != 'p' && letter != 'c' && letter != 'a') return false;
    value = text.substr(text.size() > 2 && text[2] == ':' ? 3 : 2);
    // "-settings" or "/scale" is no saver argument: only digits may follow the letter.
    for (char c : value)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void add_saved_settings(std::vector<std::string>& arguments) {
    SaverSettings saved = read_saver_settings(VELORIUM_PROGRAM);
    if (!saved.speed.empty()) arguments.insert(arguments.end(), {"--speed", saved.speed});
    if (!saved.scale.empty()) arguments.insert(arguments.end(), {"--scale", saved.scale});
}

}  // namespace

int wmain(int argc, wchar_t** wide_arguments) {
    // The run lines and messages are the same bytes as elsewhere: no carriage return before each newline.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(utf8(wide_arguments[i]));
    if (arguments.empty()) arguments.push_back(VELORIUM_PROGRAM);

    std::vector<std::string> program_arguments = {arguments[0]};
    char letter = 0;
    std::string value;
    if (arguments.size() == 1 && started_as_screen_saver()) {
        run_settings_dialog(VELORIUM_PROGRAM, nullptr);
        return 0;
    }
    if (arguments.size() > 1 && saver_argument(arguments[1], letter, value)) {
        size_t rest = 2;
        if (letter == 'a') {
            std::fprintf(stderr, "%s: /a (a password for the screen saver) is not taken: Windows asks for its own\n",
                         VELORIUM_PROGRAM);
            return 2;
        }
        if (letter == 'c') {
            unsigned long long owner = value.empty() ? 0 : std::strtoull(value.c_str(), nullptr, 10);
            HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner));
            run_settings_dialog(VELORIUM_PROGRAM, IsWindow(window) ? window : nullptr);
            return 0;
        }
        if (letter == 'p') {
            if (value.empty() && rest < arguments.size()) value = arguments[rest++];
            if (value.empty()) {
                std::fprintf(stderr, "%s: /p needs the preview's window handle\n", VELORIUM_PROGRAM);
                return 2;
            }
            program_arguments.insert(program_arguments.end(), {"--window-id", value});
        } else {
            program_arguments.push_back("--root");
        }
        add_saved_settings(program_arguments);
        program_arguments.insert(program_arguments.end(), arguments.begin() + rest, arguments.end());
    } else {
        program_arguments = arguments;
    }

    std::vector<char*> pointers;
    for (std::string& argument : program_arguments) pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    return program_main(int(program_arguments.size()), pointers.data());
}
