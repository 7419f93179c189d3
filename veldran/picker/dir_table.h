// The file picker's model of a directory: the files that match a wildcard
// pattern in a fixed table, their name order and the other orders, and one
// fixed-column display line per file.
//
// The tables are rewritten by every scan; entries, positions and slots past
// the last scan's count keep what an earlier scan left there.
#pragma once

#include <cstdint>

#include "dir_search.h"

constexpr int MAX_FILES = 300;       // capacity of dir_entries, sort_index, list_lines
constexpr int LIST_LINE_WIDTH = 40;  // one display line slot, terminator included
constexpr int SHORT_NAME_SIZE = 13;  // an 8.3 name, its '.' and the terminator
constexpr int NAME_FIELD_SIZE = 9;   // 8 characters and the terminator
constexpr int EXT_FIELD_SIZE = 4;    // 3 characters and the terminator

// One listed file.
//
// `name` is the name the folder holds, of any length Linux allows; it is what
// the picker returns and what a listing's choice copies. `short_name` is how
// the file shows in the fixed fields of a line: the name itself when it has
// the 8.3 form (1 to 8 bytes, optionally '.' and 1 to 3 bytes, no blank or
// control byte), otherwise a short form in the manner of DOS short names,
// such as LONGNA~1.LBL, numbered so that no two entries of a scan show alike.
// Format display fields from `short_name`, never from `name`.
struct DirEntry {
    char name[FOUND_NAME_SIZE];
    std::int32_t size;   // in bytes, above 0
    std::uint16_t date;  // DOS packed: bits 15-9 years since 1980, 8-5 month, 4-0 day
    std::uint16_t time;  // DOS packed: bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
    char short_name[SHORT_NAME_SIZE];
};

extern DirEntry dir_entries[MAX_FILES];              // 0..count-1 in scan order
extern std::int16_t sort_index[MAX_FILES];           // display position -> entry number
extern char list_lines[MAX_FILES][LIST_LINE_WIDTH];  // display position -> line
// The sum of the stored sizes of the last scan. Wider than a DOS total so
// that 300 files of up to 2 GiB each still add up correctly.
extern std::int64_t total_size;
// Matching files of the last scan not stored because their size was 0 or
// did not fit a signed 32-bit value.
extern std::int32_t empty_file_count;

// Scans, sorts by name and formats the lines: returns the line count 1..299,
// -2 when no file is listable, -3 when 300 or more are (after the warning).
std::int16_t build_file_lines(const char* pattern);

// Fills dir_entries and the totals; returns the number stored, 0..300. An
// empty pattern searches "*.*"; one without any '.' gets ".*" appended. A
// pattern that does not fit the 100-byte working copy (over 99 characters,
// or over 97 when ".*" is appended) is refused like an unknown folder: 0
// entries, totals 0. With 300 stored, prints the table-full warning and waits
// for a key.
std::int16_t scan_directory(const char* pattern);

// Stable sorts of positions 0..n-1 of sort_index, each starting from scan
// order: by name (bytewise, ascending), by date, time of day or size
// (descending).
void sort_by_name(std::int16_t n);
void sort_by_date(std::int16_t n);
void sort_by_time(std::int16_t n);
void sort_by_size(std::int16_t n);

// Splits a name at its first '.' into an 8-character name field and a
// 3-character extension field, both blank-padded and terminated (buffers of
// NAME_FIELD_SIZE and EXT_FIELD_SIZE bytes). Longer parts are cut to the field
// widths and control bytes show as '_', so both fields keep their width.
void split_name_ext(const char* name, char* name_field, char* ext_field);

// Field decoding without range checks: years since 1900 are 80..207.
void decode_dos_date(std::uint16_t date, std::int16_t& month, std::int16_t& day,
                     std::int16_t& year);
void decode_dos_time(std::uint16_t time, std::int16_t& hour, std::int16_t& minute);
