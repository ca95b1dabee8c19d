// saver_settings.cpp -- the screen saver's settings in the registry and the dialog that edits them. The
// values are checked by the command line's own rules, so the dialog and --speed / --scale agree.
#include "saver_settings.h"

#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "present.h"

#include "resource_ids.h"
#include "wide_text.h"

namespace {

const wchar_t speed_value[] = L"Speed";
const wchar_t scale_value[] = L"Scale";

// The reader and the writer both build their key here, so they cannot drift apart. For a program
// called demo it gives Software\Velorium\demo, below HKEY_CURRENT_USER.
std::wstring key_path(const char* program) { return L"Software\\Velorium\\" + wide(program); }

// A value that is missing, is not a plain string or does not fit in the buffer comes back as an
// empty string, which callers take as "not saved". The size goes in as bytes, 128 here, which
// leaves room for 63 UTF-16 units and the terminator.
std::string read_value(const char* program, const wchar_t* name) {
    wchar_t text[64];
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, key_path(program).c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) !=
        ERROR_SUCCESS)
        return "";
    return utf8(text);
}

// The option's own check: empty when the value is one it takes, otherwise its message.
std::string option_problem(const char* program, const char* option, const std::string& value) {
    // The value goes through the real parser as if typed after its option; the parsed options are
    // thrown away and only the outcome counts.
    const ProgramInfo info = {program, "--frames", "frame", ""};
    ProgramOptions options;
    std::string message;
    if (parse_command_line({option, value}, info, options, message) == ParseOutcome::run) return "";
    return message;
}

// Set by run_settings_dialog before the dialog opens, for settings_procedure to read. Only the
// pointer is kept, so the string must outlive the dialog.
const char* dialog_program = "";

const char* const scale_choices[] = {"whole", "fit", "1", "2", "3", "4", "5", "6", "8", "10", "12", "16"};

// The control's text without the spaces around it: "  2 " has its first and last non-space at
// index 2 and gives "2". Nothing but spaces gives an empty string.
std::string control_text(HWND dialog, int control) {
    wchar_t text[64] = {};
    GetDlgItemTextW(dialog, control, text, 64);
    std::string value = utf8(text);
    size_t first = value.find_first_not_of(' ');
    size_t last = value.find_last_not_of(' ');
    return first == std::string::npos ? "" : value.substr(first, last - first + 1);
}

INT_PTR CALLBACK settings_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        SaverSettings saved = read_saver_settings(dialog_program);
        HWND speed = GetDlgItem(dialog, VELORIUM_SPEED_EDIT);
        SetWindowTextW(speed, wide(saved.speed.empty() ? "1" : saved.speed).c_str());
        HWND scale = GetDlgItem(dialog, VELORIUM_SCALE_COMBO);
        // Index 0, "whole", stays selected when no scale is saved or the saved one is not in the
        // list. The index counts in scale_choices, so the box must keep its entries in the order
        // they are added.
        int selected = 0;
        for (int i = 0; i < int(sizeof scale_choices / sizeof scale_choices[0]); ++i) {
            SendMessageW(scale, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(scale_choices[i]).c_str()));
            if (saved.scale == scale_choices[i]) selected = i;
        }
        SendMessageW(scale, CB_SETCURSEL, WPARAM(selected), 0);
        SetFocus(speed);
        SendMessageW(speed, EM_SETSEL, 0, -1);   // typing replaces the speed
        return FALSE;                            // the focus is set
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            SaverSettings chosen = {control_text(dialog, VELORIUM_SPEED_EDIT), control_text(dialog, VELORIUM_SCALE_COMBO)};
            // Nothing is written unless the speed passes. A refused value and a failed save both
            // end in the message box, and the dialog stays open for another try.
            std::string problem = option_problem(dialog_program, "--speed", chosen.speed);
            if (problem.empty()) problem = write_saver_settings(dialog_program, chosen);
            if (!problem.empty()) {
                MessageBoxW(dialog, wide(problem).c_str(), nullptr, MB_OK | MB_ICONWARNING);
                return TRUE;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        // Escape and the title bar's close button arrive as IDCANCEL too.
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

SaverSettings read_saver_settings(const char* program) {
    SaverSettings settings = {read_value(program, speed_value), read_value(program, scale_value)};
    struct Check {
        // A reference, so that clearing it below empties the field in settings itself.
        std::string& value;
        const char* option;
        const char* what;
    };
    for (const Check& check : {Check{settings.speed, "--speed", "speed"}, Check{settings.scale, "--scale", "scaling"}}) {
        if (check.value.empty()) continue;
        std::string problem = option_problem(program, check.option, check.value);
        if (problem.empty()) continue;
        std::fprintf(stderr, "%s: the saved %s %s is not one %s takes; the default instead\n", program, check.what,
                     quoted_text(check.value, 40).c_str(), check.option);
        // Only the refused value is dropped; the other one is kept.
        check.value.clear();
    }
    return settings;
}

std::string write_saver_settings(const char* program, const SaverSettings& settings) {
    HKEY key;
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, key_path(program).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return "the settings could not be saved (error " + std::to_string(result) + ")";
    // Speed goes first and the first failure stops the loop, so a failed save of the scale leaves
    // the new speed in place.
    for (auto value : {std::make_pair(speed_value, &settings.speed), std::make_pair(scale_value, &settings.scale)}) {
        std::wstring text = wide(*value.second);
        // The registry wants the size in bytes with the terminator counted: "1.5" is (3 + 1) * 2 =
        // 8.
        result = RegSetValueExW(key, value.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                DWORD((text.size() + 1) * sizeof(wchar_t)));
        if (result != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    if (result == ERROR_SUCCESS) return "";
    return "the settings could not be saved (error " + std::to_string(result) + ")";
}

// The call is modal: it returns once settings_procedure has called EndDialog.
void run_settings_dialog(const char* program, HWND owner) {
    dialog_program = program;
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(VELORIUM_SETTINGS_DIALOG), owner,
                    settings_procedure, 0);
}
