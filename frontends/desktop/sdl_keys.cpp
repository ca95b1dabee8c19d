// sdl_keys.cpp -- which key an SDL key event names: by what the layout puts there for the named keys,
// by the key's place for the letters and digits that Control and Alt combine with.
#include "sdl_keys.h"

Key key_from_sdl(const SDL_Keysym& sym) {
    // The PC's keypad is the cursor block unless Num Lock is on, and Shift turns it the other way;
    // as digits it types them through text input.
    bool keypad_moves = ((sym.mod & KMOD_NUM) != 0) == ((sym.mod & KMOD_SHIFT) != 0);
    switch (sym.sym) {
    case SDLK_ESCAPE: return Key::escape;
    case SDLK_RETURN: case SDLK_RETURN2: return Key::enter;
    case SDLK_KP_ENTER: return Key::keypad_enter;
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_TAB: return Key::tab;
    case SDLK_SPACE: return Key::space;
    case SDLK_F1: return Key::f1;
    case SDLK_F2: return Key::f2;
    case SDLK_F3: return Key::f3;
    case SDLK_F4: return Key::f4;
    case SDLK_F5: return Key::f5;
    case SDLK_F6: return Key::f6;
    case SDLK_F7: return Key::f7;
    case SDLK_F8: return Key::f8;
    case SDLK_F9: return Key::f9;
    case SDLK_F10: return Key::f10;
    case SDLK_F11: return Key::f11;
    case SDLK_F12: return Key::f12;
    case SDLK_HOME: return Key::home;
    case SDLK_UP: return Key::up;
    case SDLK_PAGEUP: return Key::page_up;
    case SDLK_LEFT: return Key::left;
    case SDLK_RIGHT: return Key::right;
    case SDLK_END: return Key::end;
    case SDLK_DOWN: return Key::down;
    case SDLK_PAGEDOWN: return Key::page_down;
    case SDLK_INSERT: return Key::insert;
    case SDLK_DELETE: return Key::delete_key;
    case SDLK_PAUSE: return Key::pause_break;
    case SDLK_KP_7: return keypad_moves ? Key::home : Key::other;
    case SDLK_KP_8: return keypad_moves ? Key::up : Key::other;
    case SDLK_KP_9: return keypad_moves ? Key::page_up : Key::other;
    case SDLK_KP_4: return keypad_moves ? Key::left : Key::other;
    case SDLK_KP_6: return keypad_moves ? Key::right : Key::other;
    case SDLK_KP_1: return keypad_moves ? Key::end : Key::other;
    case SDLK_KP_2: return keypad_moves ? Key::down : Key::other;
    case SDLK_KP_3: return keypad_moves ? Key::page_down : Key::other;
    case SDLK_KP_0: return keypad_moves ? Key::insert : Key::other;
    case SDLK_KP_PERIOD: return keypad_moves ? Key::delete_key : Key::other;
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
        return Key::modifier;
    default: break;
    }
    if (sym.sym >= SDLK_a && sym.sym <= SDLK_z)
        return static_cast<Key>(static_cast<int>(Key::letter_a) + (sym.sym - SDLK_a));
    // A layout whose letter keys type another script still has Control-C and Alt-X where QWERTY has.
    if (sym.sym >= 0x80 && !(sym.sym & SDLK_SCANCODE_MASK) && sym.scancode >= SDL_SCANCODE_A &&
        sym.scancode <= SDL_SCANCODE_Z)
        return static_cast<Key>(static_cast<int>(Key::letter_a) + (sym.scancode - SDL_SCANCODE_A));
    // The top row gives Alt+digit codes by position, whatever the layout types there.
    if (sym.sym >= SDLK_0 && sym.sym <= SDLK_9)
        return static_cast<Key>(static_cast<int>(Key::digit_0) + (sym.sym - SDLK_0));
    if (sym.scancode >= SDL_SCANCODE_1 && sym.scancode <= SDL_SCANCODE_9)
        return static_cast<Key>(static_cast<int>(Key::digit_1) + (sym.scancode - SDL_SCANCODE_1));
    if (sym.scancode == SDL_SCANCODE_0) return Key::digit_0;
    return Key::other;
}
