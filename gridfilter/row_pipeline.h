// The rows of a filter pass, moved by two threads beside the flow: one reads
// and decodes input rows ahead into a ring, one encodes and writes output
// rows behind. The flow sees the same operations in the same order as if it
// read and wrote each row itself; only the waiting overlaps.
//
// A failure of a read is handed to the flow with the row whose read failed,
// so that it is reported when the flow reaches that read. A failure of a
// write stops further writes; the flow learns of it from write_failure()
// and drain(), and reports it before anything that came later in its order.
//
// The threads are a speed-up: when one cannot be started, its stage works
// in the flow's own thread (a row read when the flow asks for it, written
// when it is published), with the same bytes and the same failures.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "failures.h"
#include "progress_counter.h"

struct GridFile;

// One row as a record carries it: the 4-byte prefix and the values.
struct RowSlot {
    std::uint8_t prefix[4];
    float* values;
    FailureNumber failure;  // the read's failure number, or no_failure
};

// Row buffers carved out of one allocation and used in turn: row index k
// (from 0) lives in slot k mod size().
class RowRing {
  public:
    RowRing(std::uint64_t value_bytes, std::size_t count)
        : value_bytes_(value_bytes), count_(count) {}
    // False when the memory cannot be had.
    [[nodiscard]] bool allocate();
    RowSlot& operator[](std::uint64_t index) { return slots_[index % count_]; }
    std::size_t size() const { return count_; }
    std::size_t value_bytes() const { return static_cast<std::size_t>(value_bytes_); }

  private:
    std::uint64_t value_bytes_;
    std::size_t count_;
    std::unique_ptr<float[]> storage_;
    std::unique_ptr<RowSlot[]> slots_;
};

class RowSource {
  public:
    // Reads rows 1 to rows_to_read of input, whose header has been read.
    RowSource(GridFile& input, std::int32_t column_count, std::uint64_t rows_to_read,
              int window_height);
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;
    ~RowSource() { stop(); }

    // Allocates the ring and starts the thread when one can be had; false
    // when the memory for the rows is short.
    [[nodiscard]] bool start();

    // Row i (from 1), waiting until it has been read. It stays valid until
    // release_through(i) or later.
    const RowSlot& row(std::uint64_t i);
    // Rows up to i are no longer needed; their slots may be read into again.
    void release_through(std::uint64_t i);

    // Ends the thread's work and waits for it; a read that waits for data
    // (a pipe whose writer stalls) is cut short. After it nothing touches
    // the input any more.
    void stop();

  private:
    void run();
    void read_rows();
    // Reads row i into its slot; false when the read failed.
    bool read_row(std::uint64_t i);

    GridFile& input_;
    std::uint64_t rows_to_read_;
    RowRing ring_;
    std::size_t slack_;  // rows beyond need that a sleeping stage waits for

    ProgressCounter produced_;  // rows read (or failed) so far
    ProgressCounter released_;  // rows the flow no longer needs
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class RowSink {
  public:
    RowSink(GridFile& output, std::int32_t column_count);
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;
    ~RowSink() { finish(); }

    // Allocates the ring and starts the thread when one can be had; false
    // when the memory for the rows is short.
    [[nodiscard]] bool start();

    // The buffer of the next output row, waiting for a free one.
    RowSlot& next();
    // Hands the row taken with next() to the writer.
    void publish();

    // The first write failure so far, without waiting.
    FailureNumber write_failure() const { return failure_.load(); }
    // Waits until every published row has been handed to the file layer;
    // returns the first write failure, or no_failure.
    FailureNumber drain();
    // drain(), then ends the thread.
    void finish();

  private:
    void run();
    // Hands the row of index (from 0) to the file layer, unless a write
    // has failed already.
    void write_row(std::uint64_t index);

    GridFile& output_;
    std::uint64_t record_length_;
    RowRing ring_;
    std::size_t slack_;  // rows beyond need that a sleeping stage waits for

    ProgressCounter published_;
    ProgressCounter written_;
    std::atomic<FailureNumber> failure_{no_failure};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
