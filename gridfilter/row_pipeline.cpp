#include "row_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "grid_file.h"
#include "segment_format.h"
#include "thread_start.h"

namespace {

// Rows read ahead and written behind: enough to ride out a stage that the
// system holds up for a while (a slow write, a processor lent elsewhere)
// while the others go on, bounded in bytes so that memory stays a few MiB
// beyond the window rows whatever the width and however many the rows.
constexpr std::uint64_t ring_bytes = std::uint64_t{2} << 20;
// Narrow rows pass in a few nanoseconds each: their ring holds at least
// narrow_ring_rows and otherwise what fits narrow_ring_bytes, up to
// max_ring_rows, so that it takes no more memory than the ring of wide
// rows. Within that, a larger ring lets a sleeping stage sleep through more
// rows (the slack is half the ring) and be woken less often: on a grid of
// one column, 131,072 rows ran the pass some 20 % faster than 16,384.
constexpr std::uint64_t narrow_ring_rows = 16384;
constexpr std::uint64_t narrow_ring_bytes = std::uint64_t{1} << 20;
constexpr std::uint64_t max_ring_rows = 131072;

// Rows handed between the threads at a time: about this many bytes of
// them, and at most an eighth of the ring, so that both sides always have
// rows to work on while the other fills or empties a batch.
constexpr std::uint64_t batch_bytes = std::uint64_t{64} << 10;

// Wide rows start on 64-byte boundaries, as the vector filter likes them;
// narrow rows lie side by side.
std::uint64_t stride_of(std::uint64_t value_bytes) {
    const std::uint64_t floats = value_bytes / 4;
    return floats > max_side_by_side_values ? (floats + 15) / 16 * 16 : floats;
}

// What one row takes of a ring: its values and its prefix.
std::uint64_t row_footprint(std::uint64_t value_bytes) {
    return 4 * stride_of(value_bytes) + 4;
}

std::size_t ring_rows(std::uint64_t value_bytes, std::size_t minimum) {
    const std::uint64_t footprint = row_footprint(value_bytes);
    const std::uint64_t fit =
        std::min({ring_bytes / footprint, std::max(narrow_ring_rows, narrow_ring_bytes / footprint),
                  max_ring_rows});
    std::size_t rows = 1;
    while (rows < minimum || rows * 2 <= fit) rows *= 2;
    return rows;
}

std::size_t batch_rows(std::uint64_t value_bytes, std::size_t ring_size) {
    const std::uint64_t fit = batch_bytes / row_footprint(value_bytes);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 1, ring_size / 8));
}

// A request beyond the machine's memory is refused before it is tried.
bool fits_memory(std::uint64_t floats) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return true;
    return floats <= static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
}

}  // namespace

RowRing::RowRing(std::uint64_t value_bytes, std::size_t minimum_rows)
    : value_bytes_(value_bytes),
      count_(ring_rows(value_bytes, minimum_rows)),
      batch_(batch_rows(value_bytes, count_)) {}

bool RowRing::allocate() {
    const std::uint64_t stride = stride_of(value_bytes_);
    const std::uint64_t total = stride * count_ + 16;
    if (!fits_memory(total)) return false;
    storage_.reset(new (std::nothrow) float[total]);
    prefixes_.reset(new (std::nothrow) std::uint8_t[4 * count_]());
    if (!storage_ || !prefixes_) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    base_ = storage_.get() + ((64 - address % 64) % 64) / sizeof(float);
    stride_ = static_cast<std::size_t>(stride);
    return true;
}

// ---------------------------------------------------------------------------
// Reading ahead

RowSource::RowSource(GridFile& input, std::int32_t column_count, std::uint64_t rows_to_read,
                     int window_height)
    : input_(input),
      rows_to_read_(rows_to_read),
      framed_row_size_(framed_record_size(row_record_length(column_count))),
      ring_(4 * row_value_count(column_count), static_cast<std::size_t>(window_height) + 2),
      // The flow holds the window rows: the reader can be at most
      // size - window_height rows ahead of what the flow waits for.
      slack_(std::min<std::size_t>(ring_.size() / 2,
                                   ring_.size() - static_cast<std::size_t>(window_height))) {}

bool RowSource::start() {
    if (!ring_.allocate()) return false;
    // Without the thread, row() reads each row when the flow reaches it.
    (void)start_thread(thread_, [this] { run(); });
    return true;
}

void RowSource::run() {
    read_rows();
    // The flow may be asleep waiting for rows that will not come.
    produced_.wake();
}

void RowSource::read_rows() {
    const std::uint64_t size = ring_.size();
    std::uint64_t told = 0;             // rows told to the flow
    std::uint64_t room_through = size;  // rows that fit the ring as far as the reader knows
    std::uint64_t batch_end = ring_.batch();
    const auto tell = [&](std::uint64_t rows) {
        if (rows > told) produced_.advance_to(told = rows);
    };
    for (std::uint64_t i = 1; i <= rows_to_read_;) {
        // Slot i - 1 is free once row i - size is released; asleep, the
        // reader waits for slack more rows to be free. The rows read so
        // far go to the flow first: it may be waiting for them.
        if (i > room_through) {
            tell(i - 1);
            room_through = released_.value() + size;
            if (i > room_through) {
                produced_.wake();
                released_.wait_until(
                    [&] { return stopping_.load() || i - released_.value() <= size; },
                    i - size + slack_);
                room_through = released_.value() + size;
            }
        }
        if (stopping_.load(std::memory_order_relaxed)) return;
        // The rows up to the end of the batch that lie in the file buffer,
        // in one go; then a row that is not there (or not as the others)
        // by the general read, which waits for the system.
        const std::uint64_t last = std::min({room_through, rows_to_read_, batch_end});
        i += read_buffered_rows(i, last - i + 1);
        if (i <= last) {
            if (grid_input_buffered(input_) < framed_row_size_) tell(i - 1);
            if (!read_row(i)) {  // nothing after a failed read is read
                tell(i);
                return;
            }
            ++i;
        }
        if (i > batch_end) {
            tell(i - 1);
            batch_end = i - 1 + ring_.batch();
        }
    }
    tell(rows_to_read_);
}

std::uint64_t RowSource::read_buffered_rows(std::uint64_t i, std::uint64_t count) {
    if (!ring_.side_by_side()) return 0;
    std::uint64_t read = 0;
    while (read < count) {
        const std::uint64_t index = i - 1 + read;
        const std::uint64_t n = std::min<std::uint64_t>(count - read, ring_.contiguous_from(index));
        const std::uint64_t got = read_buffered_grid_rows(
            input_, ring_.prefix(index), ring_.values(index), ring_.value_bytes(), n);
        read += got;
        if (got < n) break;
    }
    return read;
}

bool RowSource::read_row(std::uint64_t i) {
    const ReadField fields[] = {{ring_.prefix(i - 1), 4},
                                {ring_.values(i - 1), ring_.value_bytes()}};
    const FailureNumber failure = read_grid_record_status(input_, fields);
    if (failure == no_failure) return true;
    read_failure_ = failure;
    failed_row_.store(i, std::memory_order_release);
    return false;
}

void RowSource::wait_for_row(std::uint64_t i) {
    if (!thread_.joinable()) {
        // Without the thread the flow reads each row as it reaches it.
        while (seen_produced_ < i) {
            const bool read = read_row(seen_produced_ + 1);
            produced_.advance_to(++seen_produced_);
            if (!read) return;
        }
        return;
    }
    seen_produced_ = produced_.value();
    if (seen_produced_ >= i) return;
    // The reader may be waiting for room.
    tell_released();
    released_.wake();
    produced_.wait_until([&] { return produced_.value() >= i; },
                         std::min(i + slack_, rows_to_read_));
    seen_produced_ = produced_.value();
}

void RowSource::tell_released() {
    if (released_here_ == released_told_) return;
    released_told_ = released_here_;
    released_.advance_to(released_told_);
}

void RowSource::stop() {
    stopping_.store(true);
    released_.wake();
    if (!thread_.joinable()) return;
    cancel_grid_reads(input_);
    thread_.join();
}

// ---------------------------------------------------------------------------
// Writing behind

RowSink::RowSink(GridFile& output, std::int32_t column_count)
    : output_(output), ring_(4 * row_value_count(column_count), 2), slack_(ring_.size() / 2) {}

bool RowSink::start() {
    if (!ring_.allocate()) return false;
    // Without the thread, publish() writes each row itself.
    (void)start_thread(thread_, [this] { run(); });
    return true;
}

void RowSink::run() {
    std::uint64_t seen = 0;  // rows known to be published
    std::uint64_t told = 0;  // rows told to the flow as written
    for (std::uint64_t index = 0;;) {
        if (index == seen) {
            seen = published_.value();
            if (index == seen) {
                // Every row so far is out; the flow may be waiting for room.
                if (index > told) written_.advance_to(told = index);
                written_.wake();
                // Asleep, the writer waits for slack more rows than it
                // needs; drain() and finish() wake it for the last ones.
                published_.wait_until(
                    [&] { return stopping_.load() || published_.value() > index; },
                    index + 1 + slack_);
                seen = published_.value();
                if (index == seen) return;  // stopping, and every row is out
            }
        }
        // The rows published so far, as far as they lie side by side and
        // up to the end of the batch.
        std::uint64_t n = std::min(seen - index, told + ring_.batch() - index);
        if (ring_.side_by_side())
            n = std::min<std::uint64_t>(n, ring_.contiguous_from(index));
        else
            n = 1;
        write_rows(index, n);
        index += n;
        if (index - told >= ring_.batch()) written_.advance_to(told = index);
    }
}

void RowSink::write_rows(std::uint64_t index, std::uint64_t count) {
    // After a failed write nothing more is written: the flow ends the run
    // with that failure as soon as it looks.
    if (failure_.load(std::memory_order_relaxed) != no_failure) return;
    const FailureNumber failure =
        write_grid_rows_status(output_, ring_.prefix(index), ring_.values(index),
                               ring_.value_bytes(), static_cast<std::size_t>(count));
    if (failure != no_failure) failure_.store(failure);
}

void RowSink::write_published(std::size_t rows) {
    write_rows(published_here_ - rows, rows);
    published_.advance_to(published_told_ = published_here_);
    written_.advance_to(seen_written_ = published_here_);
}

void RowSink::wait_for_room() {
    seen_written_ = written_.value();
    const std::uint64_t index = published_here_;
    if (index - seen_written_ < ring_.size()) return;
    // The writer may be waiting for the rows the flow holds.
    tell_published();
    published_.wake();
    written_.wait_until([&] { return index - written_.value() < ring_.size(); },
                        index - ring_.size() + 1 + slack_);
    seen_written_ = written_.value();
}

void RowSink::tell_published() {
    if (published_here_ == published_told_) return;
    published_told_ = published_here_;
    published_.advance_to(published_told_);
}

FailureNumber RowSink::drain() {
    tell_published();
    const std::uint64_t target = published_here_;
    published_.wake();
    written_.wait_until([&] { return written_.value() >= target; }, target);
    seen_written_ = written_.value();
    return failure_.load();
}

void RowSink::finish() {
    if (!thread_.joinable()) return;
    (void)drain();
    stopping_.store(true);
    published_.wake();
    thread_.join();
}
