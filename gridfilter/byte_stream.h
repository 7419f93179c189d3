// Where the framing gets its bytes from and puts them: tiny interfaces over
// a file descriptor, so that tests can use in-memory sources and sinks.
#pragma once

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
    explicit FdSource(int fd) : fd_(fd) {}
    ReadResult read_some(std::uint8_t* buffer, std::size_t capacity) override;

  private:
    int fd_;
};

class FdSink final : public ByteSink {
  public:
    explicit FdSink(int fd) : fd_(fd) {}
    WriteResult write_all(const std::uint8_t* data, std::size_t size) override;

  private:
    int fd_;
};
