// keyboard.cpp -- the PC's key buffer, the table that turns key presses into the key texts the BIOS
// would have put in it, the Pause key's hold, and typed text decoded from UTF-8.
#include "keyboard.h"

#include <cstring>

#include "cp437.h"

namespace {

// A ring the size of the PC's: no allocation, the oldest key at head.
KeyText buffer[key_buffer_capacity];
// Index of the oldest key, kept from 0 to 14 by the modulo in pop_key; count goes from 0 to 15,
// and the next free place is head + count, wrapped.
int head = 0;
int count = 0;
bool paused = false;

constexpr KeyText none{};
constexpr KeyText code(uint8_t value) { return KeyText{1, {value, 0}}; }
// The leading 0 and the length of 2 set an extended key apart: Alt+Escape is scan(1), codes 0 and
// 1, so is_escape does not take it for Escape.
constexpr KeyText scan(uint8_t value) { return KeyText{2, {0, value}}; }
// The BIOS stores Control+Break as a zero word: two zero codes.
constexpr KeyText zero_word{2, {0, 0}};

// What a key gives alone and with each modifier. Alt wins over Control, Control over Shift, as in the
// BIOS. Printable keys give nothing plain or shifted: their character arrives as typed text, which
// knows the layout, Shift and Caps Lock. The navigation keys' Alt codes and the rarer Control codes
// (Control+Up, Control+Tab...) are the enhanced keyboard's.
struct PressRow {
    Key key;
    // The rows below fill these by position, so a new order here needs the same order in the
    // table.
    KeyText plain, shift, control, alt;
};

// Searched from the top by key, so a second row for a key would never be reached. Different
// presses may share a text: Control+M gives 13 like Enter, Control+H 8 like Backspace, and whoever
// pops the key cannot tell them apart.
constexpr PressRow press_rows[] = {
    // key                 plain      shift      control    alt
    {Key::escape,          code(27),  code(27),  code(27),  scan(1)},
    {Key::enter,           code(13),  code(13),  code(10),  scan(28)},
    {Key::keypad_enter,    code(13),  code(13),  code(10),  scan(166)},
    {Key::backspace,       code(8),   code(8),   code(127), scan(14)},
    {Key::tab,             code(9),   scan(15),  scan(148), scan(165)},
    {Key::space,           none,      none,      code(32),  code(32)},

    {Key::f1,              scan(59),  scan(84),  scan(94),  scan(104)},
    {Key::f2,              scan(60),  scan(85),  scan(95),  scan(105)},
    {Key::f3,              scan(61),  scan(86),  scan(96),  scan(106)},
    {Key::f4,              scan(62),  scan(87),  scan(97),  scan(107)},
    {Key::f5,              scan(63),  scan(88),  scan(98),  scan(108)},
    {Key::f6,              scan(64),  scan(89),  scan(99),  scan(109)},
    {Key::f7,              scan(65),  scan(90),  scan(100), scan(110)},
    {Key::f8,              scan(66),  scan(91),  scan(101), scan(111)},
    {Key::f9,              scan(67),  scan(92),  scan(102), scan(112)},
    {Key::f10,             scan(68),  scan(93),  scan(103), scan(113)},
    {Key::f11,             scan(133), scan(135), scan(137), scan(139)},
    {Key::f12,             scan(134), scan(136), scan(138), scan(140)},

    {Key::home,            scan(71),  scan(71),  scan(119), scan(151)},
    {Key::up,              scan(72),  scan(72),  scan(141), scan(152)},
    {Key::page_up,         scan(73),  scan(73),  scan(132), scan(153)},
    {Key::left,            scan(75),  scan(75),  scan(115), scan(155)},
    {Key::right,           scan(77),  scan(77),  scan(116), scan(157)},
    {Key::end,             scan(79),  scan(79),  scan(117), scan(159)},
    {Key::down,            scan(80),  scan(80),  scan(145), scan(160)},
    {Key::page_down,       scan(81),  scan(81),  scan(118), scan(161)},
    {Key::insert,          scan(82),  scan(82),  scan(146), scan(162)},
    {Key::delete_key,      scan(83),  scan(83),  scan(147), scan(163)},

    {Key::pause_break,     none,      none,      zero_word, none},

    // Control gives the letter's place in the alphabet; Alt the key's scan code, row by row.
    {Key::letter_a,        none,      none,      code(1),   scan(30)},
    {Key::letter_b,        none,      none,      code(2),   scan(48)},
    {Key::letter_c,        none,      none,      code(3),   scan(46)},
    {Key::letter_d,        none,      none,      code(4),   scan(32)},
    {Key::letter_e,        none,      none,      code(5),   scan(18)},
    {Key::letter_f,        none,      none,      code(6),   scan(33)},
    {Key::letter_g,        none,      none,      code(7),   scan(34)},
    {Key::letter_h,        none,      none,      code(8),   scan(35)},
    {Key::letter_i,        none,      none,      code(9),   scan(23)},
    {Key::letter_j,        none,      none,      code(10),  scan(36)},
    {Key::letter_k,        none,      none,      code(11),  scan(37)},
    {Key::letter_l,        none,      none,      code(12),  scan(38)},
    {Key::letter_m,        none,      none,      code(13),  scan(50)},
    {Key::letter_n,        none,      none,      code(14),  scan(49)},
    {Key::letter_o,        none,      none,      code(15),  scan(24)},
    {Key::letter_p,        none,      none,      code(16),  scan(25)},
    {Key::letter_q,        none,      none,      code(17),  scan(16)},
    {Key::letter_r,        none,      none,      code(18),  scan(19)},
    {Key::letter_s,        none,      none,      code(19),  scan(31)},
    {Key::letter_t,        none,      none,      code(20),  scan(20)},
    {Key::letter_u,        none,      none,      code(21),  scan(22)},
    {Key::letter_v,        none,      none,      code(22),  scan(47)},
    {Key::letter_w,        none,      none,      code(23),  scan(17)},
    {Key::letter_x,        none,      none,      code(24),  scan(45)},
    {Key::letter_y,        none,      none,      code(25),  scan(21)},
    {Key::letter_z,        none,      none,      code(26),  scan(44)},

    {Key::digit_1,         none,      none,      none,      scan(120)},
    {Key::digit_2,         none,      none,      none,      scan(121)},
    {Key::digit_3,         none,      none,      none,      scan(122)},
    {Key::digit_4,         none,      none,      none,      scan(123)},
    {Key::digit_5,         none,      none,      none,      scan(124)},
    {Key::digit_6,         none,      none,      none,      scan(125)},
    {Key::digit_7,         none,      none,      none,      scan(126)},
    {Key::digit_8,         none,      none,      none,      scan(127)},
    {Key::digit_9,         none,      none,      none,      scan(128)},
    {Key::digit_0,         none,      none,      none,      scan(129)},
};

}  // namespace

// Stores the key as given, even an empty text, which pop_key would hand back looking just like an
// empty buffer; type_text therefore tests with key_text_empty first.
bool push_key(KeyText key) {
    if (count == key_buffer_capacity) return false;   // the PC beeped and forgot the key
    // The wrap makes the array a ring: with head at 13 and 4 keys waiting, the next goes to place
    // 17 % 15 = 2.
    buffer[(head + count) % key_buffer_capacity] = key;
    ++count;
    return true;
}

KeyText pop_key() {
    if (count == 0) return none;
    KeyText key = buffer[head];
    head = (head + 1) % key_buffer_capacity;
    --count;
    return key;
}

int pending_keys() { return count; }

void clear_key_buffer() {
    head = 0;
    count = 0;
    paused = false;
}

// Picks one column of the key's row, and a column that says none is final: Control+Alt+Pause takes
// the Alt column and gives nothing, not the zero word.
KeyText key_text_for_press(Key key, unsigned modifiers) {
    for (const PressRow& row : press_rows) {
        if (row.key != key) continue;
        if (modifiers & modifier_alt) return row.alt;
        if (modifiers & modifier_control) return row.control;
        if (modifiers & modifier_shift) return row.shift;
        return row.plain;
    }
    return none;   // modifiers alone and keys the PC had no code for
}

KeyText key_text_for_character(uint32_t code_point) {
    int pc_code = cp437_from_unicode(code_point);
    if (pc_code < 0) return none;
    return code(static_cast<uint8_t>(pc_code));
}

// Looks at the hold first, then at the table. It leaves the key buffer alone: the text goes back
// through the parameter, and putting it into the buffer is up to the caller.
PressOutcome press_key(Key key, unsigned modifiers, bool repeat, KeyText& text) {
    // Cleared up front, so that however the press ends, no text of an earlier call stays in the
    // caller's variable.
    text = none;
    if (paused) {
        // The repeats of the very Pause press that began the hold come here too; without this
        // test, keeping Pause down would end its own hold.
        if (key == Key::modifier || repeat) return PressOutcome::ignored;
        // Any other fresh press ends the hold, a second Pause or Control+Break included, and its
        // text is not looked up.
        paused = false;
        return PressOutcome::resumed;
    }
    if (key == Key::pause_break && !(modifiers & modifier_control)) {
        paused = true;
        return PressOutcome::paused;
    }
    text = key_text_for_press(key, modifiers);
    return PressOutcome::key;
}

bool key_paused() { return paused; }

// The first byte fixes the length and gives the top bits, each further byte adds six. code_point
// is written before the further bytes are checked, so it counts only when the result is not 0.
int decode_utf8(const char* text, size_t size, uint32_t& code_point) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    if (size == 0) return 0;
    unsigned char lead = bytes[0];
    int length;
    // Leads 0xC0 and 0xC1 fall through to the refusal, as they could only spell code points below
    // 0x80 in two bytes; so do those from 0xF5 on, which would lie past the end of Unicode at
    // 0x10FFFF.
    if (lead < 0x80) length = 1, code_point = lead;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, code_point = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code_point = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code_point = lead & 0x07u;
    else return 0;
    // Has to come before the loop, which reads length bytes without looking at size again.
    if (size_t(length) > size) return 0;
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        // For bytes 0xC3 0xA9: 0xC3 & 0x1F is 3, shifted by six 0xC0, and the 0x29 of the second
        // byte makes it 0xE9.
        code_point = code_point << 6 | (bytes[i] & 0x3Fu);
    }
    return length;
}

void type_text(const char* text) {
    size_t size = std::strlen(text);
    for (size_t i = 0; i < size;) {
        uint32_t code_point;
        int length = decode_utf8(text + i, size - i, code_point);
        if (length == 0) {
            ++i;   // no character: skipped byte by byte
            continue;
        }
        i += size_t(length);
        KeyText key = key_text_for_character(code_point);
        // A full buffer drops the key and the loop goes on, so of a long text only the first
        // characters that fit are kept.
        if (!key_text_empty(key)) push_key(key);
    }
}

KeyText key_text_for_one_character(const char* text) {
    size_t size = std::strlen(text);
    uint32_t code_point;
    int length = decode_utf8(text, size, code_point);
    // The sequence must fill the whole text: "Dead" decodes to D with length 1 against a size of 4
    // and gives nothing. An empty text fails with length 0.
    if (length == 0 || size_t(length) != size) return none;
    return key_text_for_character(code_point);
}
