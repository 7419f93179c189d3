// Where the framing gets its bytes from and puts them: tiny interfaces over
// a file descriptor, so that tests can use in-memory sources and sinks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The result of one read: n bytes, or 0 with error 0 at the end of the data,
// or 0 with an errno value.
struct ReadResult {
    std::size_t n;
    int error;
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads at most capacity bytes; may return fewer before the end.
    virtual ReadResult read_some(std::uint8_t* buffer, std::size_t capacity) = 0;
};

// The result of writing a block: how many of its bytes the system took, and
// why it stopped when it did not take them all (an errno value, or 0 when a
// write took nothing and reported nothing: a full disk).
struct WriteResult {
    std::size_t written;
    int error;
    bool ok() const { return error == 0 && !stalled; }
    bool stalled;
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all size bytes, continuing after short writes, until done or a
    // write fails or takes nothing.
    virtual WriteResult write_all(const std::uint8_t* data, std::size_t size) = 0;
};

// A file descriptor that the caller owns; these never close it.
class FdSource final : public ByteSource {
  public:
    // waits_for_data: the descriptor is no regular file (a pipe, a FIFO, a
    // terminal), so that a read may wait for a writer for ever; such reads
    // look at cancel() every few milliseconds while they wait.
    explicit FdSource(int fd, bool waits_for_data = false)
        : fd_(fd), waits_for_data_(waits_for_data) {}
    ReadResult read_some(std::uint8_t* buffer, std::size_t capacity) override;

    // From any thread: the read under way, and every later one, fails with
    // ECANCELED, so that a thread reading ahead can be stopped.
    void cancel() { cancelled_.store(true); }

  private:
    int fd_;
    bool waits_for_data_;
    std::atomic<bool> cancelled_{false};
};

class FdSink final : public ByteSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    WriteResult write_all(const std::uint8_t* data, std::size_t size) override;

  private:
    int fd_;
};

// A terminal, a printer or any other character device.
bool is_character_device(int fd);
