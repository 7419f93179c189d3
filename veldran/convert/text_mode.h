// Reading the label and palette files as DOS text files. Linux has no text
// mode, so it is emulated here: a carriage return directly followed by a line
// feed reads as one line feed, and a Ctrl-Z byte (0x1A) ends the file. Bytes
// from 0x80 up and every other byte pass through unchanged.
#pragma once

#include <cstdio>

// The next byte of a text-mode stream (0..255), or EOF at the end of the file
// or at a Ctrl-Z; a Ctrl-Z is left unread, so every later call meets it again.
// Uses the stream's one byte of pushback: a caller may push back at most one
// byte that this returned, and never a carriage return.
int text_getc(std::FILE* stream);

// The white space that separates label words and palette numbers: space, tab,
// line feed, vertical tab, form feed and carriage return.
constexpr bool is_text_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
