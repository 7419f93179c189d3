// The PPM file's output in blocks, written behind the caller.
#include "block_writer.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Page-aligned like the file's pages: the header is part of the first
// block, so every block also starts on a page of the file.
constexpr std::size_t kPageSize = 4096;
alignas(kPageSize) std::uint8_t blocks[BLOCK_COUNT][BLOCK_SIZE + BLOCK_SPARE];
std::size_t block_bytes[BLOCK_COUNT];

int output_fd = -1;
std::uint32_t filling = 0;  // the block the caller fills: block k is in slot k % BLOCK_COUNT
// Blocks handed to the writer, the last of them marked with kLastBlock, and
// blocks the writer is done with (written, or passed over after a failure).
constexpr std::uint32_t kLastBlock = 0x8000'0000;
std::atomic<std::uint32_t> blocks_handed{0};
std::atomic<std::uint32_t> blocks_done{0};
std::atomic<bool> output_failed{false};
pthread_t writer;
bool writer_tried = false;
bool writing_behind = false;

std::uint8_t* slot(std::uint32_t k) {
    return blocks[k % BLOCK_COUNT];
}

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

void write_block(std::uint32_t k) {
    if (!output_failed.load() && !write_all(slot(k), block_bytes[k % BLOCK_COUNT]))
        output_failed.store(true);
}

void* write_handed_blocks(void*) {
    for (std::uint32_t k = 0;; ++k) {
        std::uint32_t handed;
        while (((handed = blocks_handed.load()) & ~kLastBlock) == k) {
            if ((handed & kLastBlock) != 0) return nullptr;
            blocks_handed.wait(handed);
        }
        write_block(k);
        blocks_done.store(k + 1);
        blocks_done.notify_one();
    }
}

// The writer keeps the signals that its own writes raise (SIGXFSZ beyond
// the file size limit, SIGPIPE) and the faults; every other signal goes to
// the caller's thread, whose handlers look after the terminal.
void start_writer() {
    writer_tried = true;
    sigset_t others, saved;
    sigfillset(&others);
    for (const int own : {SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigdelset(&others, own);
    pthread_sigmask(SIG_BLOCK, &others, &saved);
    writing_behind = pthread_create(&writer, nullptr, write_handed_blocks, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Hands blocks 0 to count - 1 over, the last one marked when `last`.
void hand_over(std::uint32_t count, bool last) {
    blocks_handed.store(last ? count | kLastBlock : count);
    blocks_handed.notify_one();
}

void stop_writer(std::uint32_t count) {
    hand_over(count, true);
    pthread_join(writer, nullptr);
    writing_behind = false;
}

}  // namespace

std::uint8_t* begin_blocks(int fd) {
    output_fd = fd;
    filling = 0;
    blocks_handed.store(0);
    blocks_done.store(0);
    output_failed.store(false);
    writer_tried = false;
    writing_behind = false;
    return slot(0);
}

std::uint8_t* next_block(std::size_t carried) {
    const std::uint32_t k = filling++;
    block_bytes[k % BLOCK_COUNT] = BLOCK_SIZE;
    // A picture of one block never starts the thread.
    if (!writer_tried) start_writer();
    if (writing_behind) {
        hand_over(k + 1, false);
        // Block k + 1 takes the slot of block k + 1 - BLOCK_COUNT.
        std::uint32_t done;
        while ((done = blocks_done.load()) + BLOCK_COUNT < k + 2) blocks_done.wait(done);
    } else {
        write_block(k);
    }
    if (output_failed.load()) {
        if (writing_behind) stop_writer(k + 1);
        return nullptr;
    }
    std::memcpy(slot(k + 1), slot(k) + BLOCK_SIZE, carried);
    return slot(k + 1);
}

bool end_blocks(std::size_t size) {
    const std::uint32_t k = filling;
    block_bytes[k % BLOCK_COUNT] = size;
    if (writing_behind) {
        stop_writer(k + 1);
    } else {
        write_block(k);
    }
    return !output_failed.load();
}
