// sdl_keys.h -- SDL's key events as the core's key identities: a pure function of the event's key
// symbol, scancode and modifier state, which window.cpp hands to the keyboard's table.
#pragma once
#include <SDL_keyboard.h>

#include "keyboard.h"

Key key_from_sdl(const SDL_Keysym& sym);
