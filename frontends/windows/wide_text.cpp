// wide_text.cpp -- UTF-8 to UTF-16 and back through Windows's own conversions (a byte sequence that is
// no UTF-8 becomes U+FFFD, as Windows converts it).
#include "wide_text.h"

#include <windows.h>

std::wstring wide(const std::string& utf8_text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), int(utf8_text.size()), nullptr, 0);
    std::wstring result(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), int(utf8_text.size()), &result[0], length);
    return result;
}

std::string utf8(const std::wstring& wide_text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide_text.data(), int(wide_text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide_text.data(), int(wide_text.size()), &result[0], length, nullptr, nullptr);
    return result;
}
