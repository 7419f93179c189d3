// The PPM file's output in blocks.
#include "block_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The kernel copies out of a page-aligned buffer several times faster than
// out of one that starts a few bytes into a page.
constexpr std::size_t kPageSize = 4096;
alignas(kPageSize) std::uint8_t block[BLOCK_SIZE + BLOCK_SPARE];

int output_fd = -1;
bool output_failed = false;

// Writes all the bytes, going on after a short write or an interruption;
// false when the file takes no more.
bool write_all(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(output_fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

void write_block(std::size_t size) {
    if (!output_failed && !write_all(block, size)) output_failed = true;
}

}  // namespace

std::uint8_t* begin_blocks(int fd) {
    output_fd = fd;
    output_failed = false;
    return block;
}

std::uint8_t* next_block(std::size_t carried) {
    write_block(BLOCK_SIZE);
    if (output_failed) return nullptr;
    std::memcpy(block, block + BLOCK_SIZE, carried);
    return block;
}

bool end_blocks(std::size_t size) {
    write_block(size);
    return !output_failed;
}
