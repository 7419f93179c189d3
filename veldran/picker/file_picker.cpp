// The file picker entry: pattern memory, title row, the list, and the name of
// the chosen file.
#include "file_picker.h"

#include <cstdio>
#include <cstring>

#include "dir_table.h"
#include "mouse_list.h"
#include "text_screen.h"

char last_pattern[PATTERN_SIZE];
std::int16_t last_selection = 0;
std::int16_t has_mouse = 0;

namespace {

constexpr std::size_t longest_pattern = PATTERN_SIZE - 2;  // 98: the title's blank fits too

// The pattern up to and including its last directory separator. Linux knows
// only '/', so a '\' of a DOS-style pattern is written as '/': the returned
// name then opens the file that the folder search listed.
void take_directory_part(const char* pattern, char (&directory_part)[PATTERN_SIZE]) {
    std::size_t end = 0;
    for (std::size_t i = 0; pattern[i] != '\0'; ++i) {
        if (pattern[i] == '/' || pattern[i] == '\\') end = i + 1;
    }
    for (std::size_t i = 0; i < end; ++i) directory_part[i] = pattern[i] == '\\' ? '/' : pattern[i];
    directory_part[end] = '\0';
}

void draw_title_row(const char* pattern) {
    char title[PATTERN_SIZE];
    std::snprintf(title, sizeof title, " %s", pattern);
    clear_window(40, 79, 0, 0, attr_list);
    put_text(40, 0, 39, attr_title, title);
}

}  // namespace

std::int16_t run_file_list(std::int16_t left, std::int16_t top, std::int16_t width,
                           std::int16_t height, ListLines lines, std::int16_t count, char* result) {
    if (has_mouse != 0) return file_list_mouse(left, top, width, height, lines, count, result);
    return file_list_keys(left, top, width, height, lines, count, result);
}

std::int16_t pick_file(const char* pattern, char* result, std::size_t result_size) {
    text_buffer_index = read_equipment_flags(&equipment);

    const std::size_t pattern_length = std::strlen(pattern);
    if (pattern_length > longest_pattern) {
        last_selection = 0;
        return -2;
    }
    if (compare_folded(last_pattern, pattern, PATTERN_SIZE) != 0) {
        std::memcpy(last_pattern, pattern, pattern_length + 1);
        last_selection = 0;
    }
    char directory_part[PATTERN_SIZE];
    take_directory_part(pattern, directory_part);

    const std::int16_t count = build_file_lines(pattern);
    if (count <= 0) {
        last_selection = 0;
        return -2;
    }

    draw_title_row(pattern);
    char line[LIST_LINE_WIDTH];
    const std::int16_t chosen = run_file_list(40, 1, 40, 21, list_lines, count, line);
    if (chosen < 0) {
        last_selection = 0;
        if (result_size > 0) result[0] = '\0';
        return -1;
    }

    // The entry behind the chosen line gives the real name, also where the
    // line shows a short form or its fields run together.
    const char* name = dir_entries[sort_index[chosen]].name;
    const std::size_t directory_length = std::strlen(directory_part);
    const std::size_t name_length = std::strlen(name);
    if (directory_length + name_length + 1 > result_size) {
        last_selection = 0;
        if (result_size > 0) result[0] = '\0';
        return -1;
    }
    std::memcpy(result, directory_part, directory_length);
    std::memcpy(result + directory_length, name, name_length + 1);
    last_selection = chosen;
    return chosen;
}
