/*
 * Moves bytes through file descriptors with POSIX read and write, repeating calls that a signal
 * interrupted and capping each request at SSIZE_MAX.
 */
#include "byte_stream.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

ReadResult FdSource::read_some(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, capacity < SSIZE_MAX ? capacity : SSIZE_MAX);
        if (got >= 0) return {static_cast<std::size_t>(got), 0};
        if (errno != EINTR) return {0, errno};
    }
}

WriteResult FdSink::write_all(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = size - done < SSIZE_MAX ? size - done : SSIZE_MAX;
        const ssize_t put = ::write(fd_, data + done, want);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return {done, errno, false};
        // A write that takes nothing is reported as a stall, because repeating it could loop
        // forever.
        if (put == 0) return {done, 0, true};
        done += static_cast<std::size_t>(put);
    }
    return {done, 0, false};
}
