// Grid files: the header and row records of gridfilter's two files, and the
// rules for opening, writing and closing them. Knows records, never segments.
//
// The functions return failure numbers (failures.h); deciding whether a
// failure is reported is the caller's business, except for the names of the
// flow's own operations at the bottom, which report and end the run.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "segment_reader.h"
#include "segment_writer.h"

enum class GridRole { input_grid, output_grid };

// The first record of a grid file, 92 bytes, carried unchanged; only the two
// counts are ever looked at. Multi-byte fields are little-endian on disk.
struct GridHeader {
    std::uint8_t lead_block[56];
    std::uint8_t second_block[8];
    std::int32_t column_count;
    std::int32_t row_count;
    std::uint8_t trailing_words[5][4];
};
inline constexpr std::uint64_t header_record_length = 92;

// The nine fields of the header, in record order.
std::array<ReadField, 9> header_fields(GridHeader& header);
std::array<WriteField, 9> header_fields(const GridHeader& header);

// The values a row record carries: column_count when it is 1 or more, else 0.
inline std::uint64_t row_value_count(std::int32_t column_count) {
    return column_count > 0 ? static_cast<std::uint64_t>(column_count) : 0;
}
// A row record: the 4-byte prefix, then 4 bytes per value. 64-bit, because
// 4 + 4 x count does not fit 32 bits for the widest counts.
inline std::uint64_t row_record_length(std::int32_t column_count) {
    return 4 + 4 * row_value_count(column_count);
}

struct GridFile;

struct OpenResult {
    GridFile* file;  // null on failure
    int failure;     // a failure number when file is null
};

// Opens name in its role: a device name fails with F6202, a name that
// reaches the file already open as the other grid file with F6413, then the
// input is opened (never created) and the output opened when it exists
// (untouched until the first write) or else created exclusively. Each try is
// read-write, then read-only, then write-only. A directory does not open.
[[nodiscard]] OpenResult open_grid_file_status(std::string_view name, GridRole role);

// Reads the next record into fields (read_grid_record's status form).
[[nodiscard]] int read_grid_record_status(GridFile& file, std::span<const ReadField> fields);

// Bytes of the file read from the system and not yet taken by records: the
// next record, when that many framed bytes or fewer, is read without asking
// the system.
std::size_t grid_input_buffered(const GridFile& file);

// Appends one record (write_grid_record's status form). The first write to an
// existing output cuts it to nothing (regular files only) before anything else.
[[nodiscard]] int write_grid_record_status(GridFile& file, std::uint64_t record_length,
                                           std::span<const WriteField> fields);

const std::string& grid_file_name(const GridFile& file);

// The first failure met while closing, and the name of its file. A file whose
// write failed earlier is tried once more, but its failure is not returned
// again: it has been reported.
struct CloseFailure {
    int failure = 0;
    std::string name;
};

// Closes every open grid file: an output that owes its end marker gets it
// (with the file marker first when it was never written), then its pending
// bytes go out. A file that was only read is closed untouched. Runs once.
CloseFailure close_grid_files();

// The device-name rule: the part of name before its last '.' (the whole name
// without one) denotes a device when it is one of CON, USER, PRN, COM1, LPT1
// to LPT4, NUL, AUX, ERR or LINE in any case. Returns the name a report shows
// ("CON" for USER), or an empty string when name is no device.
std::string device_part(std::string_view name);

// The full path name used to compare names: cwd prepended to a relative name,
// '/' and '\' both separators, "." and ".." resolved. Empty when the result
// would not fit the system's path limit.
std::string full_path_name(std::string_view name, std::string_view cwd);

// Two names denote the same file when their full path names are equal,
// ignoring the case of A to Z (or the names themselves, when either full path
// name cannot be built).
bool same_file_name(std::string_view a, std::string_view b, std::string_view cwd);

// The flow's operations: a failure is reported and ends the run.
void read_grid_record(GridFile& file, std::span<const ReadField> fields);
void write_grid_record(GridFile& file, std::uint64_t record_length,
                       std::span<const WriteField> fields);

struct NameField;

// The flow's open: resolves the field's name (a blank one from the command
// line or by asking, as the console does it), then opens the file. For the
// input a failure returns null, unreported; for the output it is reported.
GridFile* open_grid_file(const NameField& field, GridRole role);
