// The directory table: scan, short forms, sorts and display lines.
#include "dir_table.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "keyboard.h"

DirEntry dir_entries[MAX_FILES];
std::int16_t sort_index[MAX_FILES];
char list_lines[MAX_FILES][LIST_LINE_WIDTH];
std::int64_t total_size;
std::int32_t empty_file_count;

namespace {

// A byte that must not reach the screen or the console as itself: control
// bytes would move or skip cells and so break the fixed columns.
bool is_control_byte(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

char shown_byte(char c) {
    return is_control_byte(static_cast<unsigned char>(c)) ? '_' : c;
}

bool has_8_3_form(const char* name) {
    const char* dot = std::strchr(name, '.');
    const std::size_t length = std::strlen(name);
    const std::size_t base = dot != nullptr ? static_cast<std::size_t>(dot - name) : length;
    const std::size_t ext = dot != nullptr ? length - base - 1 : 0;
    if (base < 1 || base > 8 || ext > 3) return false;
    if (dot != nullptr && (ext == 0 || std::strchr(dot + 1, '.') != nullptr)) return false;
    for (const char* p = name; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ' || is_control_byte(c)) return false;
    }
    return true;
}

// What a byte of a long name becomes in its short form: blanks, dots and
// control bytes would break the fields or the split, so they show as '_'.
char short_form_byte(char c) {
    return (c == ' ' || c == '.') ? '_' : shown_byte(c);
}

// The short form with number `number`: the start of the part before the last
// '.', '~' and the number in 8 characters, then '.' and up to 3 bytes of the
// extension.
void make_short_form(const char* name, int number, char* out) {
    const char* last_dot = std::strrchr(name, '.');
    const std::size_t base_length =
        last_dot != nullptr ? static_cast<std::size_t>(last_dot - name) : std::strlen(name);
    char tail[8];
    const int tail_length = std::snprintf(tail, sizeof tail, "~%d", number);
    const std::size_t keep = std::min(base_length, static_cast<std::size_t>(8 - tail_length));
    std::size_t n = 0;
    for (std::size_t i = 0; i < keep; ++i) out[n++] = short_form_byte(name[i]);
    for (int i = 0; i < tail_length; ++i) out[n++] = tail[i];
    if (last_dot != nullptr && last_dot[1] != 0) {
        out[n++] = '.';
        // By index: the dot may stand within three bytes of the name's end.
        for (int i = 1; i <= EXT_FIELD_SIZE - 1 && last_dot[i] != 0; ++i) {
            out[n++] = short_form_byte(last_dot[i]);
        }
    }
    out[n] = '\0';
}

bool short_name_taken(const char* candidate, std::int16_t count) {
    for (std::int16_t i = 0; i < count; ++i) {
        if (std::strcmp(dir_entries[i].short_name, candidate) == 0) return true;
    }
    return false;
}

bool name_below(std::int16_t a, std::int16_t b) {
    // strcmp compares bytes as unsigned values, a prefix first.
    return std::strcmp(dir_entries[a].name, dir_entries[b].name) < 0;
}

// Gives every stored entry its short_name. Names of the 8.3 form keep
// themselves; the others are numbered in name order with the lowest number
// that no entry of this scan shows yet, so the numbers do not depend on the
// order in which the folder happens to be read.
void assign_short_names(std::int16_t count) {
    std::int16_t order[MAX_FILES];
    for (std::int16_t i = 0; i < count; ++i) {
        order[i] = i;
        DirEntry& entry = dir_entries[i];
        if (has_8_3_form(entry.name)) {
            std::memcpy(entry.short_name, entry.name, std::strlen(entry.name) + 1);
        } else {
            entry.short_name[0] = '\0';
        }
    }
    std::stable_sort(order, order + count, name_below);
    for (std::int16_t k = 0; k < count; ++k) {
        DirEntry& entry = dir_entries[order[k]];
        if (entry.short_name[0] != '\0') continue;
        char candidate[SHORT_NAME_SIZE];
        int number = 1;
        do {
            make_short_form(entry.name, number++, candidate);
        } while (short_name_taken(candidate, count));
        std::memcpy(entry.short_name, candidate, sizeof candidate);
    }
}

// Builds the working copy of a pattern; false when it does not fit.
bool make_search_pattern(const char* pattern, char (&copy)[SEARCH_PATTERN_SIZE]) {
    if (pattern[0] == '\0') pattern = "*.*";
    const std::size_t length = std::strlen(pattern);
    const bool has_dot = std::strchr(pattern, '.') != nullptr;
    if (length + (has_dot ? 0 : 2) >= sizeof copy) return false;
    std::memcpy(copy, pattern, length + 1);
    if (!has_dot) std::memcpy(copy + length, ".*", 3);
    return true;
}

template <typename Below>
void sort_positions(std::int16_t n, Below below) {
    for (std::int16_t i = 0; i < n; ++i) sort_index[i] = i;
    std::stable_sort(sort_index, sort_index + n, below);
}

void format_line(const DirEntry& entry, char* line) {
    char name_field[NAME_FIELD_SIZE];
    char ext_field[EXT_FIELD_SIZE];
    std::int16_t month, day, year, hour, minute;
    split_name_ext(entry.short_name, name_field, ext_field);
    decode_dos_date(entry.date, month, day, year);
    decode_dos_time(entry.time, hour, minute);
    // The decoded fields are at most 2 digits and the year 3, so the line has
    // at most 8+1+3+10+1+2+1+2+1+3+1+4+2 = 39 characters and fits its slot;
    // the wider scratch buffer only spares the compiler that proof.
    char scratch[64];
    const int length =
        std::snprintf(scratch, sizeof scratch, "%s %s%9ld %2d/%02d/%2d %02d%02d  ", name_field,
                      ext_field, static_cast<long>(entry.size), month, day, year, hour, minute);
    assert(length > 0 && length < LIST_LINE_WIDTH && "a display line outgrew its slot");
    std::memcpy(line, scratch, static_cast<std::size_t>(length) + 1);
}

}  // namespace

std::int16_t scan_directory(const char* pattern) {
    total_size = 0;
    empty_file_count = 0;
    std::int16_t count = 0;

    char copy[SEARCH_PATTERN_SIZE];
    if (!make_search_pattern(pattern, copy)) return 0;

    DirSearch search;
    FoundFile found;
    for (bool more = find_first(copy, &search, &found); more; more = find_next(&search, &found)) {
        if (count == MAX_FILES) break;  // the full table takes no further file, empty or not
        if (found.size <= 0) {
            ++empty_file_count;
            continue;
        }
        DirEntry& entry = dir_entries[count++];
        std::memcpy(entry.name, found.name, sizeof entry.name);
        entry.size = found.size;
        entry.date = found.date;
        entry.time = found.time;
        total_size += found.size;
    }
    end_search(&search);
    assign_short_names(count);

    if (count == MAX_FILES) {
        console_printf("\nWarning -- There are more than %d files\n\n", MAX_FILES);
        console_print("HIT ANY KEY TO CONTINUE.\n");
        (void)read_key();
    }
    return count;
}

std::int16_t build_file_lines(const char* pattern) {
    const std::int16_t n = scan_directory(pattern);
    if (n == MAX_FILES) return -3;
    if (n == 0) return -2;
    sort_by_name(n);
    for (std::int16_t i = 0; i < n; ++i) format_line(dir_entries[sort_index[i]], list_lines[i]);
    return n;
}

void sort_by_name(std::int16_t n) {
    sort_positions(n, name_below);
}

void sort_by_date(std::int16_t n) {
    sort_positions(n, [](std::int16_t a, std::int16_t b) {
        return dir_entries[a].date > dir_entries[b].date;
    });
}

void sort_by_time(std::int16_t n) {
    sort_positions(n, [](std::int16_t a, std::int16_t b) {
        return dir_entries[a].time > dir_entries[b].time;
    });
}

void sort_by_size(std::int16_t n) {
    sort_positions(n, [](std::int16_t a, std::int16_t b) {
        return dir_entries[a].size > dir_entries[b].size;
    });
}

void split_name_ext(const char* name, char* name_field, char* ext_field) {
    std::memcpy(name_field, "        ", NAME_FIELD_SIZE);
    std::memcpy(ext_field, "   ", EXT_FIELD_SIZE);
    const char* p = name;
    for (int i = 0; *p != 0 && *p != '.'; ++p, ++i) {
        if (i < NAME_FIELD_SIZE - 1) name_field[i] = shown_byte(*p);
    }
    if (*p != '.') return;
    ++p;
    for (int i = 0; *p != 0 && i < EXT_FIELD_SIZE - 1; ++p, ++i) {
        ext_field[i] = shown_byte(*p);
    }
}

void decode_dos_date(std::uint16_t date, std::int16_t& month, std::int16_t& day,
                     std::int16_t& year) {
    year = static_cast<std::int16_t>((date >> 9) + 80);
    month = static_cast<std::int16_t>((date >> 5) & 0x0F);
    day = static_cast<std::int16_t>(date & 0x1F);
}

void decode_dos_time(std::uint16_t time, std::int16_t& hour, std::int16_t& minute) {
    hour = static_cast<std::int16_t>(time >> 11);
    minute = static_cast<std::int16_t>((time >> 5) & 0x3F);
}
