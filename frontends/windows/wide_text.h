// wide_text.h -- text between the core's UTF-8 and Windows's UTF-16 ("wide") functions. Defined by
// wide_text.cpp; used by the entry point, the window and the settings dialog.
#pragma once
#include <string>

std::wstring wide(const std::string& utf8_text);
std::string utf8(const std::wstring& wide_text);
