// test_sdl_keys.cpp -- the desktop's key translation: which key identity each SDL key event names, the
// keypad by Num Lock and Shift, letters and digits by their place on layouts that type something else.
#include <gtest/gtest.h>

#include "sdl_keys.h"

namespace {

// One row of the table below: the three parts of a key event that the translation is given, and
// the key it should name. The rows fill the fields by position, so a field put in before the last
// one would shift the values of every row.
struct SdlCase {
    const char* name;
    // What the layout types on the key. SDL uses the Unicode value for a character key, so a row
    // can give 0x0444, which has no SDLK name.
    SDL_Keycode sym;
    // The key's place on the board, named after the US layout whatever the layout types there.
    // AZERTY's a therefore pairs SDLK_a with SDL_SCANCODE_Q.
    SDL_Scancode scancode;
    // A set of KMOD_ bits joined with |. With 0, Num Lock is off and no Shift is held.
    Uint16 mod;
    Key expected;
};

// Counts up from letter_a, so the letters in Key must stay consecutive and in alphabetical order:
// 'z' gives letter_a + 25. Nothing checks the range; c must be a lower-case letter.
Key letter(char c) { return static_cast<Key>(static_cast<int>(Key::letter_a) + (c - 'a')); }
// Takes the number 0 to 9, not the character: digit(5) is digit_0 + 5, and the digits in Key must
// be consecutive from 0.
Key digit(int d) { return static_cast<Key>(static_cast<int>(Key::digit_0) + d); }

// Fills each keysym by hand and passes it straight to key_from_sdl, so no window or event queue is
// needed.
TEST(SdlKeys, EventsNameTheirKeys) {
    // Keypad 7 has a row for each pairing of Num Lock and Shift: it is Home when both are off or
    // both on, and Key::other when just one is on. For letters the typed character wins over the
    // place: SDLK_a on the Q key is a, while 0x0444 is no Latin letter and falls back to its
    // place, A. 0x00E9 on the slash key has neither to go by and gives Key::other.
    const SdlCase cases[] = {
        {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, Key::escape},
        {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, 0, Key::enter},
        {"the other Return", SDLK_RETURN2, SDL_SCANCODE_RETURN2, 0, Key::enter},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, Key::keypad_enter},
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, Key::backspace},
        {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0, Key::tab},
        {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0, Key::space},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, 0, Key::f1},
        {"F10", SDLK_F10, SDL_SCANCODE_F10, 0, Key::f10},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, 0, Key::f12},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, 0, Key::home},
        {"Up", SDLK_UP, SDL_SCANCODE_UP, 0, Key::up},
        {"Page Up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, Key::page_up},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0, Key::left},
        {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, Key::right},
        {"End", SDLK_END, SDL_SCANCODE_END, 0, Key::end},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0, Key::down},
        {"Page Down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, Key::page_down},
        {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, 0, Key::insert},
        {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, 0, Key::delete_key},
        {"Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, 0, Key::pause_break},
        {"Control+Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_LCTRL, Key::pause_break},
        // The keypad: the cursor block unless Num Lock is on, Shift turning it the other way.
        {"keypad 7, Num Lock off", SDLK_KP_7, SDL_SCANCODE_KP_7, 0, Key::home},
        {"keypad 7, Num Lock on", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NUM, Key::other},
        {"Shift+keypad 7, Num Lock on", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NUM | KMOD_LSHIFT, Key::home},
        {"Shift+keypad 7, Num Lock off", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_RSHIFT, Key::other},
        {"keypad 8", SDLK_KP_8, SDL_SCANCODE_KP_8, 0, Key::up},
        {"keypad 9", SDLK_KP_9, SDL_SCANCODE_KP_9, 0, Key::page_up},
        {"keypad 4", SDLK_KP_4, SDL_SCANCODE_KP_4, 0, Key::left},
        {"keypad 6", SDLK_KP_6, SDL_SCANCODE_KP_6, 0, Key::right},
        {"keypad 1", SDLK_KP_1, SDL_SCANCODE_KP_1, 0, Key::end},
        {"keypad 2", SDLK_KP_2, SDL_SCANCODE_KP_2, 0, Key::down},
        {"keypad 3", SDLK_KP_3, SDL_SCANCODE_KP_3, 0, Key::page_down},
        {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, 0, Key::insert},
        {"keypad point", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, Key::delete_key},
        {"keypad point, Num Lock on", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, Key::other},
        {"keypad 5 (no cursor key)", SDLK_KP_5, SDL_SCANCODE_KP_5, 0, Key::other},
        // Keys that give nothing alone.
        {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, Key::modifier},
        {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0, Key::modifier},
        {"left Control", SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, Key::modifier},
        {"right Control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, 0, Key::modifier},
        {"left Alt", SDLK_LALT, SDL_SCANCODE_LALT, 0, Key::modifier},
        {"AltGr", SDLK_RALT, SDL_SCANCODE_RALT, 0, Key::modifier},
        {"AltGr as Mode", SDLK_MODE, SDL_SCANCODE_MODE, 0, Key::modifier},
        {"left Windows key", SDLK_LGUI, SDL_SCANCODE_LGUI, 0, Key::modifier},
        {"right Windows key", SDLK_RGUI, SDL_SCANCODE_RGUI, 0, Key::modifier},
        {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 0, Key::modifier},
        {"Num Lock", SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, 0, Key::modifier},
        {"Scroll Lock", SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, 0, Key::modifier},
        // Letters by what the layout types there; a layout of another script by the key's place.
        {"a", SDLK_a, SDL_SCANCODE_A, 0, letter('a')},
        {"z", SDLK_z, SDL_SCANCODE_Z, 0, letter('z')},
        {"AZERTY's a, where QWERTY has q", SDLK_a, SDL_SCANCODE_Q, 0, letter('a')},
        {"Cyrillic ef, where QWERTY has a", 0x0444, SDL_SCANCODE_A, 0, letter('a')},
        {"Cyrillic ya, where QWERTY has z", 0x044F, SDL_SCANCODE_Z, 0, letter('z')},
        {"a character off the letter keys", 0x00E9, SDL_SCANCODE_SLASH, 0, Key::other},
        // Digits of the top row by what it types, or else by place.
        {"0", SDLK_0, SDL_SCANCODE_0, 0, digit(0)},
        {"5", SDLK_5, SDL_SCANCODE_5, 0, digit(5)},
        {"9", SDLK_9, SDL_SCANCODE_9, 0, digit(9)},
        {"AZERTY's ampersand, on 1", SDLK_AMPERSAND, SDL_SCANCODE_1, 0, digit(1)},
        {"AZERTY's quote, on 4", SDLK_QUOTE, SDL_SCANCODE_4, 0, digit(4)},
        {"AZERTY's a grave, on 0", 0x00E0, SDL_SCANCODE_0, 0, digit(0)},
        // Keys the PC had no code for.
        {"minus", SDLK_MINUS, SDL_SCANCODE_MINUS, 0, Key::other},
        {"F13", SDLK_F13, SDL_SCANCODE_F13, 0, Key::other},
        {"Print Screen", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, 0, Key::other},
    };
    for (const SdlCase& c : cases) {
        // Starts from zero for each row, so the member not set below has a fixed value and nothing
        // carries over from the row before.
        SDL_Keysym sym = {};
        sym.sym = c.sym;
        sym.scancode = c.scancode;
        sym.mod = c.mod;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The casts make a
        // failure print plain numbers, and the row's name tells which key it was.
        EXPECT_EQ(int(key_from_sdl(sym)), int(c.expected)) << c.name;
    }
}

}  // namespace
