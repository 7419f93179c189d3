#include "row_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "grid_file.h"
#include "thread_start.h"

namespace {

// Rows read ahead and written behind: enough to ride out a stage that the
// system holds up for a while (a slow write, a processor lent elsewhere)
// while the others go on, bounded in bytes so that memory stays a few MiB
// beyond the window rows whatever the width.
constexpr std::uint64_t ring_bytes = std::uint64_t{2} << 20;
constexpr std::size_t max_ring_rows = 96;

std::size_t ring_rows(std::uint64_t row_bytes, std::size_t minimum) {
    const std::uint64_t fit = row_bytes == 0 ? max_ring_rows : ring_bytes / row_bytes;
    return std::max<std::size_t>(minimum, std::min<std::uint64_t>(fit, max_ring_rows));
}

// Rows start on 64-byte boundaries, as the vector filter likes them.
std::uint64_t stride_of(std::uint64_t value_bytes) {
    return (value_bytes / 4 + 15) / 16 * 16;
}

// A request beyond the machine's memory is refused before it is tried.
bool fits_memory(std::uint64_t floats) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return true;
    return floats <= static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
}

}  // namespace

bool RowRing::allocate() {
    const std::uint64_t stride = stride_of(value_bytes_);
    const std::uint64_t total = stride * count_ + 16;
    if (!fits_memory(total)) return false;
    storage_.reset(new (std::nothrow) float[total]);
    slots_.reset(new (std::nothrow) RowSlot[count_]);
    if (!storage_ || !slots_) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    float* base = storage_.get() + ((64 - address % 64) % 64) / sizeof(float);
    for (std::size_t k = 0; k < count_; ++k)
        slots_[k] = {{0, 0, 0, 0}, base + stride * k, no_failure};
    return true;
}

// ---------------------------------------------------------------------------
// Reading ahead

RowSource::RowSource(GridFile& input, std::int32_t column_count, std::uint64_t rows_to_read,
                     int window_height)
    : input_(input),
      rows_to_read_(rows_to_read),
      ring_(
          4 * row_value_count(column_count),
          ring_rows(row_record_length(column_count), static_cast<std::size_t>(window_height) + 2)),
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
    for (std::uint64_t i = 1; i <= rows_to_read_; ++i) {
        // Slot i - 1 is free once row i - size is released; asleep, the
        // reader waits for slack more rows to be free.
        if (i > ring_.size())
            released_.wait_until(
                [&] { return stopping_.load() || i - 1 - released_.value() < ring_.size(); },
                i - ring_.size() + slack_);
        if (stopping_.load()) return;
        if (!read_row(i)) return;  // nothing after a failed read is read
    }
}

bool RowSource::read_row(std::uint64_t i) {
    RowSlot& slot = ring_[i - 1];
    const ReadField fields[] = {{slot.prefix, 4}, {slot.values, ring_.value_bytes()}};
    slot.failure = read_grid_record_status(input_, fields);
    produced_.advance_to(i);
    return slot.failure == no_failure;
}

const RowSlot& RowSource::row(std::uint64_t i) {
    if (!thread_.joinable()) {
        while (produced_.value() < i && read_row(produced_.value() + 1)) {
        }
        return ring_[i - 1];
    }
    if (produced_.value() < i)
        produced_.wait_until([&] { return produced_.value() >= i; },
                             std::min(i + slack_, rows_to_read_));
    return ring_[i - 1];
}

void RowSource::release_through(std::uint64_t i) {
    if (i > released_.value()) released_.advance_to(i);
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
    : output_(output),
      record_length_(row_record_length(column_count)),
      ring_(4 * row_value_count(column_count), ring_rows(row_record_length(column_count), 2)),
      slack_(ring_.size() / 2) {}

bool RowSink::start() {
    if (!ring_.allocate()) return false;
    // Without the thread, publish() writes each row itself.
    (void)start_thread(thread_, [this] { run(); });
    return true;
}

void RowSink::run() {
    for (std::uint64_t index = 0;; ++index) {
        // Asleep, the writer waits for slack more rows than it needs; drain()
        // and finish() wake it for the last ones.
        published_.wait_until([&] { return stopping_.load() || published_.value() > index; },
                              index + 1 + slack_);
        if (published_.value() <= index) return;  // stopping, and every row is out
        write_row(index);
    }
}

void RowSink::write_row(std::uint64_t index) {
    // After a failed write nothing more is written: the flow ends the run
    // with that failure as soon as it looks.
    if (failure_.load() == no_failure) {
        const RowSlot& slot = ring_[index];
        const WriteField fields[] = {{slot.prefix, 4}, {slot.values, ring_.value_bytes()}};
        const FailureNumber failure = write_grid_record_status(output_, record_length_, fields);
        if (failure != no_failure) failure_.store(failure);
    }
    written_.advance_to(index + 1);
}

RowSlot& RowSink::next() {
    const std::uint64_t index = published_.value();
    if (index - written_.value() >= ring_.size())
        written_.wait_until([&] { return index - written_.value() < ring_.size(); },
                            index - ring_.size() + 1 + slack_);
    return ring_[index];
}

void RowSink::publish() {
    const std::uint64_t index = published_.value();
    published_.advance_to(index + 1);
    if (!thread_.joinable()) write_row(index);
}

FailureNumber RowSink::drain() {
    const std::uint64_t target = published_.value();
    published_.wake();
    written_.wait_until([&] { return written_.value() >= target; }, target);
    return failure_.load();
}

void RowSink::finish() {
    if (!thread_.joinable()) return;
    (void)drain();
    stopping_.store(true);
    published_.wake();
    thread_.join();
}
