// Key sequences of the common terminals (xterm and its kin, VT220, rxvt, the
// Linux console), Alt with a letter or a digit, and UTF-8 characters, decoded
// into PC codes. The decoder is pure over bytes; the reader below adds the
// waiting and the lone-Esc pause.
#include "key_decoder.h"

#include <utility>

#include "code_page_437.h"

namespace {

constexpr char esc = 0x1B;
// A sequence longer than this is no key; it is dropped rather than waited on.
constexpr std::size_t longest_sequence = 16;

DecodedKey character(std::uint8_t code, std::size_t consumed) {
    return {DecodedKey::character, code, consumed};
}
DecodedKey extended(std::uint8_t code, std::size_t consumed) {
    return {DecodedKey::extended, code, consumed};
}
DecodedKey ignored(std::size_t consumed) {
    return {DecodedKey::ignored, 0, consumed};
}
DecodedKey need_more() {
    return {DecodedKey::need_more, 0, 0};
}

// The letter that ends a cursor-key or SS3 sequence; modifiers are not told
// apart (Ctrl-Up is Up). Lower case are rxvt's shifted and Ctrl arrows.
struct LetterKey {
    char letter;
    std::uint8_t scan_code;
};
constexpr LetterKey letter_keys[] = {
    {'A', scan::up},        {'a', scan::up},     {'B', scan::down},   {'b', scan::down},
    {'C', scan::right},     {'c', scan::right},  {'D', scan::left},   {'d', scan::left},
    {'H', scan::home},      {'F', scan::end},    {'E', scan::centre}, {'G', scan::centre},
    {'P', scan::f1},        {'Q', scan::f1 + 1}, {'R', scan::f1 + 2}, {'S', scan::f1 + 3},
    {'Z', scan::shift_tab},
};

// ESC [ n ~ of xterm, VT220 and the Linux console (1 and 4 Home and End
// there, 7 and 8 in rxvt), and rxvt's shifted forms ending in $, ^ or @.
// 25 to 34 are rxvt's Shift-F3 to Shift-F10 (Shift-F1 and F2 send F11 and
// F12); with the modifier left out, as everywhere, they are F3 to F10.
struct NumberKey {
    int number;
    std::uint8_t scan_code;
};
constexpr NumberKey number_keys[] = {
    {1, scan::home},    {7, scan::home},    {2, scan::insert},  {3, scan::del},
    {4, scan::end},     {8, scan::end},     {5, scan::page_up}, {6, scan::page_down},
    {11, scan::f1},     {12, scan::f1 + 1}, {13, scan::f1 + 2}, {14, scan::f1 + 3},
    {15, scan::f1 + 4}, {17, scan::f1 + 5}, {18, scan::f1 + 6}, {19, scan::f1 + 7},
    {20, scan::f1 + 8}, {21, scan::f1 + 9}, {23, scan::f11},    {24, scan::f12},
    {25, scan::f1 + 2}, {26, scan::f1 + 3}, {28, scan::f1 + 4}, {29, scan::f1 + 5},
    {31, scan::f1 + 6}, {32, scan::f1 + 7}, {33, scan::f1 + 8}, {34, scan::f1 + 9},
};

DecodedKey from_letter(char letter, std::size_t consumed) {
    for (const LetterKey& key : letter_keys)
        if (key.letter == letter) return extended(key.scan_code, consumed);
    return ignored(consumed);
}

DecodedKey from_number(int number, std::size_t consumed) {
    for (const NumberKey& key : number_keys)
        if (key.number == number) return extended(key.scan_code, consumed);
    return ignored(consumed);
}

// Alt with a letter or a digit comes as Esc and that key at once (xterm's
// meta mode and most terminals); the PC gives it the key's scan code.
struct KeyRow {
    std::string_view keys;
    std::uint8_t first_scan_code;
};
constexpr KeyRow alt_rows[] = {
    {"qwertyuiop", scan::alt_q},
    {"asdfghjkl", scan::alt_a},
    {"zxcvbnm", scan::alt_z},
    {"1234567890", scan::alt_1},
};

// The scan code of Alt with a key (a letter of either case, or a digit); -1 for any other.
int alt_scan_code(char key) {
    if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
    for (const KeyRow& row : alt_rows) {
        const std::size_t at = row.keys.find(key);
        if (at != std::string_view::npos) return row.first_scan_code + static_cast<int>(at);
    }
    return -1;
}

bool is_parameter(char c) {
    return c >= 0x30 && c <= 0x3F;
}
bool is_intermediate(char c) {
    return c >= 0x20 && c <= 0x2F;
}
bool is_final(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// pending starts with ESC [.
DecodedKey decode_csi(std::string_view pending) {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (pending.size() >= 3 && pending[2] == '[') {
        if (pending.size() < 4) return need_more();
        const char key = pending[3];
        if (key >= 'A' && key <= 'E')
            return extended(static_cast<std::uint8_t>(scan::f1 + (key - 'A')), 4);
        return ignored(4);
    }
    int number = 0;
    bool first_parameter = true;
    for (std::size_t i = 2; i < pending.size(); ++i) {
        const char c = pending[i];
        if (c >= '0' && c <= '9') {
            if (first_parameter && number < 1000) number = number * 10 + (c - '0');
            continue;
        }
        if (c == ';') {
            first_parameter = false;  // what follows is a modifier
            continue;
        }
        if (c == '~' || c == '$' || c == '^' || c == '@') return from_number(number, i + 1);
        if (is_parameter(c) || is_intermediate(c)) continue;
        if (is_final(c)) return from_letter(c, i + 1);
        return ignored(i);  // a byte that cannot be in a sequence ends it; it is read anew
    }
    if (pending.size() >= longest_sequence) return ignored(pending.size());
    return need_more();
}

// pending starts with ESC O: one final letter, perhaps after modifier digits.
DecodedKey decode_ss3(std::string_view pending) {
    for (std::size_t i = 2; i < pending.size(); ++i) {
        const char c = pending[i];
        if (c >= '0' && c <= '9') continue;
        if (c == 'M') return character(0x0D, i + 1);  // keypad Enter
        // The keypad in application mode: * + , - . / and the digits.
        if (c >= 'j' && c <= 'y')
            return character(static_cast<std::uint8_t>('*' + (c - 'j')), i + 1);
        if (c == 'X') return character('=', i + 1);
        if (is_final(c)) return from_letter(c, i + 1);
        return ignored(i);
    }
    if (pending.size() >= longest_sequence) return ignored(pending.size());
    return need_more();
}

// pending starts with a byte from 0x80 up: a UTF-8 character is one key,
// its code page 437 byte, or dropped whole when the code page lacks it.
// Bytes that are no UTF-8 are dropped; a character cut short by a byte that
// cannot continue it is dropped up to that byte, which is read anew.
DecodedKey decode_utf8(std::string_view pending, bool input_paused) {
    const auto lead = static_cast<std::uint8_t>(pending[0]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return ignored(1);  // a continuation byte alone, or a byte that UTF-8 never uses
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == pending.size()) return input_paused ? ignored(i) : need_more();
        const auto byte = static_cast<std::uint8_t>(pending[i]);
        if ((byte & 0xC0) != 0x80) return ignored(i);
        code = code << 6 | (byte & 0x3F);
    }
    // A longer form of a character that has a shorter one is no UTF-8.
    constexpr char32_t shortest_form_above[] = {0, 0, 0x80, 0x800, 0x10000};
    const int byte = cp437_from_unicode(code);
    if (byte < 0 || code < shortest_form_above[length]) return ignored(length);
    return character(static_cast<std::uint8_t>(byte), length);
}

}  // namespace

DecodedKey decode_key(std::string_view pending, bool input_paused) {
    const auto first = static_cast<std::uint8_t>(pending[0]);
    switch (first) {
        case '\r':
        case '\n':
            return character(0x0D, 1);
        case 0x7F:
        case '\b':
            return character(0x08, 1);
        case 0x00:
            return extended(scan::ctrl_at, 1);  // a 0 byte of its own would pose as a prefix
        default:
            break;
    }
    if (first >= 0x80) return decode_utf8(pending, input_paused);
    if (first != esc) return character(first, 1);
    if (pending.size() == 1) return input_paused ? character(esc, 1) : need_more();
    const int alt = alt_scan_code(pending[1]);
    if (pending[1] != '[' && pending[1] != 'O')
        return alt >= 0 ? extended(static_cast<std::uint8_t>(alt), 2) : character(esc, 1);
    const DecodedKey key = pending[1] == '[' ? decode_csi(pending) : decode_ss3(pending);
    if (key.kind != DecodedKey::need_more || !input_paused) return key;
    // Esc O and no more is Alt+O. Any other sequence cut short by the pause
    // was Esc typed alone; the rest are characters.
    if (pending.size() == 2 && alt >= 0) return extended(static_cast<std::uint8_t>(alt), 2);
    return character(esc, 1);
}

bool KeyReader::fill(int timeout_ms) {
    if (ended_) return false;
    const int byte = source_(timeout_ms);
    if (byte == input_ended) ended_ = true;
    if (byte < 0) return false;
    pending_.push_back(static_cast<char>(byte));
    return true;
}

std::int16_t KeyReader::next() {
    if (scan_code_ >= 0) return static_cast<std::int16_t>(std::exchange(scan_code_, -1));
    for (;;) {
        if (pending_.empty()) {
            while (!ended_ && !fill(-1)) {
            }
            if (ended_ && pending_.empty()) return esc;  // every read after the end is Esc
        }
        DecodedKey key = decode_key(pending_, false);
        while (key.kind == DecodedKey::need_more) {
            const bool more = fill(esc_pause_ms_);
            key = decode_key(pending_, !more);
        }
        pending_.erase(0, key.consumed);
        if (key.kind == DecodedKey::ignored) continue;
        if (key.kind == DecodedKey::character) return key.code;
        scan_code_ = key.code;
        return 0;
    }
}
