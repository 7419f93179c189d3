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
// Narrow rows (up to max_side_by_side_values values) lie side by side, and
// each stage takes a run of them at once: the reader the rows that lie
// whole in the file buffer, the flow a run to filter as one long row, the
// writer the rows published so far.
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

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "failures.h"
#include "progress_counter.h"

struct GridFile;

// Rows of this many values or fewer lie side by side in a ring, so that a
// run of them is one array (of values, and of prefixes) that the flow
// filters and the threads read and write as a whole.
inline constexpr std::uint64_t max_side_by_side_values = 64;

// Row buffers carved out of one allocation and used in turn: row index k
// (from 0) lives in slot k mod size(). The size is a power of two. A row's
// values and its 4-byte prefix are kept apart, so that a narrow row moves
// between the threads no more bytes than its record holds.
class RowRing {
  public:
    // Room for the rows that fit a few MiB, at least minimum_rows.
    RowRing(std::uint64_t value_bytes, std::size_t minimum_rows);
    // False when the memory cannot be had.
    [[nodiscard]] bool allocate();
    std::uint8_t* prefix(std::uint64_t index) { return prefixes_.get() + 4 * slot(index); }
    float* values(std::uint64_t index) { return base_ + stride_ * slot(index); }
    // The slots from index's on to the end of the ring: rows that lie side
    // by side, when rows do (side_by_side()).
    std::size_t contiguous_from(std::uint64_t index) const { return count_ - slot(index); }
    bool side_by_side() const { return stride_ * 4 == value_bytes_; }
    std::size_t size() const { return count_; }
    std::size_t value_bytes() const { return static_cast<std::size_t>(value_bytes_); }
    // Rows handed between the threads at a time.
    std::size_t batch() const { return batch_; }

  private:
    std::size_t slot(std::uint64_t index) const {
        return static_cast<std::size_t>(index & (count_ - 1));
    }

    std::uint64_t value_bytes_;
    std::size_t count_;
    std::size_t batch_;
    std::unique_ptr<float[]> storage_;
    std::unique_ptr<std::uint8_t[]> prefixes_;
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

    // Waits until row i (from 1) has been read. Its prefix and values stay
    // valid until release_through(i) or later.
    void wait_for(std::uint64_t i) {
        if (i > seen_produced_) wait_for_row(i);
    }
    // Waits for row i, then the last row from i on that is known to be read
    // with no failed read from row i to it: i - 1 when the read of row i
    // itself failed.
    std::uint64_t read_through(std::uint64_t i) {
        wait_for(i);
        const std::uint64_t failed = failed_row_.load(std::memory_order_acquire);
        return failed != 0 && failed <= seen_produced_ ? failed - 1 : seen_produced_;
    }
    const std::uint8_t* prefix(std::uint64_t i) { return ring_.prefix(i - 1); }
    const float* values(std::uint64_t i) { return ring_.values(i - 1); }
    // Rows from row i on that lie side by side in the ring (when rows do).
    std::size_t contiguous_from(std::uint64_t i) const { return ring_.contiguous_from(i - 1); }
    bool side_by_side() const { return ring_.side_by_side(); }
    // Rows told to the flow at a time: the most it takes in one run.
    std::size_t batch() const { return ring_.batch(); }
    // The failure of the read of row i, which has been waited for, or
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
    // Reads rows from i on, up to count of them, as far as they lie in the
    // file buffer; returns how many.
    std::uint64_t read_buffered_rows(std::uint64_t i, std::uint64_t count);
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

    // Waits for a free row buffer; returns how many are free from the next
    // one on that lie side by side (up to the ring's end), at least 1.
    std::size_t room() {
        if (published_here_ - seen_written_ >= ring_.size()) wait_for_room();
        const std::uint64_t free = ring_.size() - (published_here_ - seen_written_);
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(free, ring_.contiguous_from(published_here_)));
    }
    // The buffers of the next output row and of the q-th after it, which
    // room() has waited for; they follow one another when rows lie side by
    // side.
    float* next_values(std::size_t q = 0) { return ring_.values(published_here_ + q); }
    std::uint8_t* next_prefix(std::size_t q = 0) { return ring_.prefix(published_here_ + q); }
    // Hands the next rows (as many as room() said at most) to the writer.
    void publish(std::size_t rows = 1) {
        published_here_ += rows;
        if (!thread_.joinable())
            write_published(rows);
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
    // Hands count rows from index (from 0) on, which lie side by side when
    // count > 1, to the file layer, unless a write has failed already.
    void write_rows(std::uint64_t index, std::uint64_t count);
    // Without the thread: writes the rows just published.
    void write_published(std::size_t rows);
    void wait_for_room();
    void tell_published();

    GridFile& output_;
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
