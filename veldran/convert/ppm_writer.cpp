// The PPM writer.
#include "ppm_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "block_writer.h"
#include "console.h"
#include "input_files.h"
#include "label_reader.h"
#include "palette_reader.h"

// Page-aligned: the kernel reads into it several times faster than into a
// buffer that starts a few bytes into a page.
alignas(4096) std::uint8_t line_buffer[LINE_BUFFER_SIZE];
const char ppm_magic[] = "P6";
const std::int16_t ppm_maxval = 255;
char ppm_name[PPM_NAME_SIZE];

namespace {

// The longest header: "P6\n", two numbers of up to six characters, "255\n".
constexpr std::size_t kHeaderRoom = 32;
// Past the end of a block go at most the header (in the first block), one
// converted line and the spare bytes of its last pixel.
static_assert(kHeaderRoom + 3 * LINE_BUFFER_SIZE + 8 <= BLOCK_SPARE);

PpmStatus cannot_create() {
    console_printf("Could not open '%s' to write\n\n", ppm_name);
    return PpmStatus::kCannotCreate;
}

// Opens ppm_name as "wb" would, but looks at the file before emptying it: a
// PPM name that leads to the label, the palette or the image (the same name,
// a link, or a symbolic link) would destroy that input before it is read.
// Only a regular file that holds bytes is cut: cutting an empty file costs a
// flush of the whole picture at the close on ext4, and a device such as
// /dev/full is written as it is.
int create_ppm() {
    const int fd = open(ppm_name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat status;
    const bool usable = fstat(fd, &status) == 0 && !is_input_file(status.st_dev, status.st_ino);
    if (!usable || (S_ISREG(status.st_mode) && status.st_size > 0 && ftruncate(fd, 0) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The counter line is shown: the message starts on the line below it.
PpmStatus write_failed() {
    console_printf("\nCould not write '%s'\n\n", ppm_name);
    return PpmStatus::kWriteFailed;
}

PpmStatus refuse_size(int ppm, PpmStatus status, const char* message) {
    close(ppm);
    console_print(message);
    return status;
}

// The palette as one word per entry: red in the low byte, then green and
// blue, the bytes above zero.
std::uint64_t palette_words[256];

void load_palette_words() {
    for (int v = 0; v < 256; ++v)
        palette_words[v] = palette[v][0] | palette[v][1] << 8 | palette[v][2] << 16;
}

void store_word(std::uint8_t* at, std::uint64_t word) {
    std::memcpy(at, &word, sizeof word);
}

// Converts line_buffer's samples into three bytes each at pixel: eight
// pixels at a time as three 64-bit stores (the words are little-endian, as
// the x86 is), the rest one at a time, which writes up to five spare bytes
// past the last pixel. Kept out of line: inlined into write_ppm, the loop is
// vectorised by the compiler into code slower than this plain one.
[[gnu::noinline]] void convert_line(std::uint8_t* pixel, std::size_t samples) {
    const std::uint8_t* sample = line_buffer;
    const std::uint64_t* word = palette_words;
    std::size_t j = 0;
    for (; j + 8 <= samples; j += 8, pixel += 24) {
        const std::uint64_t p0 = word[sample[j]], p1 = word[sample[j + 1]];
        const std::uint64_t p2 = word[sample[j + 2]], p3 = word[sample[j + 3]];
        const std::uint64_t p4 = word[sample[j + 4]], p5 = word[sample[j + 5]];
        const std::uint64_t p6 = word[sample[j + 6]], p7 = word[sample[j + 7]];
        store_word(pixel, p0 | p1 << 24 | p2 << 48);
        store_word(pixel + 8, p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56);
        store_word(pixel + 16, p5 >> 8 | p6 << 16 | p7 << 40);
    }
    for (; j < samples; ++j, pixel += 3) store_word(pixel, word[sample[j]]);
}

}  // namespace

std::size_t write_ppm_header(char* out) {
    const int length = std::snprintf(out, kHeaderRoom, "%s\n%d %d\n%d\n", ppm_magic, line_samples,
                                     image_lines, ppm_maxval);
    return static_cast<std::size_t>(length);
}

PpmStatus write_ppm(const char* base_name, std::FILE* image) {
    const int name_length = std::snprintf(ppm_name, sizeof ppm_name, "%s.ppm", base_name);
    if (name_length < 0 || name_length >= PPM_NAME_SIZE) return cannot_create();
    const int ppm = create_ppm();
    if (ppm < 0) return cannot_create();
    // Checked after the creation, so a refused image leaves an empty file.
    // A negative width comes from a label width from 32,768 up.
    if (line_samples < 0 || line_samples > LINE_BUFFER_SIZE)
        return refuse_size(ppm, PpmStatus::kTooWide, "Image too wide\n\n");
    if (image_lines < 0) return refuse_size(ppm, PpmStatus::kTooTall, "Image too tall\n\n");

    // The header and the lines fill the blocks; a line that runs past the
    // end of a block goes on at the start of the next one.
    std::uint8_t* block = begin_blocks(ppm);
    std::size_t filled = write_ppm_header(reinterpret_cast<char*>(block));
    const auto samples = static_cast<std::size_t>(line_samples);
    load_palette_words();
    console_printf("      of %d", image_lines);
    for (int i = 0; i < image_lines; ++i) {
        console_printf("%c%5d", '\r', i + 1);
        // How much was read is not looked at: a short image repeats the
        // line buffer's earlier bytes.
        const std::size_t bytes_read = samples > 0 ? std::fread(line_buffer, 1, samples, image) : 0;
        static_cast<void>(bytes_read);
        convert_line(block + filled, samples);
        filled += 3 * samples;
        if (filled >= BLOCK_SIZE) {
            filled -= BLOCK_SIZE;
            block = next_block(filled);
            if (block == nullptr) {
                close(ppm);
                return write_failed();
            }
        }
    }
    const bool written = end_blocks(filled);
    // Some file systems (NFS) report a failed write only at the close.
    if (close(ppm) != 0 || !written) return write_failed();
    return PpmStatus::kWritten;
}
