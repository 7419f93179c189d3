// The keyboard contract of VELDRAN: one byte per call, without echo; a key
// without a character code (cursor, page, editing and function keys) arrives
// as 0 and, on the next call, its PC scan code.
#pragma once

#include <cstdint>
#include <string_view>

// Waits for a key and returns 0..255. When input has ended every call returns 0x1B (Esc).
std::int16_t read_key();

// Replaces the key source with a fixed sequence of bytes already in PC codes
// (for example "\x00\x50\r" is Down, then Enter); once they are used up,
// read_key returns 0x1B. For tests and scripted runs.
void script_keys(std::string_view pc_codes);

// Ends a script: read_key reads standard input again (tests).
void end_script_keys();
