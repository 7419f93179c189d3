// The directory search under the directory table, in the manner of DOS
// find-first and find-next over normal files: the files of one folder whose
// names match a wildcard pattern, one at a time in the order the folder is
// read, each with its name, size and DOS packed date and time.
//
// The folder is the pattern's part up to its last '/' or '\' (the current
// folder when there is none; a leading separator is the root). Only regular
// files are reported, symbolic links followed; directories, other file types,
// hidden names (a leading '.') and entries that cannot be examined never are.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <ctime>

// Room for any name a Linux folder holds (NAME_MAX bytes) and its terminator.
constexpr int FOUND_NAME_SIZE = 256;
// Room for a search pattern, its terminator included.
constexpr int SEARCH_PATTERN_SIZE = 100;

struct FoundFile {
    char name[FOUND_NAME_SIZE];  // as the folder holds it, bytes unchanged
    std::int32_t size;           // in bytes; -1 for a file of 2 GiB or more
    std::uint16_t date;          // DOS packed date of the last write
    std::uint16_t time;          // DOS packed time of the last write
};

// One search in progress. The folder stays open from find_first until a
// find call reports no more files or end_search is called.
struct DirSearch {
    DIR* folder = nullptr;
    char name_pattern[SEARCH_PATTERN_SIZE] = {};
};

// Starts a search and reports its first file. False when nothing matches, the
// folder cannot be read or the pattern does not fit SEARCH_PATTERN_SIZE.
[[nodiscard]] bool find_first(const char* pattern, DirSearch* search, FoundFile* found);
// Reports the next file; false (and the search ended) when there is none.
[[nodiscard]] bool find_next(DirSearch* search, FoundFile* found);
// Ends a search early; harmless on an ended one.
void end_search(DirSearch* search);

// The name test: letters A to Z match a to z, '*' any run of bytes, '?' any
// one byte. As with DOS, a pattern ending in ".*" also matches a name that
// has no extension ("*.*" matches every name, "IMAGE.*" matches IMAGE).
[[nodiscard]] bool wildcard_match(const char* pattern, const char* name);

// The DOS packed date and time of a moment in local time, held to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58 at the ends.
void pack_dos_date_time(std::time_t moment, std::uint16_t* date, std::uint16_t* time);
