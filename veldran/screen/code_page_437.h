// Code page 437, the character set of VELDRAN's screen and keys, and the
// Unicode characters that stand for it on a terminal.
#pragma once

#include <cstdint>
#include <string>

// The Unicode character that a code page 437 byte shows (0x00 as a blank).
char16_t cp437_to_unicode(std::uint8_t character);

// Appends the UTF-8 form of the character that a code page 437 byte shows.
void append_cp437_utf8(std::uint8_t character, std::string& out);

// The code page 437 byte that shows a Unicode character from U+0080 up;
// -1 when the code page has no such character.
int cp437_from_unicode(char32_t character);
