// The keyboard contract of VELDRAN: one byte per call, without echo; a key
// without a character code (cursor, page, editing and function keys, Alt
// with a letter or a digit) arrives as 0 and, on the next call, its PC scan
// code.
#pragma once

#include <cstdint>
#include <string_view>

// PC scan codes of the keys without a character code.
namespace scan {
constexpr std::uint8_t ctrl_at = 0x03;  // Ctrl-@, the NUL character
constexpr std::uint8_t shift_tab = 0x0F;
constexpr std::uint8_t f1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr std::uint8_t home = 0x47;
constexpr std::uint8_t up = 0x48;
constexpr std::uint8_t page_up = 0x49;
constexpr std::uint8_t left = 0x4B;
constexpr std::uint8_t centre = 0x4C;  // keypad 5
constexpr std::uint8_t right = 0x4D;
constexpr std::uint8_t end = 0x4F;
constexpr std::uint8_t down = 0x50;
constexpr std::uint8_t page_down = 0x51;
constexpr std::uint8_t insert = 0x52;
constexpr std::uint8_t del = 0x53;
constexpr std::uint8_t f11 = 0x85;
constexpr std::uint8_t f12 = 0x86;
// Alt with a letter or a digit: the scan code of that key, row by row of
// the keyboard from the row's first key.
constexpr std::uint8_t alt_q = 0x10;  // Alt+Q W E R T Y U I O P: 0x10..0x19
constexpr std::uint8_t alt_a = 0x1E;  // Alt+A S D F G H J K L: 0x1E..0x26
constexpr std::uint8_t alt_z = 0x2C;  // Alt+Z X C V B N M: 0x2C..0x32
constexpr std::uint8_t alt_1 = 0x78;  // Alt+1 2 3 4 5 6 7 8 9 0: 0x78..0x81
}  // namespace scan

// Character codes the lists and listings act on.
constexpr std::int16_t key_enter = 0x0D;
constexpr std::int16_t key_escape = 0x1B;
constexpr std::int16_t key_backspace = 0x08;

// Waits for a key and returns 0..255. When input has ended every call returns 0x1B (Esc).
std::int16_t read_key();

// Replaces the key source with a fixed sequence of bytes already in PC codes
// (for example "\x00\x50\r" is Down, then Enter); once they are used up,
// read_key returns 0x1B. For tests and scripted runs.
void script_keys(std::string_view pc_codes);

// Ends a script: read_key reads standard input again (tests).
void end_script_keys();
