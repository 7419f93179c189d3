#include "failures.h"

#include <cerrno>
#include <cstdio>

std::string_view failure_message(FailureNumber number) {
    switch (number) {
        case F6100_integer_overflow:
            return "integer overflow in the answer";
        case F6101_invalid_integer:
            return "invalid character in an integer";
        case F6202_device_name:
            return "a device name cannot hold a grid file";
        case F6302_second_radix_mark:
            return "second '#' in a radix integer";
        case F6303_bad_radix:
            return "radix outside 2 to 36";
        case F6407_line_too_long:
            return "console input line longer than 130 characters";
        case F6410_open_system_error:
            return "file cannot be opened (system error)";
        case F6412_invalid_request:
            return "invalid file name or access request";
        case F6413_same_file:
            return "file is already open as the other grid file";
        case F6414_access_denied:
            return "access denied";
        case F6415_file_exists:
            return "file already exists";
        case F6416_not_found:
            return "file or path not found";
        case F6417_too_many_files:
            return "too many open files";
        case F6419_bad_framing:
            return "not a segmented sequential file, or its framing is broken";
        case F6421_write_refused:
            return "write refused: access denied";
        case F6422_disk_full:
            return "write failed: disk full or device error";
        case F6500_read_error:
            return "read error";
        case F6501_end_of_file:
            return "end of file";
        case F6502_repeat_below_one:
            return "repeat count below 1";
        case F6503_second_repeat:
            return "second repeat count in one value";
        case F6504_quoted_integer:
            return "quoted text or parenthesis where an integer was expected";
        case F6508_record_too_short:
            return "record too short for its fields";
        case F6700_no_memory_for_rows:
            return "not enough memory for the rows of this grid";
        default:
            return "";
    }
}

namespace {

std::string_view operation_text(Operation operation) {
    switch (operation) {
        case Operation::open:
            return ": OPEN(";
        case Operation::read:
            return ": READ(";
        case Operation::write:
            return ": WRITE(";
        case Operation::close:
            return ": CLOSE(";
    }
    // Reached only by a value outside the four enumerators; the report then lacks the opening
    // parenthesis too, since each case supplies its own.
    return "";
}

}  // namespace

std::string failure_report_text(FailureNumber number, Operation operation, std::string_view name) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "F%04d", static_cast<int>(number));
    const std::string_view message = failure_message(number);
    std::string text = "\r\nrun-time error ";
    text += digits;
    text += operation_text(operation);
    text += name;
    text += message.empty() ? ")\r\n" : ")\r\n- ";
    text += message;
    text += "\r\n";
    return text;
}

std::string math_report_text(int nn) {
    char digits[16];
    // Two digits complete the number: 4 gives M6104, reported as overflow.
    std::snprintf(digits, sizeof digits, "M61%02d", nn);
    std::string text = "\r\nrun-time error ";
    text += digits;
    text += ": MATH\r\n- floating-point error: ";
    switch (nn) {
        case 1:
            text += "invalid\r\n";
            break;
        case 3:
            text += "zero divide\r\n";
            break;
        case 4:
            text += "overflow\r\n";
            break;
        default:
            text += "unknown\r\n";
            break;
    }
    return text;
}

FailureNumber open_failure_for_errno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return F6416_not_found;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
        case EISDIR:
        case EBUSY:
            return F6414_access_denied;
        case EEXIST:
            return F6415_file_exists;
        case EINVAL:
        case ENXIO:
        case ENODEV:
        case EOPNOTSUPP:
            return F6412_invalid_request;
        case EMFILE:
        case ENFILE:
            return F6417_too_many_files;
        default:
            return F6410_open_system_error;
    }
}

FailureNumber write_failure_for_errno(int error) {
    switch (error) {
        case EACCES:
        case EBADF:
        case EPERM:
        case EROFS:
            return F6421_write_refused;
        default:
            return F6422_disk_full;
    }
}
