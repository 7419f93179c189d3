// Grid files: the header and row records of gridfilter's two files, and the
// rules for opening, writing and closing them. Knows records, never segments.
//
// Every operation returns a failure number (failures.h) and reports
// nothing; what a failure does to the run is the flow's business.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "failures.h"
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

// The grid files of a run, one for each role, open from their open until
// close_grid_files. Files still open when this is destroyed are let go
// without a write (close_grid_files is the close).
struct GridFiles {
    GridFiles();
    ~GridFiles();
    GridFiles(const GridFiles&) = delete;
    GridFiles& operator=(const GridFiles&) = delete;

    std::unique_ptr<GridFile> input;
    std::unique_ptr<GridFile> output;
};

struct OpenResult {
    GridFile* file;         // null on failure
    FailureNumber failure;  // when file is null
};

// Opens name in its role into files (whose slot for the role is empty): a
// device name fails with F6202, a name that reaches the other grid file with
// F6413, then the input is opened (never created) and the output opened when
// it exists (untouched until the first write) or else created exclusively.
// A regular file is tried read-write, then read-only, then write-only; any
// other file (a FIFO, a device) only in the direction of its role, since
// holding the other end of a pipe would keep it from ever ending. A
// directory does not open; F6700 when the file's buffer cannot be had.
[[nodiscard]] OpenResult open_grid_file_status(std::string_view name, GridRole role,
                                               GridFiles& files);

// Reads the next record into fields.
[[nodiscard]] FailureNumber read_grid_record_status(GridFile& file,
                                                    std::span<const ReadField> fields);

// Row records in a row, for narrow grids: reads up to count records that lie
// whole in the file buffer, each as read_grid_record_status would read it
// into {prefixes + 4 k, 4} and {values + k * value_bytes, value_bytes}, and
// stops before the first one that the general read must take (a record of
// another shape, or one that needs the system). Returns the records read;
// nothing it does can fail.
std::size_t read_buffered_grid_rows(GridFile& file, std::uint8_t* prefixes, float* values,
                                    std::size_t value_bytes, std::size_t count);

// Bytes of the file read from the system and not yet taken by records: the
// next record, when that many framed bytes or fewer, is read without asking
// the system.
std::size_t grid_input_buffered(const GridFile& file);

// Appends one record. The first write to an existing output cuts it to
// nothing (regular files only) before anything else. A failure of the bytes
// reaching the system is returned when it is found, which may be after the
// write that it belongs to (see settle_grid_file).
[[nodiscard]] FailureNumber write_grid_record_status(GridFile& file, std::uint64_t record_length,
                                                     std::span<const WriteField> fields);

// Appends count row records, record k from {prefixes + 4 k, 4} and {values +
// k * value_bytes, value_bytes}, as that many write_grid_record_status calls
// would; stops at the first failure, which it returns.
[[nodiscard]] FailureNumber write_grid_rows_status(GridFile& file, const std::uint8_t* prefixes,
                                                   const float* values, std::size_t value_bytes,
                                                   std::size_t count);

// Hands the system every block of file_block_size bytes that the records
// written so far have filled, as the file's own one-block buffer would have
// done by now; a failure returned belongs to a write already made. The flow
// settles before anything that comes after those writes is reported.
[[nodiscard]] FailureNumber settle_grid_file(GridFile& file);

// A read of file waiting for data from now on fails at once (F6500): for
// stopping a thread that reads ahead from a pipe whose writer stalls.
void cancel_grid_reads(GridFile& file);

const std::string& grid_file_name(const GridFile& file);

// The first failure met while closing, and the name of its file. A file whose
// write failed earlier is tried once more, but its failure is not returned
// again: it has been reported.
struct CloseFailure {
    FailureNumber failure = no_failure;
    std::string name;
};

// Closes every open grid file, in the order of the roles: an output that
// owes its end marker gets it (with the file marker first when it was never
// written), then its pending bytes go out. A file that was only read is
// closed untouched.
CloseFailure close_grid_files(GridFiles& files);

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
