// The rows of a filter pass, moved by two threads beside the flow: one reads
// and decodes input rows ahead into a ring, one encodes and writes output
// rows behind. The flow sees the same operations in the same order as if it
// read and wrote each row itself; only the waiting overlaps.
//
// Rows pass between the threads in batches of some tens of KiB (a single
// row when rows are wide), so that a narrow row costs no more handoff than
// its bytes are worth: each side counts its rows on its own and tells the
// other at the end of a batch, and also before it waits for the other or
// for the system, so that no row is held back from a side that needs it.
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

// What a row record carries besides its values, which the ring keeps apart
// (RowRing::values): the 4-byte prefix. A narrow row thus moves between the
// threads no more bytes than its record holds.
struct RowSlot {
    std::uint8_t prefix[4];
};

// Row buffers carved out of one allocation and used in turn: row index k
// (from 0) lives in slot k mod size(). The size is a power of two.
class RowRing {
  public:
    // Room for the rows that fit a few MiB, at least minimum_rows.
    RowRing(std::uint64_t value_bytes, std::size_t minimum_rows);
    // False when the memory cannot be had.
    [[nodiscard]] bool allocate();
    RowSlot& operator[](std::uint64_t index) { return slots_[index & (count_ - 1)]; }
    // The values of row index, without a look at its slot.
    float* values(std::uint64_t index) { return base_ + stride_ * (index & (count_ - 1)); }
    std::size_t size() const { return count_; }
    std::size_t value_bytes() const { return static_cast<std::size_t>(value_bytes_); }
    // Rows handed between the threads at a time.
    std::size_t batch() const { return batch_; }

  private:
    std::uint64_t value_bytes_;
    std::size_t count_;
    std::size_t batch_;
    std::unique_ptr<float[]> storage_;
    std::unique_ptr<RowSlot[]> slots_;
    float* base_ = nullptr;
    std::size_t stride_ = 0;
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
    const RowSlot& row(std::uint64_t i) {
        if (i > seen_produced_) wait_for_row(i);
        return ring_[i - 1];
    }
    // The values of row i, which row(i) has waited for.
    const float* values(std::uint64_t i) { return ring_.values(i - 1); }
    // The failure of the read of row i, which row(i) has waited for, or
    // no_failure.
    FailureNumber failure(std::uint64_t i) const {
        return failed_row_.load(std::memory_order_acquire) == i ? read_failure_ : no_failure;
    }
    // Rows up to i are no longer needed; their slots may be read into again.
    void release_through(std::uint64_t i) {
        if (i <= released_here_) return;
        released_here_ = i;
        if (released_here_ - released_told_ >= ring_.batch()) tell_released();
    }

    // Ends the thread's work and waits for it; a read that waits for data
    // (a pipe whose writer stalls) is cut short. After it nothing touches
    // the input any more.
    void stop();

  private:
    void run();
    void read_rows();
    // Reads row i into its slot; false when the read failed.
    bool read_row(std::uint64_t i);
    void wait_for_row(std::uint64_t i);
    void tell_released();

    GridFile& input_;
    std::uint64_t rows_to_read_;
    std::uint64_t framed_row_size_;
    RowRing ring_;
    std::size_t slack_;  // rows beyond need that a sleeping stage waits for

    ProgressCounter produced_;  // rows read (or failed) so far, told in batches
    ProgressCounter released_;  // rows the flow no longer needs, told in batches
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // The one failed read, if any (nothing after it is read): its row, set
    // once after its failure number, and read by the flow at every row.
    alignas(64) std::atomic<std::uint64_t> failed_row_{0};
    FailureNumber read_failure_ = no_failure;

    // The flow's own view, on its thread only: a line of its own.
    alignas(64) std::uint64_t seen_produced_ = 0;  // rows known to be read
    std::uint64_t released_here_ = 0;              // rows released by the flow
    std::uint64_t released_told_ = 0;              // of those, told to the reader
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
    RowSlot& next() {
        if (published_here_ - seen_written_ >= ring_.size()) wait_for_room();
        return ring_[published_here_];
    }
    // The values of the row taken with next().
    float* next_values() { return ring_.values(published_here_); }
    // Hands the row taken with next() to the writer.
    void publish() {
        ++published_here_;
        if (!thread_.joinable())
            write_published();
        else if (published_here_ - published_told_ >= ring_.batch())
            tell_published();
    }

    // The first write failure so far, without waiting.
    FailureNumber write_failure() const { return failure_.load(std::memory_order_relaxed); }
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
    // Without the thread: writes the row just published.
    void write_published();
    void wait_for_room();
    void tell_published();

    GridFile& output_;
    std::uint64_t record_length_;
    RowRing ring_;
    std::size_t slack_;  // rows beyond need that a sleeping stage waits for

    ProgressCounter published_;  // rows the flow has filled, told in batches
    ProgressCounter written_;    // rows handed to the file layer, told in batches
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    // Read by the flow at every row, written once: a line of its own.
    alignas(64) std::atomic<FailureNumber> failure_{no_failure};

    // The flow's own view, on its thread only: a line of its own.
    alignas(64) std::uint64_t published_here_ = 0;  // rows published by the flow
    std::uint64_t published_told_ = 0;              // of those, told to the writer
    std::uint64_t seen_written_ = 0;                // rows known to be written
};
