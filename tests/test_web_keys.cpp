// test_web_keys.cpp -- the web page's key translation, compiled natively: which key identity each
// KeyboardEvent's key and code name, named keys by what they do, letters and digits by their place.
#include <gtest/gtest.h>

#include "web_keys.h"

namespace {

Key letter(char c) { return static_cast<Key>(static_cast<int>(Key::letter_a) + (c - 'a')); }
Key digit(int d) { return static_cast<Key>(static_cast<int>(Key::digit_0) + d); }

TEST(WebKeys, EventsNameTheirKeys) {
    const struct {
        const char* key;    // KeyboardEvent.key
        const char* code;   // KeyboardEvent.code
        Key expected;
    } cases[] = {
        {"Enter", "Enter", Key::enter},
        {"Enter", "NumpadEnter", Key::keypad_enter},
        {"Escape", "Escape", Key::escape},
        {"Backspace", "Backspace", Key::backspace},
        {"Tab", "Tab", Key::tab},
        {" ", "Space", Key::space},
        {"F1", "F1", Key::f1},
        {"F10", "F10", Key::f10},
        {"F12", "F12", Key::f12},
        {"Home", "Home", Key::home},
        {"ArrowUp", "ArrowUp", Key::up},
        {"PageUp", "PageUp", Key::page_up},
        {"ArrowLeft", "ArrowLeft", Key::left},
        {"ArrowRight", "ArrowRight", Key::right},
        {"End", "End", Key::end},
        {"ArrowDown", "ArrowDown", Key::down},
        {"PageDown", "PageDown", Key::page_down},
        {"Insert", "Insert", Key::insert},
        {"Delete", "Delete", Key::delete_key},
        {"Pause", "Pause", Key::pause_break},
        {"Cancel", "Pause", Key::pause_break},   // Control+Pause, as Chromium names it
        // The keypad by what it does under Num Lock: a cursor key by its name, a digit typed.
        {"Home", "Numpad7", Key::home},
        {"7", "Numpad7", Key::other},
        {"Delete", "NumpadDecimal", Key::delete_key},
        // Keys that give nothing alone.
        {"Shift", "ShiftLeft", Key::modifier},
        {"Control", "ControlRight", Key::modifier},
        {"Alt", "AltLeft", Key::modifier},
        {"AltGraph", "AltRight", Key::modifier},
        {"Meta", "MetaLeft", Key::modifier},
        {"OS", "OSLeft", Key::modifier},
        {"CapsLock", "CapsLock", Key::modifier},
        {"NumLock", "NumLock", Key::modifier},
        {"ScrollLock", "ScrollLock", Key::modifier},
        // Letters and digits by their place, whatever the layout types there.
        {"a", "KeyA", letter('a')},
        {"Z", "KeyZ", letter('z')},
        {"q", "KeyA", letter('a')},          // AZERTY
        {"\xD1\x84", "KeyA", letter('a')},   // Cyrillic ef
        {"1", "Digit1", digit(1)},
        {"&", "Digit1", digit(1)},           // AZERTY's top row
        {"0", "Digit0", digit(0)},
        {"9", "Digit9", digit(9)},
        // Not letters or digits, though the code begins like one.
        {"x", "KeyAB", Key::other},
        {"x", "Keya", Key::other},
        {"x", "Digit10", Key::other},
        {"x", "DigitX", Key::other},
        {"-", "Minus", Key::other},
        {"Dead", "BracketLeft", Key::other},
        {"Unidentified", "", Key::other},
        {"F13", "F13", Key::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(key_from_event(c.key, c.code)), int(c.expected)) << c.key << " / " << c.code;
}

}  // namespace
