#include "filter_flow.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "console.h"
#include "failures.h"
#include "grid_file.h"
#include "row_filter.h"
#include "row_pipeline.h"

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

// The end of the run when a step failed; nothing when the flow goes on.
using Step = std::optional<RunOutcome>;

// ---------------------------------------------------------------------------
// The flow's operations: each turns a failure into the outcome that ends
// the run, with the operation and the name its report shows.

Step write_console_record(Console& console, std::span<const FormatElement> format,
                          std::span<const std::int64_t> items = {}) {
    const FailureNumber failure = console.write_record(build_record(format, items));
    if (failure != no_failure) return RunOutcome::failed(failure, Operation::write, "CON");
    return std::nullopt;
}

Step read_name_field(Console& console, NameField& field) {
    const FailureNumber failure = console.read_name_field(file_name_width, field);
    if (failure != no_failure) return RunOutcome::failed(failure, Operation::read, "CON");
    return std::nullopt;
}

Step read_integers(Console& console, std::span<std::int32_t> targets) {
    const FailureNumber failure = console.read_integers(targets);
    if (failure != no_failure) return RunOutcome::failed(failure, Operation::read, "CON");
    return std::nullopt;
}

Step read_grid_record(GridFile& file, std::span<const ReadField> fields) {
    const FailureNumber failure = read_grid_record_status(file, fields);
    if (failure != no_failure)
        return RunOutcome::failed(failure, Operation::read, grid_file_name(file));
    return std::nullopt;
}

Step write_grid_record(GridFile& file, std::uint64_t record_length,
                       std::span<const WriteField> fields) {
    const FailureNumber failure = write_grid_record_status(file, record_length, fields);
    if (failure != no_failure)
        return RunOutcome::failed(failure, Operation::write, grid_file_name(file));
    return std::nullopt;
}

// Resolves the field's name (a blank one from the command line or by
// asking) and opens the file. For the input any failure gives null, with
// nothing reported, and the flow asks again.
GridFile* open_input_grid(Console& console, GridFiles& files, const NameField& field) {
    ResolvedName resolved;
    if (console.resolve_file_name(field, 10, resolved) != no_failure) return nullptr;
    // A name that had to be cut would be another file's: it does not open.
    if (resolved.too_long) return nullptr;
    return open_grid_file_status(resolved.name, GridRole::input_grid, files).file;
}

// The same for the output, whose failures end the run.
Step open_output_grid(Console& console, GridFiles& files, const NameField& field,
                      GridFile*& output) {
    ResolvedName resolved;
    const FailureNumber resolve_failure = console.resolve_file_name(field, 11, resolved);
    if (resolve_failure != no_failure)
        return RunOutcome::failed(resolve_failure, Operation::open, "");
    const std::string& name = resolved.name;
    const OpenResult opened = resolved.too_long
                                  ? OpenResult{nullptr, open_failure_for_errno(ENAMETOOLONG)}
                                  : open_grid_file_status(name, GridRole::output_grid, files);
    output = opened.file;
    if (output != nullptr) return std::nullopt;
    const std::string shown = opened.failure == F6202_device_name ? device_part(name) : name;
    return RunOutcome::failed(opened.failure, Operation::open, shown);
}

// The result record: the count right-aligned in ten characters, whose first
// is the carriage control. A count of ten digits or more gets a wider field,
// so that a blank is still left for the carriage control.
Step write_result_record(Console& console, std::int64_t void_count) {
    int width = 10;
    for (std::int64_t limit = 1000000000; void_count >= limit && width < 20; limit *= 10) ++width;
    const FormatElement result[] = {{Kind::integer_field, "", width},
                                    {Kind::literal, " dvals remain", 0}};
    const std::int64_t items[] = {void_count};
    return write_console_record(console, result, items);
}

// ---------------------------------------------------------------------------
// The filter pass

// The pass over the rows, with reads ahead and writes behind. Every outcome
// waits for the rows before it to be written, and a write failure that came
// before it in the flow's order is the outcome instead. When the pass is
// done with, its threads are at rest.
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

    // The pass, then the result record; the stop when everything went well.
    RunOutcome run(Console& console) {
        // The rows of each file are had when its first row is read or
        // written, so that F6700 names the file they are for.
        if (!source_.start())
            return RunOutcome::failed(F6700_no_memory_for_rows, Operation::read,
                                      grid_file_name(input_));

        const std::int32_t half_height = window_height_ / 2;
        // The top rows go straight through; the rest of the first window is
        // read ahead of the main pass.
        for (std::int32_t i = 1; i <= half_height; ++i) {
            if (Step failed = read_row(static_cast<std::uint64_t>(i))) return *failed;
            if (Step failed = copy_row(static_cast<std::uint64_t>(i))) return *failed;
        }
        for (std::int32_t i = half_height + 1; i <= window_height_ - 1; ++i)
            if (Step failed = read_row(static_cast<std::uint64_t>(i))) return *failed;

        std::int64_t void_count = 0;
        for (std::uint64_t r = static_cast<std::uint64_t>(window_height_);
             r <= static_cast<std::uint64_t>(row_count_);) {
            const std::uint64_t rows = narrow_ ? rows_ready(r) : wide_rows_ready(r);
            if (Step failed = filter_run(r, rows, void_count)) return *failed;
            r += rows;
        }

        // The rows below the last centre row: buffer rows centre to height - 1.
        for (std::int32_t k = half_height + 1; k <= window_height_ - 1; ++k)
            if (Step failed =
                    copy_row(last_read_ - static_cast<std::uint64_t>(window_height_ - 1 - k)))
                return *failed;

        if (Step failed = settle_writes()) return *failed;
        if (Step failed = write_result_record(console, void_count)) return *failed;
        return RunOutcome::stopped();
    }

  private:
    // Rows from row r on, at least 1 and at most a batch, that the flow can
    // read and filter as one run: read without a failure, their windows'
    // rows side by side in the input ring, up to the last centre row. 1
    // when the read of row r failed: that read reports it.
    std::uint64_t rows_ready(std::uint64_t r) {
        const auto height = static_cast<std::uint64_t>(window_height_);
        const std::uint64_t first_window_row = r - (height - 1);
        std::uint64_t last =
            std::min(source_.read_through(r), static_cast<std::uint64_t>(row_count_));
        // The window rows of the whole run must lie side by side.
        const std::uint64_t side_by_side = source_.contiguous_from(first_window_row);
        if (last <= r || side_by_side < height) return 1;
        last = std::min(last, first_window_row + side_by_side - 1);
        return std::min<std::uint64_t>(last - r + 1, source_.batch());
    }

    // Wide rows from row r on that the flow filters at once: two, as a
    // pair, when pairs pay for the window and row r + 1 is known to be read
    // without a failure; else 1 (and when the read of row r failed, that
    // read reports it).
    std::uint64_t wide_rows_ready(std::uint64_t r) {
        if (!pairs_ || r >= static_cast<std::uint64_t>(row_count_)) return 1;
        return source_.read_through(r) > r ? 2 : 1;
    }

    // The flow reaches the read of row i: its failure is the outcome now.
    Step read_row(std::uint64_t i) {
        source_.wait_for(i);
        const FailureNumber failure = source_.failure(i);
        if (failure != no_failure)
            return after_writes(
                RunOutcome::failed(failure, Operation::read, grid_file_name(input_)));
        last_read_ = i;
        std::memcpy(row_prefix_, source_.prefix(i), 4);
        return std::nullopt;
    }

    // Waits for room for the next output rows; how many fit side by side.
    Step next_out_rows(std::size_t& room) {
        if (!sink_started_) {
            if (!sink_.start())
                return RunOutcome::failed(F6700_no_memory_for_rows, Operation::write,
                                          grid_file_name(output_));
            sink_started_ = true;
        }
        room = sink_.room();
        return std::nullopt;
    }

    // Reads rows r .. r + count - 1 (one row, or a run that rows_ready
    // gave) and filters the output row of each, in as many runs as the
    // output ring's end asks for.
    Step filter_run(std::uint64_t r, std::uint64_t count, std::int64_t& void_count) {
        const auto height = static_cast<std::uint64_t>(window_height_);
        for (std::uint64_t done = 0; done < count;) {
            const std::uint64_t row = r + done;
            if (count == 1)
                if (Step failed = read_row(row)) return failed;
            std::size_t room = 0;
            if (Step failed = next_out_rows(room)) return failed;
            const std::uint64_t n = std::min<std::uint64_t>(count - done, room);
            const RowsResult result = filter_some(row, n);
            // Each output row carries the prefix of the row read most
            // recently: its window's last.
            if (narrow_)
                std::memcpy(sink_.next_prefix(), source_.prefix(row), 4 * result.rows_done);
            else
                for (std::int32_t q = 0; q < result.rows_done; ++q)
                    std::memcpy(sink_.next_prefix(static_cast<std::size_t>(q)),
                                source_.prefix(row + static_cast<std::uint64_t>(q)), 4);
            if (result.rows_done > 0) {
                last_read_ = row + result.rows_done - 1;
                std::memcpy(row_prefix_, source_.prefix(last_read_), 4);
            }
            void_count += result.void_cells;
            if (result.outcome != RowOutcome::done) {
                sink_.publish(result.rows_done);
                return after_writes(
                    RunOutcome::math(result.outcome == RowOutcome::invalid_operation ? 1 : 4));
            }
            if (Step failed = publish(n)) return failed;
            source_.release_through(row + n - height);
            done += n;
        }
        return std::nullopt;
    }

    // Filters the output rows of rows r .. r + n - 1 into the next output
    // rows: a run of rows side by side, one wide row, or a pair of them.
    RowsResult filter_some(std::uint64_t r, std::uint64_t n) {
        const auto height = static_cast<std::uint64_t>(window_height_);
        const float* window[max_window + 1];
        const bool pair = !narrow_ && n == 2;
        for (std::uint64_t k = 0; k < height + (pair ? 1 : 0); ++k)
            window[k] = source_.values(r - (height - 1) + k);
        if (pair)
            return filter_row_pair(window, window_height_, window_width_, column_count_,
                                   sink_.next_values(0), sink_.next_values(1));
        return filter_rows(window, window_height_, window_width_, column_count_,
                           static_cast<std::int32_t>(n), sink_.next_values());
    }

    // Writes input row i unchanged.
    Step copy_row(std::uint64_t i) {
        std::size_t room = 0;
        if (Step failed = next_out_rows(room)) return failed;
        if (value_bytes_ > 0) std::memcpy(sink_.next_values(), source_.values(i), value_bytes_);
        std::memcpy(sink_.next_prefix(), row_prefix_, 4);
        return publish(1);
    }

    // Hands the rows filled to the writer.
    Step publish(std::size_t rows) {
        sink_.publish(rows);
        const FailureNumber failure = sink_.write_failure();
        if (failure != no_failure)
            return RunOutcome::failed(failure, Operation::write, grid_file_name(output_));
        return std::nullopt;
    }

    // Waits for the rows before this point and hands the system what the
    // file's own buffer would have handed it by now; a write failure among
    // them comes first in the flow's order.
    Step settle_writes() {
        FailureNumber failure = sink_.drain();
        if (failure == no_failure) failure = settle_grid_file(output_);
        if (failure != no_failure)
            return RunOutcome::failed(failure, Operation::write, grid_file_name(output_));
        return std::nullopt;
    }

    RunOutcome after_writes(RunOutcome outcome) {
        if (Step failed = settle_writes()) return *failed;
        return outcome;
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
    bool sink_started_ = false;
    // Narrow rows lie side by side in the rings and pass in runs; wide
    // ones one by one or in pairs.
    bool narrow_ = row_value_count(column_count_) <= max_side_by_side_values;
    bool pairs_ = row_pairs_pay(window_height_, window_width_);
    std::uint64_t last_read_ = 0;
    std::uint8_t row_prefix_[4] = {};
};

}  // namespace

RunOutcome run_filter(Console& console, GridFiles& files) {
    GridFile* input = nullptr;
    while (input == nullptr) {
        if (Step failed = write_console_record(console, input_prompt)) return *failed;
        NameField file_name;
        if (Step failed = read_name_field(console, file_name)) return *failed;
        input = open_input_grid(console, files, file_name);
    }
    if (Step failed = write_console_record(console, output_prompt)) return *failed;
    NameField file_name;
    if (Step failed = read_name_field(console, file_name)) return *failed;
    GridFile* output = nullptr;
    if (Step failed = open_output_grid(console, files, file_name, output)) return *failed;

    GridHeader header{};
    if (Step failed = read_grid_record(*input, header_fields(header))) return *failed;
    if (Step failed =
            write_grid_record(*output, header_record_length, header_fields(std::as_const(header))))
        return *failed;
    const std::int32_t column_count = header.column_count;
    const std::int32_t row_count = header.row_count;

    std::int32_t window_height = 0;
    std::int32_t window_width = 0;
    const auto outside = [](std::int32_t size) { return size < 1 || size > max_window; };
    do {
        if (Step failed = write_console_record(console, window_prompt)) return *failed;
        std::int32_t sizes[] = {window_height, window_width};
        if (Step failed = read_integers(console, sizes)) return *failed;
        window_height = sizes[0];
        window_width = sizes[1];
    } while (outside(window_height) || outside(window_width));
    window_height = window_height / 2 * 2 + 1;
    window_width = window_width / 2 * 2 + 1;

    FilterPass pass(*input, *output, column_count, row_count, window_height, window_width);
    return pass.run(console);
}
