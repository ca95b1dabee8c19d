// keyboard.h -- PC key texts, the bounded key buffer, and the mapping from key events to key texts.
// Knows nothing of SDL: the window translates its events into Key and modifier bits first.
#pragma once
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
void clear_key_buffer();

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
