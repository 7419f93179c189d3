// The palette reader.
#include "palette_reader.h"

#include <cstdint>

#include "text_mode.h"

namespace {

constexpr std::array<PaletteEntry, 256> grey_ramp() {
    std::array<PaletteEntry, 256> ramp{};
    for (int i = 0; i < 256; ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        ramp[i] = {level, level, level};
    }
    return ramp;
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// One "%d" of a formatted read: skips white space, takes an optional sign and
// the digits after it. False when no digit follows; a character that cannot
// begin a number is pushed back, so the next read fails on it again (white
// space is not: the next read would skip it anyway, and a carriage return may
// not be pushed back, see text_getc). Only the
// low 8 bits of a number matter here, so it is accumulated modulo 2^32.
bool read_integer(std::FILE* stream, std::uint32_t& value) {
    int c = text_getc(stream);
    while (is_text_space(c)) c = text_getc(stream);
    const bool negative = c == '-';
    if (c == '-' || c == '+') c = text_getc(stream);
    if (!is_digit(c)) {
        if (c != EOF && !is_text_space(c)) std::ungetc(c, stream);
        return false;
    }
    std::uint32_t number = 0;
    for (; is_digit(c); c = text_getc(stream))
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    if (c != EOF && !is_text_space(c)) std::ungetc(c, stream);
    value = negative ? 0u - number : number;
    return true;
}

}  // namespace

std::array<PaletteEntry, 256> palette = grey_ramp();

void read_palette(std::FILE* palette_file) {
    // Red, green and blue carry over from one record to the next: a record
    // cut short updates only the components read before its end.
    std::uint32_t index = 0;
    std::uint32_t components[3] = {0, 0, 0};
    for (PaletteEntry& entry : palette) {
        // "%d%d%d%d": the first number that fails ends this record's reading.
        if (read_integer(palette_file, index) && read_integer(palette_file, components[0]) &&
            read_integer(palette_file, components[1])) {
            read_integer(palette_file, components[2]);
        }
        for (int c = 0; c < 3; ++c) entry[c] = static_cast<std::uint8_t>(components[c] & 0xFF);
    }
    std::fclose(palette_file);
}
