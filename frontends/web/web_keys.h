// web_keys.h -- the browser's key events as the core's key identities: a pure function of
// KeyboardEvent.key and KeyboardEvent.code, which web.cpp hands to the keyboard's table. Plain C++, so
// that it is tested natively.
#pragma once
#include "keyboard.h"

Key key_from_event(const char* key, const char* code);
