// The failure numbers of gridfilter, their fixed message texts, and the exact
// text of the two run reports. Pure functions: nothing here writes or exits.
#pragma once

#include <string>
#include <string_view>

// Failure numbers, reported as the letter F and four digits.
enum FailureNumber : int {
    no_failure = 0,
    // console answers
    F6100_integer_overflow = 6100,
    F6101_invalid_integer = 6101,
    F6302_second_radix_mark = 6302,
    F6303_bad_radix = 6303,
    F6407_line_too_long = 6407,
    F6500_read_error = 6500,
    F6501_end_of_file = 6501,
    F6502_repeat_below_one = 6502,
    F6503_second_repeat = 6503,
    F6504_quoted_integer = 6504,
    // opening a grid file
    F6202_device_name = 6202,
    F6410_open_system_error = 6410,
    F6412_invalid_request = 6412,
    F6413_same_file = 6413,
    F6414_access_denied = 6414,
    F6415_file_exists = 6415,
    F6416_not_found = 6416,
    F6417_too_many_files = 6417,
    // reading and writing
    F6419_bad_framing = 6419,
    F6421_write_refused = 6421,
    F6422_disk_full = 6422,
    F6508_record_too_short = 6508,
    F6700_no_memory_for_rows = 6700,
};

enum class Operation { open, read, write, close };

// The fixed message of a failure number (empty for an unknown number).
std::string_view failure_message(FailureNumber number);

// CR LF, "run-time error F6501: READ(CON)", CR LF, "- " and the message, CR LF.
std::string failure_report_text(FailureNumber number, Operation operation, std::string_view name);

// CR LF, "run-time error M61nn: MATH", CR LF, "- floating-point error: ", kind, CR LF.
std::string math_report_text(int nn);

// Failure numbers for errno values met while opening, reading and writing.
FailureNumber open_failure_for_errno(int error);
FailureNumber write_failure_for_errno(int error);
