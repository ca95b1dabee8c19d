// title.h -- the title screen both programs show once at start-up.
#pragma once
#include <string_view>

extern const char title_credit_line[];

// Writes the six title lines and holds until a key is pressed; that key is used up. With the platform's
// skip_title it does nothing at all.
void show_title(std::string_view title);
