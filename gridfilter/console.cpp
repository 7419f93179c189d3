#include "console.h"

#include <climits>
#include <cstdio>

// ---------------------------------------------------------------------------
// Output records

namespace {

// A number that does not fit fills its field with stars: in width 4, 12 gives two blanks and "12",
// while 12345 gives "****". The width must not be negative, since it is cast to an unsigned count.
void append_integer(std::string& out, std::int64_t value, int width) {
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    if (n > width) {
        out.append(static_cast<std::size_t>(width), '*');
        return;
    }
    out.append(static_cast<std::size_t>(width - n), ' ');
    out.append(digits, static_cast<std::size_t>(n));
}

}  // namespace

// Works in two passes over one format position: first the items, then what follows the last field
// used. A literal " ROWS", a field of width 5 and an open-line marker with the item 12 give " ROWS
// 12" with the line left open. The format is not started again for surplus items; they are left
// out.
ConsoleRecord build_record(std::span<const FormatElement> format,
                           std::span<const std::int64_t> items) {
    using Kind = FormatElement::Kind;
    ConsoleRecord record{std::string(), false};
    std::size_t e = 0;
    // Every item goes into the next integer field; markers passed on the way
    // have no effect.
    for (const std::int64_t item : items) {
        for (; e < format.size() && format[e].kind != Kind::integer_field; ++e)
            if (format[e].kind == Kind::literal) record.text += format[e].text;
        if (e == format.size()) break;
        append_integer(record.text, item, format[e].width);
        ++e;
    }
    // After the last item: literals up to a field, a colon or the end; an
    // open-line marker passed here leaves the line open.
    for (; e < format.size(); ++e) {
        const FormatElement& element = format[e];
        if (element.kind == Kind::integer_field || element.kind == Kind::colon) break;
        if (element.kind == Kind::literal) record.text += element.text;
        if (element.kind == Kind::open_line) record.open_line = true;
    }
    return record;
}

// The result depends on wrote_last because a record does not end its own line; the next one does.
// So '0' needs two line ends after a record, one to finish that line and one to leave a blank
// line, but only one after a read. The views point to string literals and stay valid.
std::string_view line_control(char carriage_control, bool wrote_last) {
    switch (carriage_control) {
        case '1':
            return "\r\n\f\b \r";
        case '+':
            return "\r";
        case '0':
            return wrote_last ? "\r\n\r\n" : "\r\n";
        default:
            return wrote_last ? "\r\n" : "";
    }
}

// ---------------------------------------------------------------------------
// Integer conversion

namespace {

// The 99 for other characters is above the largest radix, 36, so the caller's one comparison
// rejects both strange characters and digits too large for the radix.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Empty text passes, which lets "#FF" through with no radix before the mark.
bool all_decimal(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

FailureNumber convert_integer(std::string_view text, std::int32_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    const std::size_t mark = text.find('#');
    if (mark == std::string_view::npos) {
        std::uint64_t magnitude = 0;
        bool too_big = false;
        for (const char c : text) {
            if (c < '0' || c > '9') return F6101_invalid_integer;
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
            if (magnitude > 2147483647u) {
                too_big = true;
                magnitude = 2147483648u;  // keeps the product in range
            }
        }
        if (too_big) return F6100_integer_overflow;
        const auto v = static_cast<std::int32_t>(magnitude);
        value = negative ? -v : v;
        return no_failure;
    }

    if (text.find('#', mark + 1) != std::string_view::npos) return F6302_second_radix_mark;
    const std::string_view radix_text = text.substr(0, mark);
    const std::string_view digits = text.substr(mark + 1);
    if (!all_decimal(radix_text)) return F6101_invalid_integer;
    std::uint64_t radix = 0;
    for (const char c : radix_text) {
        radix = radix * 10 + static_cast<std::uint64_t>(c - '0');
        if (radix > 36) return F6303_bad_radix;
    }
    if (radix == 0) radix = 16;
    if (radix < 2) return F6303_bad_radix;

    std::uint64_t pattern = 0;
    bool too_big = false;
    for (const char c : digits) {
        const int d = digit_value(c);
        if (static_cast<std::uint64_t>(d) >= radix) return F6101_invalid_integer;
        pattern = pattern * radix + static_cast<std::uint64_t>(d);
        if (pattern > 0xFFFFFFFFu) {
            too_big = true;
            pattern = 0;
        }
    }
    if (too_big) return F6100_integer_overflow;
    std::uint32_t bits = static_cast<std::uint32_t>(pattern);
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return no_failure;
}

// ---------------------------------------------------------------------------
// Input lines

FailureNumber LineReader::next_line(std::string& line, std::size_t device_limit, bool ctrl_z_ends) {
    if (device_) return next_device_line(line, device_limit, ctrl_z_ends);
    return next_redirected_line(line);
}

FailureNumber LineReader::next_device_line(std::string& line, std::size_t device_limit,
                                           bool ctrl_z_ends) {
    if (pos_ == pending_.size()) {
        // One read delivers one typed line; room enough to see an overlong one.
        pending_.clear();
        pos_ = 0;
        std::uint8_t buffer[8192];
        const ReadResult got = in_.read_some(buffer, sizeof buffer);
        if (got.error != 0) return F6500_read_error;
        if (got.n == 0) return F6501_end_of_file;
        pending_.assign(reinterpret_cast<const char*>(buffer), got.n);
    }
    const std::size_t end = pending_.find_first_of("\r\n", pos_);
    if (end == std::string::npos) {
        line.assign(pending_, pos_, std::string::npos);
        pos_ = pending_.size();
    } else {
        line.assign(pending_, pos_, end - pos_);
        const std::size_t lf = pending_[end] == '\n' ? end : pending_.find('\n', end);
        pos_ = lf == std::string::npos ? pending_.size() : lf + 1;
    }
    if (line.size() > device_limit) return F6407_line_too_long;
    if (ctrl_z_ends && !line.empty() && line.back() == '\x1a') return F6501_end_of_file;
    return no_failure;
}

FailureNumber LineReader::fill(std::size_t capacity) {
    std::uint8_t buffer[console_line_size];
    const ReadResult got =
        in_.read_some(buffer, capacity < sizeof buffer ? capacity : sizeof buffer);
    if (got.error != 0) return F6500_read_error;
    if (got.n > 0) {
        pending_.append(reinterpret_cast<const char*>(buffer), got.n);
        return no_failure;
    }
    // Ctrl-Z and NUL bytes at the very end of redirected input are its end.
    at_end_ = true;
    while (pending_.size() > pos_ && (pending_.back() == '\x1a' || pending_.back() == '\0'))
        pending_.pop_back();
    return no_failure;
}

void LineReader::compact() {
    // Moving the remaining bytes for every short line would be wasteful, so the consumed front is
    // erased only when it is long or nothing follows it. This shifts all positions, so callers
    // must have copied their line out first.
    if (pos_ > 4096 || pos_ == pending_.size()) {
        pending_.erase(0, pos_);
        pos_ = 0;
    }
}

FailureNumber LineReader::next_redirected_line(std::string& line) {
    std::size_t scan = pos_;
    for (;;) {
        const std::size_t end = pending_.find_first_of("\r\n", scan);
        if (end != std::string::npos) {
            line.assign(pending_, pos_, end - pos_);
            pos_ = end + 1;
            // After a carriage return everything up to the next line feed
            // belongs to the line end.
            while (pending_[end] == '\r') {
                const std::size_t lf = pending_.find('\n', pos_);
                if (lf != std::string::npos) {
                    pos_ = lf + 1;
                    break;
                }
                pos_ = pending_.size();
                if (at_end_) break;
                const FailureNumber failure = fill(console_line_size);
                if (failure != no_failure) return failure;
                if (pos_ > pending_.size()) pos_ = pending_.size();
            }
            compact();
            return no_failure;
        }
        scan = pending_.size();
        if (at_end_) {
            if (pos_ >= pending_.size()) return F6501_end_of_file;
            line.assign(pending_, pos_, std::string::npos);
            pos_ = pending_.size();
            compact();
            return no_failure;
        }
        const FailureNumber failure = fill(console_line_size);
        if (failure != no_failure) return failure;
        if (scan > pending_.size()) scan = pending_.size();
    }
}

// ---------------------------------------------------------------------------
// The console

Console::Console(ByteSource& in, ByteSink& out, bool in_device, bool out_device,
                 std::vector<std::string> arguments)
    : lines_(in, in_device),
      out_(out),
      out_checked_(!out_device),
      shared_(in_device && out_device),
      arguments_(std::move(arguments)) {}

// Results are ignored on purpose here: line control and prompts do not fail the run, whatever the
// output is.
void Console::write_unchecked(std::string_view bytes) {
    if (!bytes.empty())
        (void)out_.write_all(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

FailureNumber Console::write_record(const ConsoleRecord& record) {
    std::string_view text = record.text;
    if (!output_.line_open) {
        const char carriage_control = text.empty() ? ' ' : text.front();
        write_unchecked(line_control(carriage_control, output_.wrote_last));
        if (!text.empty()) text.remove_prefix(1);
    }
    output_.wrote_last = true;
    output_.line_open = record.open_line;
    if (text.empty()) return no_failure;
    const WriteResult r =
        out_.write_all(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!out_checked_ || r.ok()) return no_failure;
    return r.stalled ? F6422_disk_full : write_failure_for_errno(r.error);
}

void Console::start_read() {
    ConsoleChannel& channel = input_channel();
    // With separate channels input_.wrote_last is never set, so this returns at once. On a shared
    // channel a finished record gets its line end before the answer, while an open line stays as
    // it is and the answer is typed right behind the prompt.
    if (!channel.wrote_last) return;
    if (!channel.line_open) write_unchecked("\r\n");
    channel.line_open = false;
}

void Console::end_read() {
    // The typed line end has already moved the console to a new line, so the next record must not
    // write another.
    input_channel().wrote_last = false;
}

FailureNumber Console::read_name_field(std::size_t width, NameField& field) {
    start_read();
    std::string line;
    const FailureNumber failure = lines_.next_line(line, console_line_limit, true);
    end_read();
    if (failure != no_failure) return failure;
    const std::size_t taken = line.size() < width ? line.size() : width;
    field.text.assign(line, 0, taken);
    field.text.append(width - taken, ' ');
    field.cut = line.find_first_not_of(' ', taken) != std::string::npos;
    return no_failure;
}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool ends_value(char c) {
    return is_blank(c) || c == ',' || c == '/';
}

std::string_view trim_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view();
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

FailureNumber Console::read_integers(std::span<std::int32_t> targets) {
    start_read();
    const FailureNumber failure = read_list(targets);
    end_read();
    return failure;
}

FailureNumber Console::read_list(std::span<std::int32_t> targets) {
    std::string line;
    FailureNumber failure = lines_.next_line(line, console_line_limit, true);
    if (failure != no_failure) return failure;
    std::size_t pos = 0;
    std::size_t target = 0;
    bool after_value = false;  // a value was read and its comma not yet met

    while (target < targets.size()) {
        // Blanks, tabs and line ends before a value; an empty line is passed
        // over while the reader waits for the next one.
        while (pos < line.size() && is_blank(line[pos])) ++pos;
        if (pos == line.size()) {
            failure = lines_.next_line(line, console_line_limit, true);
            if (failure != no_failure) return failure;
            pos = 0;
            continue;
        }
        const char c = line[pos];
        if (c == ',') {
            ++pos;
            if (!after_value) ++target;  // a null value: the target keeps its value
            after_value = false;
            continue;
        }
        if (c == '/') return no_failure;  // every remaining target keeps its value

        const std::size_t start = pos;
        while (pos < line.size() && !ends_value(line[pos])) ++pos;
        std::string_view item = std::string_view(line).substr(start, pos - start);
        after_value = true;

        // Repeat counts: r*v gives v to the next r targets, r* gives r nulls.
        // After a count of 1 the rest is read as a value of its own.
        std::int64_t repeat = 1;
        for (;;) {
            if (item.front() == '\'' || item.front() == '(') return F6504_quoted_integer;
            const std::size_t star = item.find('*');
            if (star == std::string_view::npos) break;
            if (repeat >= 2) return F6503_second_repeat;
            std::int32_t count = 0;
            failure = convert_integer(item.substr(0, star), count);
            if (failure != no_failure) return failure;
            if (count < 1 || star == 0) return F6502_repeat_below_one;
            repeat = count;
            item.remove_prefix(star + 1);
            if (item.empty()) break;
        }
        bool null_value = item.empty();
        std::int32_t value = 0;
        if (!null_value) {
            failure = convert_integer(item, value);
            if (failure != no_failure) return failure;
        }
        // A repeat not used up by the last target is dropped.
        for (; repeat > 0 && target < targets.size(); --repeat, ++target)
            if (!null_value) targets[target] = value;
    }
    return no_failure;
}

FailureNumber Console::resolve_file_name(const NameField& field, int unit, ResolvedName& resolved) {
    const std::string_view from_field = trim_blanks(field.text);
    if (!from_field.empty()) {
        resolved = {std::string(from_field), field.cut};
        return no_failure;
    }
    if (next_argument_ < arguments_.size()) {
        const std::string_view argument = trim_blanks(arguments_[next_argument_++]);
        if (!argument.empty()) {
            resolved = {std::string(argument), false};
            return no_failure;
        }
    } else {
        end_console_line();
    }

    char request[96];
    std::snprintf(request, sizeof request,
                  "File name missing or blank - please enter file name\r\nUNIT %d? ", unit);
    for (;;) {
        write_unchecked(request);
        // The typed line is taken whole, up to the system's path limit; a
        // longer one, and Ctrl-Z typed here, give a name that does not open.
        std::string line;
        const FailureNumber failure = lines_.next_line(line, PATH_MAX - 1, false);
        const bool too_long = failure == F6407_line_too_long;
        if (failure != no_failure && !too_long) return failure;
        const std::string_view name = trim_blanks(line);
        if (name.empty()) continue;
        resolved = {std::string(name), too_long};
        return no_failure;
    }
}

void Console::end_console_line() {
    // wrote_last stays set, so the next record still writes its own line end, unlike after close.
    if (output_.wrote_last) write_unchecked("\r\n");
}

void Console::write_stop_line() {
    end_console_line();
    write_unchecked("Stop - Program terminated.\r\n");
}

void Console::close() {
    if (output_.wrote_last) write_unchecked("\r\n");
    // Clearing the flag keeps a second close from writing another line end.
    output_.wrote_last = false;
}
