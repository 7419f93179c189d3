#include "byte_stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// How long a read that waits for data goes between two looks at cancel().
constexpr int cancel_look_ms = 10;

}  // namespace

ReadResult FdSource::read_some(std::uint8_t* buffer, std::size_t capacity) {
    for (;;) {
        if (cancelled_.load()) return {0, ECANCELED};
        if (waits_for_data_) {
            pollfd ready{fd_, POLLIN, 0};
            const int n = ::poll(&ready, 1, cancel_look_ms);
            if (n == 0 || (n < 0 && errno == EINTR)) continue;
            // Data, the end, or an error: the read says which.
        }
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

bool is_character_device(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode);
}
