// Turning the bytes that a terminal sends for its keys into the PC keyboard's
// codes: a character key as its code, a key without one (cursor, page,
// editing and function keys) as 0 followed by its scan code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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
}  // namespace scan

struct DecodedKey {
    enum Kind {
        need_more,  // a proper prefix of a sequence: wait for more bytes
        character,  // code is the character code
        extended,   // code is the scan code, read_key gives 0 first
        ignored,    // a sequence that names no PC key: dropped
    };
    Kind kind;
    std::uint8_t code;
    std::size_t consumed;
};

// Decodes the first key of pending (never empty). When input_paused is set
// no further byte is coming soon (the lone-Esc pause ran out, or input ended),
// so a prefix is taken as what it is: Esc and then ordinary characters.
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
