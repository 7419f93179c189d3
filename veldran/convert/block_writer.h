// The PPM file's output: blocks of BLOCK_SIZE bytes, each written with one
// write(2) straight from its page-aligned buffer. The caller fills a block
// while a thread of the writer's own writes the blocks before it (up to
// BLOCK_COUNT blocks are in hand at once); when that thread cannot start (a
// process limit, no memory), each block is written by the caller as it is
// handed over. After a failed write (a full disk, the file size limit)
// nothing more is written.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t BLOCK_SIZE = 256 * 1024;
constexpr std::uint32_t BLOCK_COUNT = 4;
// How far past BLOCK_SIZE the caller may fill a block before handing it over.
constexpr std::size_t BLOCK_SPARE = 128 * 1024;

// Starts the output to the open file; returns the first block's buffer.
std::uint8_t* begin_blocks(int fd);

// Hands over the first BLOCK_SIZE bytes of the block being filled and
// returns the next block's buffer, which starts with the `carried` bytes
// that the caller filled past BLOCK_SIZE. nullptr after a failed write: the
// output is then over.
[[nodiscard]] std::uint8_t* next_block(std::size_t carried);

// Hands over the first `size` bytes of the block being filled as the last
// and waits until every block is written; false when a write failed.
[[nodiscard]] bool end_blocks(std::size_t size);
