// title.cpp -- the title screen: family name, the program's title and the credit line, then a key.
#include "title.h"

#include "platform.h"
#include "screen.h"

const char title_credit_line[] = "The Velorium authors - authors@velorium.invalid";

void show_title(std::string_view title) {
    // Headless or in a screen saver's window nobody reads it or presses a key: the first run starts at
    // once, and a key already waiting is left for it.
    if (platform_settings().skip_title) return;
    write_line("");
    write_line("Velorium");
    write_line("");
    write_line(title);
    write_line("");
    write_line(title_credit_line);
    begin_key_wait();
    while (key_text_empty(poll_key())) {
    }
    end_key_wait();
}
