// Turning the bytes that a terminal sends for its keys into the PC keyboard's
// codes: a character key as its code (a UTF-8 character as its code page 437
// byte), a key without one (cursor, page, editing and function keys, Alt
// with a letter or a digit) as 0 followed by its scan code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "keyboard.h"

struct DecodedKey {
    enum Kind {
        need_more,  // a proper prefix of a sequence: wait for more bytes
        character,  // code is the character code
        extended,   // code is the scan code, read_key gives 0 first
        ignored,    // a sequence that names no PC key, or a character that code
                    // page 437 lacks, or bytes that are no UTF-8: dropped whole
    };
    Kind kind;
    std::uint8_t code;
    std::size_t consumed;
};

// Decodes the first key of pending (never empty). When input_paused is set
// no further byte is coming soon (the lone-Esc pause ran out, or input ended),
// so a prefix is taken as what it is: Esc and then ordinary characters, Esc
// and a letter or digit as Alt with it, the start of a UTF-8 character as
// nothing.
DecodedKey decode_key(std::string_view pending, bool input_paused);

// Where key bytes come from: the next byte 0..255, or one of the two results
// below. timeout_ms < 0 waits as long as it takes.
constexpr int no_byte_yet = -1;
constexpr int input_ended = -2;
using ByteSource = std::function<int(int timeout_ms)>;

// read_key over a byte source. esc_pause_ms is how long a lone Esc waits for
// the rest of a sequence: 100 on a terminal, -1 (no pause, the source's next
// byte decides) on a pipe or file.
class KeyReader {
  public:
    KeyReader(ByteSource source, int esc_pause_ms)
        : source_(std::move(source)), esc_pause_ms_(esc_pause_ms) {}

    // A PC code 0..255; 0x1B for every call after the input has ended.
    std::int16_t next();

    // True when next() will return at once: the scan code of an extended key is waiting.
    bool has_waiting_code() const { return scan_code_ >= 0; }

  private:
    bool fill(int timeout_ms);

    ByteSource source_;
    int esc_pause_ms_;
    std::string pending_;
    bool ended_ = false;
    int scan_code_ = -1;
};
