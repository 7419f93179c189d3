#include "filter_flow.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "console.h"
#include "failures.h"
#include "grid_file.h"
#include "row_filter.h"
#include "row_pipeline.h"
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

// The pipeline of the pass, reachable from the end of the run: the writer
// must have handed every row to the file layer before the files close.
RowSink* active_sink = nullptr;
RowSource* active_source = nullptr;

void settle_pipeline() {
    if (active_source != nullptr) active_source->abandon();
    if (active_sink != nullptr) active_sink->finish();
    active_source = nullptr;
    active_sink = nullptr;
}

// The filter pass over the rows, with reads ahead and writes behind. Every
// report waits for the rows before it to be written, and a write failure
// that came before it in the flow's order is reported instead.
class FilterPass {
  public:
    FilterPass(GridFile& input, GridFile& output, std::int32_t column_count, std::int32_t row_count,
               std::int32_t window_height, std::int32_t window_width)
        : input_(input),
          output_(output),
          column_count_(column_count),
          row_count_(row_count),
          window_height_(window_height),
          window_width_(window_width),
          value_bytes_(static_cast<std::size_t>(4 * row_value_count(column_count))),
          // Rows 1 to window_height - 1 are read whatever the row count says.
          source_(input, column_count,
                  row_count >= window_height ? static_cast<std::uint64_t>(row_count)
                                             : static_cast<std::uint64_t>(window_height - 1),
                  window_height),
          sink_(output, column_count) {}

    [[noreturn]] void run() {
        if (!source_.start() || !sink_.start())
            report_failure(F6700_no_memory_for_rows, Operation::read, grid_file_name(input_));
        active_source = &source_;
        active_sink = &sink_;
        set_run_end_hook(settle_pipeline);

        const std::int32_t half_height = window_height_ / 2;
        // The top rows go straight through; the rest of the first window is
        // read ahead of the main pass.
        for (std::int32_t i = 1; i <= half_height; ++i) {
            read_row(static_cast<std::uint64_t>(i));
            copy_row(static_cast<std::uint64_t>(i));
        }
        for (std::int32_t i = half_height + 1; i <= window_height_ - 1; ++i)
            read_row(static_cast<std::uint64_t>(i));

        std::int64_t void_count = 0;
        for (std::int64_t r = window_height_; r <= row_count_; ++r) {
            const auto row = static_cast<std::uint64_t>(r);
            read_row(row);
            const float* window[max_window];
            for (std::int32_t k = 0; k < window_height_; ++k)
                window[k] =
                    source_.row(row - static_cast<std::uint64_t>(window_height_ - 1 - k)).values;
            RowSlot& out = sink_.next();
            const RowResult result =
                filter_row(window, window_height_, window_width_, column_count_, out.values);
            if (result.outcome != RowOutcome::done)
                report_math_error_in_order(result.outcome == RowOutcome::invalid_operation ? 1 : 4);
            void_count += result.void_cells;
            publish(out);
            source_.release_through(row - static_cast<std::uint64_t>(window_height_ - 1));
        }

        // The rows below the last centre row: buffer rows centre to height - 1.
        for (std::int32_t k = half_height + 1; k <= window_height_ - 1; ++k)
            copy_row(last_read_ - static_cast<std::uint64_t>(window_height_ - 1 - k));

        settle_writes();
        write_result_record(void_count);
        stop_run();
    }

  private:
    // The flow reaches the read of row i: its failure is reported now.
    void read_row(std::uint64_t i) {
        const RowSlot& slot = source_.row(i);
        if (slot.failure != 0) {
            settle_writes();
            report_failure(slot.failure, Operation::read, grid_file_name(input_));
        }
        last_read_ = i;
        std::memcpy(row_prefix_, slot.prefix, 4);
    }

    // Writes input row i unchanged.
    void copy_row(std::uint64_t i) {
        RowSlot& out = sink_.next();
        if (value_bytes_ > 0) std::memcpy(out.values, source_.row(i).values, value_bytes_);
        publish(out);
    }

    // Every row written carries the prefix of the row read most recently.
    void publish(RowSlot& out) {
        std::memcpy(out.prefix, row_prefix_, 4);
        sink_.publish();
        const int failure = sink_.write_failure();
        if (failure != 0) report_failure(failure, Operation::write, grid_file_name(output_));
    }

    // Waits for the rows before this point; a write failure among them
    // comes first in the flow's order and is reported.
    void settle_writes() {
        const int failure = sink_.drain();
        if (failure != 0) report_failure(failure, Operation::write, grid_file_name(output_));
    }

    [[noreturn]] void report_math_error_in_order(int nn) {
        settle_writes();
        report_math_error(nn);
    }

    GridFile& input_;
    GridFile& output_;
    std::int32_t column_count_;
    std::int32_t row_count_;
    std::int32_t window_height_;
    std::int32_t window_width_;
    std::size_t value_bytes_;
    RowSource source_;
    RowSink sink_;
    std::uint64_t last_read_ = 0;
    std::uint8_t row_prefix_[4] = {};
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

    // The pass never returns; it lives until the program exits.
    static FilterPass* pass = nullptr;
    pass = new FilterPass(*input, *output, column_count, row_count, window_height, window_width);
    pass->run();
}
