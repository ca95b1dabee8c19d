// web_keys.cpp -- which key a KeyboardEvent names: named keys by what they do on this layout, letters
// and digits by their place.
#include "web_keys.h"

#include <cstring>

namespace {

struct NamedKey {
    const char* name;   // KeyboardEvent.key
    Key key;
};

// Named keys by what they do on this layout and Num Lock state: the keypad's "Home" is the cursor key.
constexpr NamedKey named_keys[] = {
    {"Escape", Key::escape}, {"Backspace", Key::backspace}, {"Tab", Key::tab}, {" ", Key::space},
    {"F1", Key::f1}, {"F2", Key::f2}, {"F3", Key::f3}, {"F4", Key::f4}, {"F5", Key::f5}, {"F6", Key::f6},
    {"F7", Key::f7}, {"F8", Key::f8}, {"F9", Key::f9}, {"F10", Key::f10}, {"F11", Key::f11}, {"F12", Key::f12},
    {"Home", Key::home}, {"ArrowUp", Key::up}, {"PageUp", Key::page_up}, {"ArrowLeft", Key::left},
    {"ArrowRight", Key::right}, {"End", Key::end}, {"ArrowDown", Key::down}, {"PageDown", Key::page_down},
    {"Insert", Key::insert}, {"Delete", Key::delete_key}, {"Pause", Key::pause_break}, {"Cancel", Key::pause_break},
    {"Shift", Key::modifier}, {"Control", Key::modifier}, {"Alt", Key::modifier}, {"AltGraph", Key::modifier},
    {"Meta", Key::modifier}, {"OS", Key::modifier}, {"CapsLock", Key::modifier}, {"NumLock", Key::modifier},
    {"ScrollLock", Key::modifier},
};

}  // namespace

// The key identity of a press: named keys by KeyboardEvent.key, letters and digits by their place
// (KeyboardEvent.code), so Control-C and Alt-X are where QWERTY has them whatever the layout types.
Key key_from_event(const char* key, const char* code) {
    if (std::strcmp(key, "Enter") == 0)
        return std::strcmp(code, "NumpadEnter") == 0 ? Key::keypad_enter : Key::enter;
    for (const NamedKey& named : named_keys)
        if (std::strcmp(key, named.name) == 0) return named.key;
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == '\0')
        return static_cast<Key>(static_cast<int>(Key::letter_a) + (code[3] - 'A'));
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0')
        return static_cast<Key>(static_cast<int>(Key::digit_0) + (code[5] - '0'));
    return Key::other;
}
