#include "row_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "grid_file.h"

namespace {

// Rows read ahead and written behind: enough to smooth out the system's
// reads and writes, bounded in bytes so that memory stays a few MiB beyond
// the window rows whatever the width.
constexpr std::uint64_t ring_bytes = std::uint64_t{4} << 20;
constexpr std::size_t max_ring_rows = 16;

std::size_t ring_rows(std::uint64_t row_bytes, std::size_t minimum) {
    const std::uint64_t fit = row_bytes == 0 ? max_ring_rows : ring_bytes / row_bytes;
    return std::max<std::size_t>(minimum, std::min<std::uint64_t>(fit, max_ring_rows));
}

// Rows start on 64-byte boundaries, as the vector filter likes them.
std::uint64_t stride_of(std::uint64_t value_bytes) {
    return (value_bytes / 4 + 15) / 16 * 16;
}

bool fits_memory(std::uint64_t floats) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return true;
    return floats <= static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
}

// Carves count rows out of one allocation; false when it cannot be had.
bool allocate_rows(std::size_t count, std::uint64_t value_bytes, std::unique_ptr<float[]>& storage,
                   std::unique_ptr<RowSlot[]>& slots) {
    const std::uint64_t stride = stride_of(value_bytes);
    const std::uint64_t total = stride * count + 16;
    if (!fits_memory(total)) return false;
    storage.reset(new (std::nothrow) float[total]);
    slots.reset(new (std::nothrow) RowSlot[count]);
    if (!storage || !slots) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(storage.get());
    float* base = storage.get() + ((64 - address % 64) % 64) / sizeof(float);
    for (std::size_t k = 0; k < count; ++k) slots[k] = {{0, 0, 0, 0}, base + stride * k, 0};
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading ahead

RowSource::RowSource(GridFile& input, std::int32_t column_count, std::uint64_t rows_to_read,
                     int window_height)
    : input_(input),
      value_bytes_(4 * row_value_count(column_count)),
      rows_to_read_(rows_to_read),
      slot_count_(ring_rows(value_bytes_ + 4, static_cast<std::size_t>(window_height) + 2)) {}

bool RowSource::start() {
    if (!allocate_rows(slot_count_, value_bytes_, storage_, slots_)) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void RowSource::run() {
    for (std::uint64_t i = 1; i <= rows_to_read_; ++i) {
        released_.wait_until([&] {
            return stopping_.load(std::memory_order_seq_cst) ||
                   i - 1 - released_.value() < slot_count_;
        });
        if (stopping_.load(std::memory_order_seq_cst)) return;
        RowSlot& slot = slots_[(i - 1) % slot_count_];
        const ReadField fields[] = {{slot.prefix, 4},
                                    {slot.values, static_cast<std::size_t>(value_bytes_)}};
        slot.failure = read_grid_record_status(input_, fields);
        produced_.advance_to(i);
        if (slot.failure != 0) return;  // nothing after a failed read is read
    }
}

const RowSlot& RowSource::row(std::uint64_t i) {
    produced_.wait_until([&] { return produced_.value() >= i; });
    return slots_[(i - 1) % slot_count_];
}

void RowSource::release_through(std::uint64_t i) {
    if (i > released_.value()) released_.advance_to(i);
}

void RowSource::abandon() {
    stopping_.store(true, std::memory_order_seq_cst);
    released_.wake();
    if (thread_.joinable()) thread_.detach();
}

// ---------------------------------------------------------------------------
// Writing behind

RowSink::RowSink(GridFile& output, std::int32_t column_count)
    : output_(output),
      value_bytes_(4 * row_value_count(column_count)),
      record_length_(row_record_length(column_count)),
      slot_count_(ring_rows(value_bytes_ + 4, 2)) {}

bool RowSink::start() {
    if (!allocate_rows(slot_count_, value_bytes_, storage_, slots_)) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void RowSink::run() {
    for (std::uint64_t index = 0;; ++index) {
        published_.wait_until([&] {
            return stopping_.load(std::memory_order_seq_cst) || published_.value() > index;
        });
        if (published_.value() <= index) return;  // stopping, and every row is out
        // After a failed write nothing more is written: the flow ends the
        // run with that failure as soon as it looks.
        if (failure_.load(std::memory_order_seq_cst) == 0) {
            const RowSlot& slot = slots_[index % slot_count_];
            const WriteField fields[] = {{slot.prefix, 4},
                                         {slot.values, static_cast<std::size_t>(value_bytes_)}};
            const int failure = write_grid_record_status(output_, record_length_, fields);
            if (failure != 0) failure_.store(failure, std::memory_order_seq_cst);
        }
        written_.advance_to(index + 1);
    }
}

RowSlot& RowSink::next() {
    const std::uint64_t index = published_.value();
    written_.wait_until([&] { return index - written_.value() < slot_count_; });
    return slots_[index % slot_count_];
}

void RowSink::publish() {
    published_.advance_to(published_.value() + 1);
}

int RowSink::drain() {
    const std::uint64_t target = published_.value();
    written_.wait_until([&] { return written_.value() >= target; });
    return failure_.load(std::memory_order_seq_cst);
}

void RowSink::finish() {
    if (!thread_.joinable()) return;
    (void)drain();
    stopping_.store(true, std::memory_order_seq_cst);
    published_.wake();
    thread_.join();
}
