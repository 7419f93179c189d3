// Teletype listings of the directory table: the paged, numbered listing with
// its number entry, and the two-column listing with sizes, dates and totals.
#include "teletype_listings.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "console.h"
#include "dir_table.h"
#include "keyboard.h"
#include "list_window.h"  // the key codes that the lists share

namespace {

// Paged listing: four columns of 22 rows, filled down each column.
constexpr int text_page_rows = 22;
constexpr int text_page_columns = 4;
constexpr int text_page_entries = text_page_rows * text_page_columns;  // 88

// Two-column listing: 23 rows, the left column first.
constexpr int column_page_rows = 23;
constexpr int column_page_entries = column_page_rows * 2;  // 46

constexpr std::int16_t key_extended = 0x00;  // a scan code follows

constexpr int largest_page_number = 32767;  // the 16-bit result's top

bool is_digit_key(std::int16_t key) {
    return key >= '0' && key <= '9';
}

const DirEntry& entry_at(int position) {
    return dir_entries[sort_index[position]];
}

// Prints "%3d %s %s" or "%4d %s %s" (by number_format) with the entry's
// listing number and the blank-padded name and extension fields of the name
// it shows as (its short form when the real name is not 8.3).
void print_numbered_name(const char* number_format, int position) {
    char name_field[NAME_FIELD_SIZE];
    char ext_field[EXT_FIELD_SIZE];
    split_name_ext(entry_at(position).short_name, name_field, ext_field);
    console_printf(number_format, position + 1, name_field, ext_field);
}

void print_text_page(int n, int page) {
    for (int row = 0; row < text_page_rows; ++row) {
        bool row_printed = false;
        for (int column = 0; column < text_page_columns; ++column) {
            const int position = page * text_page_entries + column * text_page_rows + row;
            if (position >= n) continue;
            print_numbered_name("%4d %s %s  ", position);
            row_printed = true;
        }
        if (row_printed) console_print("\n");
    }
}

void print_page_prompt(int pages) {
    if (pages > 1) {
        console_printf(
            "There are %d pages -- enter number or PgUp, PgDn, '+' or '-' to change pages.", pages);
    } else {
        console_print("There is only 1 page -- enter number.");
    }
    console_print("\nUse 'x' or 'Esc' to exit without choosing a file name.\n");
}

// The kept digits as a decimal number, held at 32,767 once it would go past.
std::int16_t page_number_value(const char* digits, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        value = value * 10 + (digits[i] - '0');
        if (value > largest_page_number) return largest_page_number;
    }
    return static_cast<std::int16_t>(value);
}

// One item of the two-column listing, ended by item_end ("  " on the left,
// "\n" on the right).
void print_column_item(int position, const char* item_end) {
    const DirEntry& entry = entry_at(position);
    std::int16_t month = 0;
    std::int16_t day = 0;
    std::int16_t year = 0;
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    decode_dos_date(entry.date, month, day, year);
    decode_dos_time(entry.time, hour, minute);
    print_numbered_name("%3d %s %s", position);
    console_printf("%7ld %2d/%02d/%2d ", static_cast<long>(entry.size), month, day, year);
    console_printf("%02d%02d%s", hour, minute, item_end);
}

}  // namespace

std::int16_t read_page_command() {
    char digits[page_number_buffer_size];
    int kept = 0;
    for (;;) {
        const std::int16_t key = read_key();
        if (key == key_extended) {
            const std::int16_t scan = read_key();
            if (scan == scan::page_up) return page_command_page_up;
            if (scan == scan::page_down) return page_command_page_down;
            continue;
        }
        if (key == '-') return page_command_minus;
        if (key == '+') return page_command_plus;
        if (is_digit_key(key)) {
            // A full buffer ignores further digits; the last slot stays for the terminator.
            if (kept >= page_number_buffer_size - 1) continue;
            console_printf("%c", key);
            digits[kept++] = static_cast<char>(key);
            continue;
        }
        if (key == key_backspace) {
            console_printf("%c", key);
            if (kept > 0) --kept;
            continue;
        }
        if (key == key_escape || key == 'x') {
            console_print("\n");
            return page_command_leave;
        }
        if (key == key_enter) {
            console_print("\n");
            if (kept == 0) return page_command_plus;
            return page_number_value(digits, kept);
        }
    }
}

std::int16_t list_pages_text(std::int16_t n, char* chosen_name) {
    assert(n >= 0 && n <= MAX_FILES && "the listing covers the directory table only");
    const int pages = n / text_page_entries + (n % text_page_entries != 0 ? 1 : 0);
    int page = 0;
    for (;;) {
        print_text_page(n, page);
        print_page_prompt(pages);
        const std::int16_t command = read_page_command();
        if (command == page_command_leave) return -1;
        if (command == page_command_page_up || command == page_command_minus) {
            if (page > 0) --page;
            continue;
        }
        if (command == page_command_page_down || command == page_command_plus) {
            if (page < pages - 1) ++page;
            continue;
        }
        const int position = command - 1;
        if (position < 0 || position >= n) continue;
        // The real name, whatever its length: it is the file that opens.
        const std::int16_t chosen = sort_index[position];
        const char* name = dir_entries[chosen].name;
        std::memcpy(chosen_name, name, std::strlen(name) + 1);
        return chosen;
    }
}

void list_two_columns(std::int16_t n) {
    assert(n >= 0 && n <= MAX_FILES && "the listing covers the directory table only");
    const int full_pages = n / column_page_entries;
    const int rest = n % column_page_entries;
    for (int page = 0; page < full_pages; ++page) {
        for (int row = 0; row < column_page_rows; ++row) {
            const int position = page * column_page_entries + row;
            print_column_item(position, "  ");
            print_column_item(position + column_page_rows, "\n");
        }
        read_key();  // any key; an extended key's scan code ends the next wait
        console_print("\n");
    }
    if (rest > 0) {
        for (int row = 0; row < column_page_rows; ++row) {
            const int position = full_pages * column_page_entries + row;
            if (position >= n) break;
            print_column_item(position, "  ");
            if (position + column_page_rows < n) {
                print_column_item(position + column_page_rows, "\n");
            } else {
                console_print("\n");
            }
        }
    }
    console_printf("There are %d files.  Total size = %ld  ", n, static_cast<long>(total_size));
    if (empty_file_count > 0) console_printf("%d files are empty.", empty_file_count);
}
