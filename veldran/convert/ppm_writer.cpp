// The PPM writer.
#include "ppm_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "console.h"
#include "input_files.h"
#include "label_reader.h"
#include "palette_reader.h"

std::uint8_t line_buffer[LINE_BUFFER_SIZE];
const char ppm_magic[] = "P6";
const std::int16_t ppm_maxval = 255;
char ppm_name[PPM_NAME_SIZE];

namespace {

// One converted line: three bytes per sample, written with one call, and
// room for the spare byte of the last pixel's copy.
std::uint8_t pixel_line[3 * LINE_BUFFER_SIZE + 1];

// A stream buffer of a fixed size for the output: the kernel takes a picture
// written in large blocks at about twice the speed of one written a line at
// a time.
constexpr std::size_t kStreamBufferSize = 256 * 1024;
char ppm_stream_buffer[kStreamBufferSize];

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
std::FILE* create_ppm() {
    const int fd = open(ppm_name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status;
    const bool usable = fstat(fd, &status) == 0 && !is_input_file(status.st_dev, status.st_ino);
    if (!usable || (S_ISREG(status.st_mode) && status.st_size > 0 && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    std::FILE* ppm = fdopen(fd, "wb");
    if (ppm == nullptr) {
        close(fd);
        return nullptr;
    }
    std::setvbuf(ppm, ppm_stream_buffer, _IOFBF, sizeof ppm_stream_buffer);
    return ppm;
}

// Once the counter line is shown, the message starts on the line below it.
PpmStatus write_failed(std::FILE* ppm, bool counter_shown) {
    if (ppm != nullptr) std::fclose(ppm);
    console_printf("%sCould not write '%s'\n\n", counter_shown ? "\n" : "", ppm_name);
    return PpmStatus::kWriteFailed;
}

PpmStatus refuse_size(std::FILE* ppm, PpmStatus status, const char* message) {
    std::fclose(ppm);
    console_print(message);
    return status;
}

// The palette as four bytes per entry (red, green, blue, a spare), so that
// each pixel is one four-byte copy; the next pixel overwrites the spare.
std::uint8_t wide_palette[256][4];

void widen_palette() {
    for (int v = 0; v < 256; ++v) {
        wide_palette[v][0] = palette[v][0];
        wide_palette[v][1] = palette[v][1];
        wide_palette[v][2] = palette[v][2];
        wide_palette[v][3] = 0;
    }
}

void convert_line(std::size_t samples) {
    std::uint8_t* pixel = pixel_line;
    for (std::size_t j = 0; j < samples; ++j, pixel += 3)
        std::memcpy(pixel, wide_palette[line_buffer[j]], 4);
}

}  // namespace

bool write_ppm_header(std::FILE* ppm) {
    return std::fprintf(ppm, "%s\n", ppm_magic) >= 0 &&
           std::fprintf(ppm, "%d %d\n", line_samples, image_lines) >= 0 &&
           std::fprintf(ppm, "%d\n", ppm_maxval) >= 0;
}

PpmStatus write_ppm(const char* base_name, std::FILE* image) {
    const int name_length = std::snprintf(ppm_name, sizeof ppm_name, "%s.ppm", base_name);
    if (name_length < 0 || name_length >= PPM_NAME_SIZE) return cannot_create();
    std::FILE* ppm = create_ppm();
    if (ppm == nullptr) return cannot_create();
    // Checked after the creation, so a refused image leaves an empty file.
    // A negative width comes from a label width from 32,768 up.
    if (line_samples < 0 || line_samples > LINE_BUFFER_SIZE)
        return refuse_size(ppm, PpmStatus::kTooWide, "Image too wide\n\n");
    if (image_lines < 0) return refuse_size(ppm, PpmStatus::kTooTall, "Image too tall\n\n");
    if (!write_ppm_header(ppm)) return write_failed(ppm, false);

    const auto samples = static_cast<std::size_t>(line_samples);
    widen_palette();
    console_printf("      of %d", image_lines);
    for (int i = 0; i < image_lines; ++i) {
        console_printf("%c%5d", '\r', i + 1);
        // How much was read is not looked at: a short image repeats the
        // line buffer's earlier bytes.
        const std::size_t bytes_read = samples > 0 ? std::fread(line_buffer, 1, samples, image) : 0;
        static_cast<void>(bytes_read);
        convert_line(samples);
        if (std::fwrite(pixel_line, 3, samples, ppm) != samples) return write_failed(ppm, true);
    }
    // The close writes what stdio still holds: a full disk may show only here.
    if (std::fclose(ppm) != 0) return write_failed(nullptr, true);
    return PpmStatus::kWritten;
}
