#include "filter_flow.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "console.h"
#include "failures.h"
#include "grid_file.h"
#include "row_filter.h"
#include "run_end.h"

namespace {

using Kind = FormatElement::Kind;

constexpr FormatElement input_prompt[] = {{Kind::literal, " enter ifile: ", 0},
                                          {Kind::open_line, "", 0}};
constexpr FormatElement output_prompt[] = {{Kind::literal, " enter ofile: ", 0},
                                           {Kind::open_line, "", 0}};
constexpr FormatElement window_prompt[] = {
    {Kind::literal, " enter window height, width (in grid cells)", 0}};

// The file-name field takes names whole up to the system's path limit.
constexpr std::size_t file_name_width = PATH_MAX;

constexpr int max_window = 5;

// The result record: the count right-aligned in ten characters, whose first
// is the carriage control. A count of ten digits or more gets a wider field,
// so that a blank is still left for the carriage control.
void write_result_record(std::int64_t void_count) {
    int width = 10;
    for (std::int64_t limit = 1000000000; void_count >= limit && width < 20; limit *= 10) ++width;
    const FormatElement result[] = {{Kind::integer_field, "", width},
                                    {Kind::literal, " dvals remain", 0}};
    const std::int64_t items[] = {void_count};
    write_console_record(result, items);
}

// The input rows under the window, as a ring: buffer row k (1 to height) is
// slot (first + k - 1) mod height, so moving the window down one row is one
// step of first instead of a copy of height - 1 rows.
class RowWindow {
  public:
    bool allocate(int height, std::uint64_t values) {
        height_ = height;
        // Rows start on 64-byte boundaries; one more row is the output row.
        stride_ = (values + 15) / 16 * 16;
        const std::uint64_t total = stride_ * static_cast<std::uint64_t>(height + 1);
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long page_size = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0 &&
            total > static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) /
                        sizeof(float))
            return false;
        storage_.reset(new (std::nothrow) float[std::max<std::uint64_t>(total, 1) + 16]);
        if (!storage_) return false;
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
        float* base = storage_.get() + ((64 - address % 64) % 64) / sizeof(float);
        for (int k = 0; k <= height; ++k)
            slots_[k] = base + stride_ * static_cast<std::uint64_t>(k);
        return true;
    }

    // Buffer row k, counted from 1.
    float* row(int k) const { return slots_[(first_ + k - 1) % height_]; }
    float* out_row() const { return slots_[height_]; }
    void advance() { first_ = (first_ + 1) % height_; }

    // The window rows top to bottom, for filter_row.
    const float* const* rows() {
        for (int k = 1; k <= height_; ++k) window_[k - 1] = row(k);
        return window_;
    }

  private:
    std::unique_ptr<float[]> storage_;
    std::uint64_t stride_ = 0;
    int height_ = 1;
    int first_ = 0;
    float* slots_[max_window + 1] = {};
    const float* window_[max_window] = {};
};

}  // namespace

void run_filter() {
    GridFile* input = nullptr;
    while (input == nullptr) {
        write_console_record(input_prompt);
        const NameField file_name = read_name_field(file_name_width);
        input = open_grid_file(file_name, GridRole::input_grid);
    }
    write_console_record(output_prompt);
    const NameField file_name = read_name_field(file_name_width);
    GridFile* const output = open_grid_file(file_name, GridRole::output_grid);

    GridHeader header{};
    read_grid_record(*input, header_fields(header));
    write_grid_record(*output, header_record_length, header_fields(std::as_const(header)));
    const std::int32_t column_count = header.column_count;
    const std::int32_t row_count = header.row_count;

    std::int32_t window_height = 0;
    std::int32_t window_width = 0;
    const auto outside = [](std::int32_t size) { return size < 1 || size > max_window; };
    do {
        write_console_record(window_prompt);
        std::int32_t sizes[] = {window_height, window_width};
        read_integers(sizes);
        window_height = sizes[0];
        window_width = sizes[1];
    } while (outside(window_height) || outside(window_width));
    window_height = window_height / 2 * 2 + 1;
    window_width = window_width / 2 * 2 + 1;
    const std::int32_t half_height = window_height / 2;
    const std::int32_t centre_row = half_height + 1;

    const std::uint64_t values = row_value_count(column_count);
    const std::size_t value_bytes = static_cast<std::size_t>(4 * values);
    const std::uint64_t record_length = row_record_length(column_count);
    RowWindow window;
    if (!window.allocate(window_height, values))
        report_failure(F6700_no_memory_for_rows, Operation::read, grid_file_name(*input));

    // One prefix serves every row: each row written carries the prefix of
    // the row read most recently.
    std::uint8_t row_prefix[4] = {};
    const auto read_row = [&](float* into) {
        const ReadField fields[] = {{row_prefix, 4}, {into, value_bytes}};
        read_grid_record(*input, fields);
    };
    const auto write_row = [&](const float* from) {
        const WriteField fields[] = {{row_prefix, 4}, {from, value_bytes}};
        write_grid_record(*output, record_length, fields);
    };

    // The top rows go straight through; the rest of the first window is read
    // ahead. These reads happen whatever the row count says.
    for (std::int32_t i = 1; i <= half_height; ++i) {
        read_row(window.row(i));
        write_row(window.row(i));
    }
    for (std::int32_t i = half_height + 1; i <= window_height - 1; ++i) read_row(window.row(i));

    std::int64_t void_count = 0;
    for (std::int32_t r = window_height; r <= row_count; ++r) {
        read_row(window.row(window_height));
        const RowResult result =
            filter_row(window.rows(), window_height, window_width, column_count, window.out_row());
        if (result.outcome == RowOutcome::invalid_operation) report_math_error(1);
        if (result.outcome == RowOutcome::overflow) report_math_error(4);
        void_count += result.void_cells;
        write_row(window.out_row());
        window.advance();
        if (r == INT32_MAX) break;
    }

    for (std::int32_t k = centre_row; k <= window_height - 1; ++k) write_row(window.row(k));

    write_result_record(void_count);
    stop_run();
}
