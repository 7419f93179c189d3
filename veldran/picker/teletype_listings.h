// Teletype listings of the directory table: plain lines printed at the
// console cursor, as on a teletype, with no screen positioning and no colours
// of their own. They read the table that the last directory scan filled and
// sorted (dir_entries in the order of sort_index, with total_size and
// empty_file_count) and take their keys from read_key. Nothing in the
// converter's run calls them; they stand beside the framed list window.
#pragma once

#include <cstdint>

// The number entry's buffer of read_page_command: 100 characters, so at most
// 99 digits and the terminator. Digits typed while it is full are ignored and
// not echoed.
constexpr int page_number_buffer_size = 100;

// Results of read_page_command other than a typed number (0 or more); each is
// the negated character or scan code of its key.
constexpr std::int16_t page_command_leave = -1;       // Esc or lower-case x
constexpr std::int16_t page_command_plus = -43;       // '+', or Enter with no digit
constexpr std::int16_t page_command_minus = -45;      // '-'
constexpr std::int16_t page_command_page_up = -73;    // PgUp
constexpr std::int16_t page_command_page_down = -81;  // PgDn

// Paged listing of display positions 0..n-1 in four numbered columns of 22
// rows (88 entries a page, down each column first). The user types an entry
// number and Enter, turns pages with PgUp, PgDn, '+', '-' (or Enter alone for
// the next page), or leaves with x or Esc. Every page command and every
// number that names no entry prints the current page again below the last.
// The fields show each entry's short_name. On a choice copies the entry's
// real name into chosen_name, which holds at least sizeof(DirEntry::name)
// bytes (FOUND_NAME_SIZE), and returns its number in dir_entries
// (not its display position); any listed number may be chosen, not only one
// on the page shown. Returns -1 after x or Esc, leaving chosen_name untouched.
std::int16_t list_pages_text(std::int16_t n, char* chosen_name);

// Reads one page command or one number from the keyboard. Digits and
// Backspace are echoed as typed; '+', '-', PgUp and PgDn return at once,
// dropping any digits; Esc, x and Enter end the line with "\n". A number above
// 32,767 reads as 32,767, so it never wraps round to a listed entry.
std::int16_t read_page_command();

// Two-column listing of display positions 0..n-1 with each file's size, date
// and time, 46 entries a page (23 rows, left column first). After each full
// page waits for one key (not echoed; an extended key's scan code is left for
// the next wait) and prints an empty line. Ends with the file count and total
// size, and the count of empty files when there are any, without a line end.
void list_two_columns(std::int16_t n);
