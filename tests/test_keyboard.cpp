// test_keyboard.cpp -- the key buffer's bound and order, the key texts a press or typed character gives, the
// Pause key's hold, and typed text decoded from UTF-8.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "keyboard.h"

namespace {

// Checks the keyboard functions from outside, by comparing the key texts they return with fixed
// tables, and mostly in the text form that describe gives them. Key presses, typed characters and
// UTF-8 decoding are checked through return values. The tests of this fixture also push, pop or
// type into one buffer and hold or release the pause, state that outlives a single test. The
// fixture therefore clears that state before and after each of its tests, so a failed test cannot
// leave keys or a hold to the next.
class KeyBuffer : public ::testing::Test {
protected:
    void SetUp() override { clear_key_buffer(); }
    void TearDown() override { clear_key_buffer(); }
};

// Turns a key text into words, so that a failed comparison prints something readable. The length
// decides first: the two zero codes of Control+Break give "extended 0,0", while a text of length
// zero gives "none" whatever its codes hold.
std::string describe(const KeyText& key) {
    if (key.length == 0) return "none";
    if (key.length == 1) return "code " + std::to_string(key.codes[0]);
    return "extended " + std::to_string(key.codes[0]) + "," + std::to_string(key.codes[1]);
}

// The count is read again after the pop, because a pop from an empty buffer must give the empty
// text without taking the count below zero.
TEST_F(KeyBuffer, EmptyBufferGivesNoKey) {
    EXPECT_EQ(pending_keys(), 0);
    EXPECT_TRUE(key_text_empty(pop_key()));
    EXPECT_EQ(pending_keys(), 0);
}

// The refused key is '!', which is not among the letters pushed before it. Had it overwritten a
// waiting key, the loop would meet it; had it been queued after all, the pop after the loop would.
TEST_F(KeyBuffer, FullBufferDropsTheSixteenthAndKeepsOrder) {
    for (int i = 0; i < key_buffer_capacity; ++i) EXPECT_TRUE(push_key(ordinary_key(uint8_t('a' + i))));
    EXPECT_FALSE(push_key(ordinary_key('!')));
    EXPECT_EQ(pending_keys(), key_buffer_capacity);
    for (int i = 0; i < key_buffer_capacity; ++i) {
        KeyText key = pop_key();
        EXPECT_EQ(describe(key), describe(ordinary_key(uint8_t('a' + i)))) << "key " << i;
    }
    EXPECT_TRUE(key_text_empty(pop_key()));
    // Room again once read.
    EXPECT_TRUE(push_key(extended_key(59)));
    EXPECT_EQ(describe(pop_key()), describe(extended_key(59)));
}

// Pushes and pops in uneven bursts so the ring wraps many times, against a plain bounded queue.
TEST_F(KeyBuffer, InterleavedUseWrapsAroundLikeABoundedQueue) {
    // The model is the reference. Eight rounds try 57 pushes and 49 pops, so the buffer must
    // refuse some. With fifteen places, round 3 starts with 6 keys, takes 9 of its 15 pushes and
    // refuses 6, and round 7 ends with the buffer empty; both edges are met in each of the five
    // cycles.
    std::deque<KeyText> model;
    unsigned next = 1;
    const int pushes[] = {4, 9, 2, 15, 7, 1, 13, 6};
    const int pops[] = {3, 5, 1, 11, 8, 0, 12, 9};
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < pushes[round % 8]; ++i) {
            // Each third number makes an extended key, so both kinds pass through the same places.
            // The number moves on even when a push is refused, so a refused key that was stored
            // anyway would show up out of sequence. Past 255 the value wraps to 0, far too late to
            // be confused with a key still waiting.
            KeyText key = (next % 3) ? ordinary_key(uint8_t(next)) : extended_key(uint8_t(next));
            ++next;
            // Decided from the model before the push, so the expected answer does not depend on
            // the buffer under test.
            bool room = model.size() < size_t(key_buffer_capacity);
            ASSERT_EQ(push_key(key), room) << "round " << round;
            if (room) model.push_back(key);
        }
        for (int i = 0; i < pops[round % 8]; ++i) {
            // A pop from an empty queue has to match the empty text. The front is copied before
            // pop_front destroys it.
            KeyText expected = model.empty() ? KeyText{} : model.front();
            if (!model.empty()) model.pop_front();
            ASSERT_EQ(describe(pop_key()), describe(expected)) << "round " << round;
        }
        // Catches a count that has drifted from the contents, which comparing the popped keys
        // alone could miss.
        ASSERT_EQ(pending_keys(), int(model.size()));
    }
}

struct PressCase {
    const char* name;
    Key key;
    unsigned modifiers;
    KeyText expected;
};

// Modifier bits, joined with | in the tables where several keys are held.
constexpr unsigned shift = modifier_shift, control = modifier_control, alt = modifier_alt;
const KeyText none{};
KeyText code(uint8_t value) { return ordinary_key(value); }
KeyText scan(uint8_t value) { return extended_key(value); }

// A plain or shifted letter, digit or space gives none here, as its code comes from the typed
// character instead (see key_text_for_character). Alt outranks Control: Alt+Control+C expects scan
// code 46, not the 3 of Control+C.
TEST(KeyPress, GivesThePcKeyTexts) {
    const PressCase cases[] = {
        {"Enter", Key::enter, 0, code(13)},
        {"Shift+Enter", Key::enter, shift, code(13)},
        {"Control+Enter", Key::enter, control, code(10)},
        {"keypad Enter", Key::keypad_enter, 0, code(13)},
        {"Control+keypad Enter", Key::keypad_enter, control, code(10)},
        {"Backspace", Key::backspace, 0, code(8)},
        {"Control+Backspace", Key::backspace, control, code(127)},
        {"Tab", Key::tab, 0, code(9)},
        {"Shift+Tab", Key::tab, shift, scan(15)},
        {"Escape", Key::escape, 0, code(27)},
        {"Shift+Escape", Key::escape, shift, code(27)},
        {"Control+Space", Key::space, control, code(32)},
        {"Control+C", Key::letter_c, control, code(3)},
        {"Control+Shift+C", Key::letter_c, control | shift, code(3)},
        {"Alt+Control+C", Key::letter_c, alt | control, scan(46)},
        {"F11", Key::f11, 0, scan(133)},
        {"F12", Key::f12, 0, scan(134)},
        {"Shift+F11", Key::f11, shift, scan(135)},
        {"Shift+F12", Key::f12, shift, scan(136)},
        {"Control+F11", Key::f11, control, scan(137)},
        {"Control+F12", Key::f12, control, scan(138)},
        {"Alt+F11", Key::f11, alt, scan(139)},
        {"Alt+F12", Key::f12, alt, scan(140)},
        {"Control+Shift+F1", Key::f1, control | shift, scan(94)},
        {"Home", Key::home, 0, scan(71)},
        {"Up", Key::up, 0, scan(72)},
        {"Page Up", Key::page_up, 0, scan(73)},
        {"Left", Key::left, 0, scan(75)},
        {"Right", Key::right, 0, scan(77)},
        {"End", Key::end, 0, scan(79)},
        {"Down", Key::down, 0, scan(80)},
        {"Page Down", Key::page_down, 0, scan(81)},
        {"Insert", Key::insert, 0, scan(82)},
        {"Delete", Key::delete_key, 0, scan(83)},
        {"Shift+Left", Key::left, shift, scan(75)},
        {"Control+Left", Key::left, control, scan(115)},
        {"Control+Right", Key::right, control, scan(116)},
        {"Control+End", Key::end, control, scan(117)},
        {"Control+Page Down", Key::page_down, control, scan(118)},
        {"Control+Home", Key::home, control, scan(119)},
        {"Control+Page Up", Key::page_up, control, scan(132)},
        {"Control+Break", Key::pause_break, control, KeyText{2, {0, 0}}},
        {"Pause", Key::pause_break, 0, none},
        {"modifier alone", Key::modifier, 0, none},
        {"Shift alone", Key::modifier, shift, none},
        {"Control alone", Key::modifier, control, none},
        {"Alt alone", Key::modifier, alt, none},
        {"unmapped key with Control", Key::other, control, none},
        {"a", Key::letter_a, 0, none},
        {"Shift+a", Key::letter_a, shift, none},
        {"7", Key::digit_7, 0, none},
        {"Shift+7", Key::digit_7, shift, none},
        {"Control+7", Key::digit_7, control, none},
        {"Space", Key::space, 0, none},
        {"Shift+Space", Key::space, shift, none},
    };
    for (const PressCase& c : cases)
        EXPECT_EQ(describe(key_text_for_press(c.key, c.modifiers)), describe(c.expected)) << c.name;
}

// The long runs of the table, derived from the keyboard rather than copied from the code.
TEST(KeyPress, FunctionLetterAndDigitRuns) {
    // The casts need the enumerators from f1 to f10 to be consecutive. For F3, i is 2, which gives
    // 61 plain, 86 with Shift, 96 with Control and 106 with Alt. F11 and F12 lie outside these
    // runs and have their own rows in the table above.
    for (int i = 0; i < 10; ++i) {
        Key key = static_cast<Key>(static_cast<int>(Key::f1) + i);
        SCOPED_TRACE("F" + std::to_string(i + 1));
        EXPECT_EQ(describe(key_text_for_press(key, 0)), describe(scan(uint8_t(59 + i))));
        EXPECT_EQ(describe(key_text_for_press(key, shift)), describe(scan(uint8_t(84 + i))));
        EXPECT_EQ(describe(key_text_for_press(key, control)), describe(scan(uint8_t(94 + i))));
        EXPECT_EQ(describe(key_text_for_press(key, alt)), describe(scan(uint8_t(104 + i))));
    }
    // Control gives the letter's place in the alphabet: A is 1, C is 3 and Z is 26. This too needs
    // the letter enumerators to be consecutive.
    for (int i = 0; i < 26; ++i) {
        Key key = static_cast<Key>(static_cast<int>(Key::letter_a) + i);
        EXPECT_EQ(describe(key_text_for_press(key, control)), describe(code(uint8_t(1 + i))))
            << "Control+" << char('A' + i);
    }
    // Alt gives the key's scan code, which runs along the three letter rows.
    const struct { const char* letters; uint8_t first_scan; } rows[] = {
        {"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
    for (const auto& row : rows)
        for (int i = 0; row.letters[i]; ++i) {
            // The key is found by alphabet, the scan code by place in the row. The letter c is 2
            // after letter_a and third in its row, so it expects 44 + 2 = 46.
            Key key = static_cast<Key>(static_cast<int>(Key::letter_a) + (row.letters[i] - 'a'));
            EXPECT_EQ(describe(key_text_for_press(key, alt)), describe(scan(uint8_t(row.first_scan + i))))
                << "Alt+" << row.letters[i];
            // Shift held with Alt must change nothing.
            EXPECT_EQ(describe(key_text_for_press(key, alt | shift)),
                      describe(scan(uint8_t(row.first_scan + i))))
                << "Alt+Shift+" << row.letters[i];
        }
    // Keyboard order, with 0 last, while the key is counted from digit_0. So 1 expects 120 and 0
    // expects 129.
    const char digits[] = "1234567890";
    for (int i = 0; i < 10; ++i) {
        Key key = static_cast<Key>(static_cast<int>(Key::digit_0) + (digits[i] - '0'));
        EXPECT_EQ(describe(key_text_for_press(key, alt)), describe(scan(uint8_t(120 + i))))
            << "Alt+" << digits[i];
    }
}

// A character that the code page lacks gives the empty text, not a substitute character.
TEST(KeyCharacter, TypedTextInCodePage437) {
    const struct { uint32_t code_point; KeyText expected; } cases[] = {
        {'a', code('a')},
        {'A', code('A')},
        {' ', code(32)},
        {0x00E9, code(0x82)},   // é
        {0x2500, code(0xC4)},   // box drawing horizontal
        {0x20AC, none},         // the euro sign came after the PC
        {0x4E2D, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(key_text_for_character(c.code_point)), describe(c.expected))
            << "U+" << std::hex << c.code_point;
}

// The Pause rule, press by press: what each press does, the text it gives and whether the hold goes on.
TEST_F(KeyBuffer, PauseHoldsUntilAKeyThatIsNeitherAModifierNorARepeat) {
    // The rows are one continuous session: each starts from the hold that the row before it left,
    // so their order matters and a row cannot be moved or dropped alone.
    struct Step {
        const char* name;
        Key key;
        unsigned modifiers;
        // A repeat is ignored only during a hold; outside one it gives its key, as the F4 row
        // shows.
        bool repeat;
        PressOutcome outcome;
        KeyText text;
        bool paused_after;
    };
    const Step steps[] = {
        {"a plain key before", Key::f1, 0, false, PressOutcome::key, scan(59), false},
        {"Pause", Key::pause_break, 0, false, PressOutcome::paused, none, true},
        {"Pause held down, repeating", Key::pause_break, 0, true, PressOutcome::ignored, none, true},
        {"Shift alone", Key::modifier, shift, false, PressOutcome::ignored, none, true},
        {"Control alone", Key::modifier, control, false, PressOutcome::ignored, none, true},
        {"a key repeating", Key::f2, 0, true, PressOutcome::ignored, none, true},
        {"F3 ends it, used up", Key::f3, 0, false, PressOutcome::resumed, none, false},
        {"F3 again is a key", Key::f3, 0, false, PressOutcome::key, scan(61), false},
        {"Shift+Pause holds too", Key::pause_break, shift, false, PressOutcome::paused, none, true},
        {"Control+Break ends it, used up", Key::pause_break, control, false, PressOutcome::resumed, none, false},
        {"Control+Break is a key of its own", Key::pause_break, control, false, PressOutcome::key,
         KeyText{2, {0, 0}}, false},
        {"Alt+Pause holds", Key::pause_break, alt, false, PressOutcome::paused, none, true},
        {"a printable key ends it", Key::letter_a, 0, false, PressOutcome::resumed, none, false},
        {"a key repeating outside a hold", Key::f4, 0, true, PressOutcome::key, scan(62), false},
        {"a modifier alone outside a hold", Key::modifier, alt, false, PressOutcome::key, none, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Filled with a key that no row expects, so a press that leaves the text untouched fails
        // where none is due.
        KeyText text = scan(1);
        EXPECT_EQ(int(press_key(step.key, step.modifiers, step.repeat, text)), int(step.outcome));
        EXPECT_EQ(describe(text), describe(step.text));
        EXPECT_EQ(key_paused(), step.paused_after);
    }
    EXPECT_EQ(pending_keys(), 0) << "a press only says what it gives; the front end queues it";
    // A new program's keyboard starts unheld.
    KeyText text;
    // Starts a hold just so that the clearing below has one to release; the outcome was checked in
    // the steps above.
    press_key(Key::pause_break, 0, false, text);
    clear_key_buffer();
    EXPECT_FALSE(key_paused());
}

TEST(Utf8, SequenceLengthsAndCodePoints) {
    // A length of 0 stands for bytes that do not begin with a whole, valid sequence. Some literals
    // are split before "A" because A is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    const struct {
        const char* name;
        std::string bytes;
        int length;
        uint32_t code_point;
    } cases[] = {
        {"ASCII", "A!", 1, 'A'},
        {"two bytes", "\xC3\xA9x", 2, 0xE9},
        {"the first two-byte lead", "\xC2\x80", 2, 0x80},
        {"three bytes", "\xE2\x94\x80", 3, 0x2500},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"the last four-byte lead", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"a stray continuation byte", "\x80" "A", 0, 0},
        {"an overlong lead", "\xC0\x80", 0, 0},
        {"a lead past Unicode", "\xF5\x80\x80\x80", 0, 0},
        {"cut short by the end", "\xE2\x94", 0, 0},
        {"cut short by another character", "\xE2\x94" "A", 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t code_point = 0;
        int length = decode_utf8(c.bytes.data(), c.bytes.size(), code_point);
        EXPECT_EQ(length, c.length);
        // After a failed decode the code point is left unchecked; callers have only the length to
        // go by.
        if (c.length > 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
    }
    // The size bounds the sequence, not a terminating zero.
    uint32_t code_point = 0;
    // The second byte is really there in the literal, so a decoder that read past the given size
    // would return 2.
    EXPECT_EQ(decode_utf8("\xC3\xA9", 1, code_point), 0);
}

// The Z at the end shows that a cut-short sequence drops only its own bytes: decoding resumes at
// the character that interrupted it.
TEST_F(KeyBuffer, TypedTextGivesEachCharacterItsCodeAndSkipsTheRest) {
    // a, e acute, the euro sign (no code), a stray byte, box drawing, a cut-short sequence, then Z.
    type_text("a\xC3\xA9\xE2\x82\xAC\x80\xE2\x94\x80\xE2\x94Z");
    const KeyText expected[] = {code('a'), code(0x82), code(0xC4), code('Z')};
    // The exact count rules out extra keys from the euro sign or the bad bytes, which the four
    // pops alone would not notice.
    ASSERT_EQ(pending_keys(), 4);
    for (const KeyText& key : expected) EXPECT_EQ(describe(pop_key()), describe(key));
}

// The whole text must be one character. "Dead" begins with a valid D and still gives none, so
// decoding the first character is not enough.
TEST(KeyCharacter, AKeyThatTypesExactlyOneCharacter) {
    const struct { const char* text; KeyText expected; } cases[] = {
        {"a", code('a')},
        {"\xC3\xA9", code(0x82)},   // é
        {"Dead", none},              // a key name, not a character
        {"Unidentified", none},
        {"\xE2\x82\xAC", none},     // the euro sign has no code
        {"\xC3", none},              // cut short
        {"", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(key_text_for_one_character(c.text)), describe(c.expected)) << c.text;
}

}  // namespace
