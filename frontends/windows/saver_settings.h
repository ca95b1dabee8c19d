// saver_settings.h -- the screen saver's settings (its speed and its scaling, as the options --speed and
// --scale spell them), kept per program under the current user's registry key
// HKEY_CURRENT_USER\Software\Velorium\<program>, and the small dialog that changes them (/c).
#pragma once
#include <string>

#include <windows.h>

struct SaverSettings {
    std::string speed;   // as --speed takes it; empty for the period pace
    std::string scale;   // as --scale takes it; empty for "whole"
};

// The saved settings; a value that is not one the option takes is dropped with a line on standard
// error (it was not saved by the dialog), so the screen saver still runs.
SaverSettings read_saver_settings(const char* program);
// Empty on success, otherwise the reason.
std::string write_saver_settings(const char* program, const SaverSettings& settings);
// Shows the dialog over owner (null for none) until OK, which saves, or Cancel.
void run_settings_dialog(const char* program, HWND owner);
