// The console of gridfilter: output records with their carriage control and
// line control, answers read from standard input (a character field, list-
// directed integers), and the replacement of a blank file name by a command-
// line argument or by asking again.
//
// The Console class does the work over a byte source and sink and returns
// failure numbers; it never reports a failure or ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "failures.h"

// One element of an output format.
struct FormatElement {
    enum class Kind {
        literal,        // appends text
        integer_field,  // the next item, right-aligned in width characters
        open_line,      // passed after the last item: the line stays open
        colon,          // reached after the last item: the format ends here
    };
    Kind kind;
    std::string_view text;
    int width;
};

// A built record: its first character is the carriage control.
struct ConsoleRecord {
    std::string text;
    bool open_line;
};

ConsoleRecord build_record(std::span<const FormatElement> format,
                           std::span<const std::int64_t> items);

// The bytes written before a record's text for its carriage-control character.
std::string_view line_control(char carriage_control, bool wrote_last);

// A character field as read: exactly width characters, blank padded. cut is
// set when characters other than blanks were left beyond the width.
struct NameField {
    std::string text;
    bool cut = false;
};

// A file name as resolved; too_long when it came from a field that had to
// cut it, so that it must not open (a cut name would be another file).
struct ResolvedName {
    std::string name;
    bool too_long = false;
};

// Converts one list-directed value: an optional sign and decimal digits, or
// a radix form R#digits (R from 2 to 36; empty or 0 means 16) whose digits
// give the 32-bit pattern. Returns a failure number or no_failure.
FailureNumber convert_integer(std::string_view text, std::int32_t& value);

// Lines of standard input. From a console device every read delivers one
// typed line; redirected input is read in blocks and cut into lines. A line
// ends at LF or at CR (which swallows everything up to the next LF); a last
// line without a line end counts as a line.
class LineReader {
  public:
    static constexpr std::size_t console_line_size = 132;

    LineReader(ByteSource& in, bool device) : in_(in), device_(device) {}

    // The next line, without its line end. Fails with F6501 at the end of
    // input (on a device also a line ending in Ctrl-Z when ctrl_z_ends), F6500
    // on a read error, and F6407 for a device line longer than device_limit
    // (the line is consumed all the same).
    FailureNumber next_line(std::string& line, std::size_t device_limit, bool ctrl_z_ends);

    bool device() const { return device_; }

  private:
    FailureNumber next_device_line(std::string& line, std::size_t device_limit, bool ctrl_z_ends);
    FailureNumber next_redirected_line(std::string& line);
    FailureNumber fill(std::size_t capacity);
    void compact();

    ByteSource& in_;
    bool device_;
    std::string pending_;  // bytes read and not yet consumed, from pos_
    std::size_t pos_ = 0;
    bool at_end_ = false;
};

// The flags of one console channel; both clear at the start.
struct ConsoleChannel {
    bool line_open = false;   // the last record left its line open, nothing read since
    bool wrote_last = false;  // the last operation wrote a record; its line is not ended
};

class Console {
  public:
    static constexpr std::size_t console_line_limit = 130;

    // One channel is shared when standard input and standard output are both
    // character devices; otherwise there are two. Writes of record texts are
    // checked only when standard output is no character device.
    Console(ByteSource& in, ByteSink& out, bool in_device, bool out_device,
            std::vector<std::string> arguments);

    [[nodiscard]] FailureNumber write_record(const ConsoleRecord& record);
    [[nodiscard]] FailureNumber read_name_field(std::size_t width, NameField& field);
    [[nodiscard]] FailureNumber read_integers(std::span<std::int32_t> targets);
    // Fails only with F6501, the end of input while a line is awaited.
    [[nodiscard]] FailureNumber resolve_file_name(const NameField& field, int unit,
                                                  ResolvedName& name);
    void end_console_line();
    // The stop: the line the last record left is ended, then "Stop -
    // Program terminated." and CR LF, bytes that are no record.
    void write_stop_line();
    // The console close at the end of the run.
    void close();

    bool shared() const { return shared_; }
    const ConsoleChannel& output_channel() const { return output_; }

  private:
    ConsoleChannel& input_channel() { return shared_ ? output_ : input_; }
    void start_read();
    void end_read();
    void write_unchecked(std::string_view bytes);
    [[nodiscard]] FailureNumber read_list(std::span<std::int32_t> targets);

    LineReader lines_;
    ByteSink& out_;
    bool out_checked_;
    bool shared_;
    ConsoleChannel output_;
    ConsoleChannel input_;
    std::vector<std::string> arguments_;
    std::size_t next_argument_ = 0;  // index into arguments_ (argument 1 is index 0)
};
