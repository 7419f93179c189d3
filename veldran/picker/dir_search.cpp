// The directory search: opendir, readdir and stat in the shape of DOS
// find-first and find-next.
#include "dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

namespace {

unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Plain wildcard test over bytes: '*' matches any run, '?' any one byte. The
// loop keeps only the last '*' seen: on a mismatch it lets that '*' take one
// byte more and starts over from there, which is enough for this language.
bool glob_match(const unsigned char* pattern, const unsigned char* name) {
    const unsigned char* star = nullptr;
    const unsigned char* star_name = nullptr;
    while (*name != 0) {
        if (*pattern == '*') {
            star = ++pattern;
            star_name = name;
            continue;
        }
        if (*pattern != 0 && (*pattern == '?' || fold(*pattern) == fold(*name))) {
            ++pattern;
            ++name;
            continue;
        }
        if (star == nullptr) return false;
        pattern = star;
        name = ++star_name;
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool is_listable_name(const char* name) {
    return name[0] != '.';
}

}  // namespace

bool wildcard_match(const char* pattern, const char* name) {
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    const auto* n = reinterpret_cast<const unsigned char*>(name);
    if (glob_match(p, n)) return true;
    // DOS lets a final ".*" stand for "no extension" as well.
    const std::size_t length = std::strlen(pattern);
    if (length < 2 || std::strcmp(pattern + length - 2, ".*") != 0) return false;
    if (std::strchr(name, '.') != nullptr) return false;
    char stem[SEARCH_PATTERN_SIZE];
    if (length - 2 >= sizeof stem) return false;
    std::memcpy(stem, pattern, length - 2);
    stem[length - 2] = '\0';
    return glob_match(reinterpret_cast<const unsigned char*>(stem), n);
}

void pack_dos_date_time(std::time_t moment, std::uint16_t* date, std::uint16_t* time) {
    constexpr std::uint16_t earliest_date = (0 << 9) | (1 << 5) | 1;    // 1980-01-01
    constexpr std::uint16_t latest_date = (127 << 9) | (12 << 5) | 31;  // 2107-12-31
    constexpr std::uint16_t latest_time = (23 << 11) | (59 << 5) | 29;  // 23:59:58
    std::tm local{};
    const bool known = localtime_r(&moment, &local) != nullptr;
    if ((known && local.tm_year < 80) || (!known && moment < 0)) {
        *date = earliest_date;
        *time = 0;
        return;
    }
    if (!known || local.tm_year > 207) {
        *date = latest_date;
        *time = latest_time;
        return;
    }
    *date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) |
                                       local.tm_mday);
    // A leap second (tm_sec 60) still fits the five bits of the two-second count.
    *time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                       (local.tm_sec / 2));
}

bool find_first(const char* pattern, DirSearch* search, FoundFile* found) {
    end_search(search);
    const std::size_t length = std::strlen(pattern);
    if (length >= SEARCH_PATTERN_SIZE) return false;

    std::size_t name_start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (is_separator(pattern[i])) name_start = i + 1;
    }
    char folder[SEARCH_PATTERN_SIZE] = ".";
    if (name_start > 0) {
        std::memcpy(folder, pattern, name_start);
        folder[name_start] = '\0';
        for (std::size_t i = 0; i < name_start; ++i) {
            if (folder[i] == '\\') folder[i] = '/';
        }
    }
    std::memcpy(search->name_pattern, pattern + name_start, length - name_start + 1);

    search->folder = opendir(folder);
    if (search->folder == nullptr) return false;
    return find_next(search, found);
}

bool find_next(DirSearch* search, FoundFile* found) {
    if (search->folder == nullptr) return false;
    while (const dirent* item = readdir(search->folder)) {
        if (!is_listable_name(item->d_name)) continue;
        if (!wildcard_match(search->name_pattern, item->d_name)) continue;
        struct stat info {};
        if (fstatat(dirfd(search->folder), item->d_name, &info, 0) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;

        std::strncpy(found->name, item->d_name, sizeof found->name - 1);
        found->name[sizeof found->name - 1] = '\0';
        // DOS sizes are 32-bit; one that a signed 32-bit value cannot hold
        // reads as negative there, so such a file counts as empty.
        found->size = info.st_size > INT32_MAX ? -1 : static_cast<std::int32_t>(info.st_size);
        pack_dos_date_time(info.st_mtime, &found->date, &found->time);
        return true;
    }
    end_search(search);
    return false;
}

void end_search(DirSearch* search) {
    if (search->folder != nullptr) closedir(search->folder);
    search->folder = nullptr;
}
