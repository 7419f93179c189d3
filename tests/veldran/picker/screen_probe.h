// Helpers for the list tests: copies of the screen model taken while a list
// waits for its next key, keys by name, and small tables of display lines.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "keyboard.h"
#include "list_window.h"
#include "text_screen.h"

// Keys in PC codes: an extended key is a 0 byte and its scan code.
inline const std::string kDown{"\0\x50", 2};
inline const std::string kUp{"\0\x48", 2};
inline const std::string kPageDown{"\0\x51", 2};
inline const std::string kPageUp{"\0\x49", 2};
inline const std::string kHome{"\0\x47", 2};
inline const std::string kEnd{"\0\x4F", 2};
inline const std::string kInsert{"\0\x52", 2};
inline const std::string kDelete{"\0\x53", 2};
inline const std::string kF1{"\0\x3B", 2};
inline const std::string kEnter{"\r"};
inline const std::string kEsc{"\x1b"};
inline const std::string kBackspace{"\b"};

inline std::string repeat(const std::string& keys, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += keys;
    return all;
}

// One copy of the displayed screen.
struct Shot {
    std::array<std::uint8_t, text_buffer_size> cells{};

    static Shot now() {
        Shot shot;
        std::memcpy(shot.cells.data(), displayed_buffer(), text_buffer_size);
        return shot;
    }
    std::uint8_t ch(int column, int row) const { return cells[(row * 80 + column) * 2]; }
    std::uint8_t attr(int column, int row) const { return cells[(row * 80 + column) * 2 + 1]; }
    // Characters of columns first..last of a row.
    std::string text(int row, int first, int last) const {
        std::string s;
        for (int c = first; c <= last; ++c) s += static_cast<char>(ch(c, row));
        return s;
    }
    // True when every cell of columns first..last of a row has the attribute.
    bool attrs_are(int row, int first, int last, std::uint8_t attribute) const {
        for (int c = first; c <= last; ++c) {
            if (attr(c, row) != attribute) return false;
        }
        return true;
    }
    bool blanks(int row, int first, int last) const {
        return text(row, first, last) == std::string(last - first + 1, ' ');
    }
};

// Which lines a screen shows in the picker's box and which one is selected.
struct View {
    int first;     // the line in the first list row; -1 if the rows are not consecutive
    int selected;  // the line under the bar; -1 unless exactly one row has it
    bool operator==(const View&) const = default;
};

inline void PrintTo(const View& v, std::ostream* os) {
    *os << "{first " << v.first << ", selected " << v.selected << "}";
}

// For lines F000..F099 in rows 2..20 of the picker's box.
inline View view_of(const Shot& s, std::uint8_t bar_attr = 0x1F) {
    View v{std::stoi(s.text(2, 42, 44)), -1};
    int bars = 0;
    for (int row = 2; row <= 20; ++row) {
        if (std::stoi(s.text(row, 42, 44)) != v.first + row - 2) v.first = -1;
        if (s.attr(41, row) == bar_attr) {
            ++bars;
            v.selected = std::stoi(s.text(2, 42, 44)) + row - 2;
        }
    }
    if (bars != 1) v.selected = -1;
    return v;
}

// Hands out scripted keys to the keyboard lists (then Esc), taking a Shot
// before each one: shots[k] is the screen as the list asked for key k.
struct WatchedKeys {
    static inline std::string keys;
    static inline std::size_t next = 0;
    static inline std::vector<Shot> shots;

    static std::int16_t read() {
        shots.push_back(Shot::now());
        if (next >= keys.size()) return 0x1B;
        return static_cast<std::uint8_t>(keys[next++]);
    }
    static void start(const std::string& script) {
        keys = script;
        next = 0;
        shots.clear();
        list_read_key = read;
    }
    static void stop() { list_read_key = read_key; }
};

// Display lines in the picker's layout: "NAME     EXT" and fixed size,
// date and time fields, 37 characters.
struct LineTable {
    char lines[MAX_FILES][LIST_LINE_WIDTH] = {};
    std::int16_t count = 0;

    void add(const char* name, const char* ext = "LBL") {
        std::snprintf(lines[count++], LIST_LINE_WIDTH, "%-8.8s %-3.3s%9d  2/03/99 1200  ", name,
                      ext, 1234);
    }
    // Lines F000 to F<n-1>.
    static LineTable numbered(int n) {
        LineTable table;
        for (int i = 0; i < n; ++i) {
            char name[9];
            std::snprintf(name, sizeof name, "F%03d", i % 1000);
            table.add(name);
        }
        return table;
    }
};
