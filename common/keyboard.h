// keyboard.h -- PC key texts, the bounded key buffer, the mapping from key events to key texts, the Pause
// key's hold and typed text. Knows nothing of SDL or the browser: a front end translates its events into
// Key and modifier bits and hands over the text typed, as UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

struct KeyText {
    uint8_t length = 0;          // 0 no key, 1 ordinary key, 2 extended key (0, scan code)
    uint8_t codes[2] = {0, 0};
};

inline bool key_text_empty(const KeyText& key) { return key.length == 0; }
inline bool is_escape(const KeyText& key) { return key.length == 1 && key.codes[0] == 27; }
inline KeyText ordinary_key(uint8_t code) { KeyText k; k.length = 1; k.codes[0] = code; return k; }
inline KeyText extended_key(uint8_t scan_code) { KeyText k; k.length = 2; k.codes[1] = scan_code; return k; }
inline bool operator==(const KeyText& a, const KeyText& b) {
    return a.length == b.length && (a.length < 1 || a.codes[0] == b.codes[0]) &&
           (a.length < 2 || a.codes[1] == b.codes[1]);
}

// The PC's buffer held fifteen keystrokes; when it is full, further keys are dropped.
constexpr int key_buffer_capacity = 15;
bool push_key(KeyText key);   // false when the buffer was full and the key dropped
KeyText pop_key();            // the oldest key, or the empty text
int pending_keys();
void clear_key_buffer();   // and ends a pause

// Keys the window reports on a key press, independent of any window library.
enum class Key : uint8_t {
    other,          // a key that gives its character through text input, or nothing
    escape, enter, keypad_enter, backspace, tab, space,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    home, up, page_up, left, right, end, down, page_down, insert, delete_key,
    pause_break,
    letter_a, letter_b, letter_c, letter_d, letter_e, letter_f, letter_g, letter_h, letter_i,
    letter_j, letter_k, letter_l, letter_m, letter_n, letter_o, letter_p, letter_q, letter_r,
    letter_s, letter_t, letter_u, letter_v, letter_w, letter_x, letter_y, letter_z,
    digit_0, digit_1, digit_2, digit_3, digit_4, digit_5, digit_6, digit_7, digit_8, digit_9,
    modifier,       // Shift, Control, Alt, Windows and lock keys alone
};

enum KeyModifier : unsigned {
    modifier_shift = 1,
    modifier_control = 2,
    modifier_alt = 4,
};

// A key press: the key text it gives, or the empty text when the key gives nothing itself (a
// printable key without Control or Alt gives its character through key_text_for_character).
KeyText key_text_for_press(Key key, unsigned modifiers);
// Typed text, one Unicode code point: its code page 437 code, or the empty text when it has none.
KeyText key_text_for_character(uint32_t code_point);

// What a key press did, by the Pause rule: as the PC's BIOS held a program, Pause (without Control, which
// makes it Break) holds the program until the next key, which is used up; Shift, Control and Alt alone
// do not end the hold, nor a key held down repeating.
enum class PressOutcome : uint8_t {
    key,        // for the program: text is its key text, empty when the key gives none itself
    paused,     // the program is held
    resumed,    // the key that ended the hold, used up
    ignored,    // during the hold: a modifier alone or a repeat
};
PressOutcome press_key(Key key, unsigned modifiers, bool repeat, KeyText& text);
bool key_paused();   // held by Pause: the platform runs nothing until the key that ends it
// What a window's title says after the program's name while Pause holds it.
constexpr const char* paused_note = "paused (any key goes on)";

// UTF-8: the length of the sequence at the start of text (size bytes), its code point in code_point; 0
// when no whole sequence starts there (a stray continuation byte, a sequence cut short, a byte that
// starts none).
int decode_utf8(const char* text, size_t size, uint32_t& code_point);
// Typed text, each character its code page 437 code, into the key buffer; characters without one and
// bytes that are no character give nothing.
void type_text(const char* text);
// A key's text that is exactly one character: its code page 437 code, or the empty text (a name such as
// "Dead" or "Unidentified", a character without a code).
KeyText key_text_for_one_character(const char* text);
