// The PPM writer: converts the 8-bit image, line by line through palette,
// into a binary PPM file named after the label.
//
// PPM file: "P6\n", "<line_samples> <image_lines>\n", "255\n", then
// image_lines lines of line_samples pixels of three bytes (red, green, blue).
// The image is raw bytes, line_samples per line from byte 0 of the file; a
// short image repeats what line_buffer last held (zeros before the first
// line), so the PPM always gets its full size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int LINE_BUFFER_SIZE = 32768;  // the widest image line
// The longest output name: a base name of up to 4,095 characters and ".ppm".
constexpr int PPM_NAME_SIZE = 4096 + 4;

// One image line; zero at start, and bytes that a short read leaves keep
// the value of the line before.
extern std::uint8_t line_buffer[LINE_BUFFER_SIZE];
extern const char ppm_magic[];         // "P6"
extern const std::int16_t ppm_maxval;  // 255
extern char ppm_name[PPM_NAME_SIZE];   // the base name and ".ppm"

// How write_ppm ended. Every failure has printed its message and leaves the
// output file closed; kWriteFailed leaves what was written.
enum class PpmStatus {
    kWritten,
    kCannotCreate,  // "Could not open '%s' to write": cannot be created, or is an input
    kTooWide,       // "Image too wide": line_samples above LINE_BUFFER_SIZE or negative
    kTooTall,       // "Image too tall": image_lines negative
    kWriteFailed,   // "Could not write '%s'": a write or the close failed (disk full)
};

// Creates ppm_name in binary mode (an existing file is emptied, unless it is
// one of the inputs that open_input_file opened: then nothing is touched),
// checks the size (a refused size leaves the file empty), writes the header
// and converts image_lines lines of the image stream, counting them on the
// console. The picture goes to the file in blocks (block_writer.h): a failed
// write ends the conversion when the next block is handed over, and its
// message stands on the line below the counter. The output file is closed
// before the return; the image stream stays open and belongs to the caller.
[[nodiscard]] PpmStatus write_ppm(const char* base_name, std::FILE* image);

// Puts the three header lines at out (room for 32 bytes) and returns their length.
std::size_t write_ppm_header(char* out);
