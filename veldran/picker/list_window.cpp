// The keyboard list windows and the steps they share with the mouse list.
//
// file_list_keys and file_list_custom run one engine, `run_key_list`; what
// tells them apart is written out in one KeyListStyle each at the bottom of
// this file.
#include "list_window.h"

#include <cassert>
#include <cstring>

#include "file_picker.h"
#include "keyboard.h"
#include "text_screen.h"

// ---- Shared steps -----------------------------------------------------------

std::int16_t (*list_read_key)() = read_key;

ListWindow list_geometry(std::int16_t left, std::int16_t top, std::int16_t width,
                         std::int16_t height, ListLines lines, std::int16_t count) {
    assert(count >= 1 && "a list window needs at least one line");
    ListWindow w{};
    // The test is strict: a list of exactly height - 2 lines fills the box.
    if (count < height - 2) height = static_cast<std::int16_t>(count + 2);
    w.left = left;
    w.top = top;
    w.width = width;
    w.height = height;
    w.right = static_cast<std::int16_t>(left + width - 1);
    w.bottom = static_cast<std::int16_t>(top + height - 1);
    w.visible_rows = static_cast<std::int16_t>(height - 2);
    w.lines = lines;
    w.count = count;
    return w;
}

void start_on_entry(ListWindow& w, std::int16_t entry) {
    if (entry > w.count - 1) entry = static_cast<std::int16_t>(w.count - 1);
    if (entry < 0) entry = 0;
    w.selection = entry;
    centre_on_selection(w);
}

void centre_on_selection(ListWindow& w) {
    w.first_visible = static_cast<std::int16_t>(w.selection - w.visible_rows / 2);
    if (w.first_visible < 0) w.first_visible = 0;
    w.last_visible = static_cast<std::int16_t>(w.first_visible + w.visible_rows - 1);
    if (w.last_visible > w.count - 1) {
        w.last_visible = static_cast<std::int16_t>(w.count - 1);
        w.first_visible = static_cast<std::int16_t>(w.last_visible - (w.visible_rows - 1));
    }
}

std::int16_t row_of_line(const ListWindow& w, std::int16_t index) {
    return static_cast<std::int16_t>(w.top + 1 + (index - w.first_visible));
}

void show_line(const ListWindow& w, std::int16_t index, std::int16_t attribute) {
    put_text(static_cast<std::int16_t>(w.left + 1), row_of_line(w, index),
             static_cast<std::int16_t>(w.width - 2), attribute, w.lines[index]);
}

namespace {

// The visible lines, written into an interior that is already clear.
void write_rows(const ListWindow& w, std::int16_t list_attr) {
    for (std::int16_t i = w.first_visible; i <= w.last_visible; ++i) show_line(w, i, list_attr);
}

void clear_interior(const ListWindow& w, std::int16_t attribute) {
    clear_window(static_cast<std::int16_t>(w.left + 1), static_cast<std::int16_t>(w.right - 1),
                 static_cast<std::int16_t>(w.top + 1), static_cast<std::int16_t>(w.bottom - 1),
                 attribute);
}

unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

}  // namespace

int scroll_to_selection(ListWindow& w, std::int16_t fill_attr) {
    const auto interior_left = static_cast<std::int16_t>(w.left + 1);
    const auto interior_right = static_cast<std::int16_t>(w.right - 1);
    const auto interior_top = static_cast<std::int16_t>(w.top + 1);
    const auto interior_bottom = static_cast<std::int16_t>(w.bottom - 1);
    if (w.selection > w.last_visible) {
        w.last_visible = w.selection;
        w.first_visible = static_cast<std::int16_t>(w.last_visible - (w.visible_rows - 1));
        scroll_window_up(1, interior_left, interior_right, interior_top, interior_bottom,
                         fill_attr);
        return 1;
    }
    if (w.selection < w.first_visible) {
        w.first_visible = w.selection;
        w.last_visible = static_cast<std::int16_t>(w.first_visible + w.visible_rows - 1);
        scroll_window_down(1, interior_left, interior_right, interior_top, interior_bottom,
                           fill_attr);
        return -1;
    }
    return 0;
}

void redraw_rows(const ListWindow& w, std::int16_t list_attr) {
    clear_interior(w, list_attr);
    write_rows(w, list_attr);
}

int compare_folded(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        const unsigned char x = fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
    return 0;
}

void find_prefix(ListWindow& w) {
    for (std::int16_t j = w.selection; j < w.count; ++j) {
        const int order = compare_folded(w.search_prefix, w.lines[j], w.prefix_length);
        if (order < 0) continue;
        w.selection = j;
        if (order == 0) return;
    }
}

std::int16_t leave_list(const ListWindow& w, std::int16_t erase_attr, bool chosen, char* result) {
    clear_window(w.left, static_cast<std::int16_t>(w.left + w.width - 1),
                 static_cast<std::int16_t>(w.top - 1),
                 static_cast<std::int16_t>(w.top + w.height + 1), erase_attr);
    if (!chosen) {
        result[0] = '\0';
        return -1;
    }
    const char* line = w.lines[w.selection];
    std::memcpy(result, line, strnlen(line, LIST_LINE_WIDTH - 1) + 1);
    result[LIST_LINE_WIDTH - 1] = '\0';
    return w.selection;
}

// ---- The keyboard lists -----------------------------------------------------

namespace {

// Every way in which file_list_custom differs from file_list_keys.
struct KeyListStyle {
    std::int16_t list_attr;        // box, rows, un-highlight, interior clears, scroll fill
    std::int16_t bar_attr;         // the highlight
    std::int16_t frame_attr;       // the double frame
    std::int16_t help_attr;        // the help text
    std::int16_t prefix_attr;      // the typed prefix
    std::int16_t search_attr;      // the search line's clear while searching
    std::int16_t search_end_attr;  // the search line's clear when the search ends
    std::int16_t erase_attr;       // the erase of the whole area when leaving
    bool clear_around;             // the first clear to attr_normal, one column wider
    bool start_on_last_selection;  // else line 0
    const char* help_text;
    std::int16_t help_indent;  // help text at column left + indent ...
    std::int16_t help_margin;  // ... at most width - margin characters
    bool (*starts_search)(std::int16_t key);
    void (*scan_prefix)(ListWindow& window);
};

enum class ListEnd { kChosen, kCancelled };
enum class SearchEnd { kBrowse, kChosen, kCancelled };

void show_search_line(const ListWindow& w, const KeyListStyle& style) {
    const auto row = static_cast<std::int16_t>(w.bottom + 1);
    clear_window(w.left, w.right, row, row, style.search_attr);
    put_text(w.left, row, w.width, style.prefix_attr, w.search_prefix);
}

// One extended key while browsing: the bar leaves its line, the selection
// and the rows move, and the bar is written again, filling a row that a
// one-row scroll freed.
void browse_key(ListWindow& w, std::int16_t scan, const KeyListStyle& style) {
    show_line(w, w.selection, style.list_attr);
    const auto last_line = static_cast<std::int16_t>(w.count - 1);

    if (scan == scan::down && w.selection < last_line) ++w.selection;
    if (scan == scan::up && w.selection > 0) --w.selection;
    (void)scroll_to_selection(w, style.list_attr);
    switch (scan) {
        case scan::page_up:
            // The first press takes the bar to the top row; the next one pages.
            if (w.first_visible > 0 && w.selection == w.first_visible) {
                w.first_visible = static_cast<std::int16_t>(w.first_visible - w.visible_rows);
                if (w.first_visible < 0) w.first_visible = 0;
                w.last_visible = static_cast<std::int16_t>(w.first_visible + w.visible_rows - 1);
                w.selection = w.first_visible;
                redraw_rows(w, style.list_attr);
            } else if (w.selection > w.first_visible) {
                w.selection = w.first_visible;
            }
            break;
        case scan::home:
            if (w.first_visible > 0) {
                w.first_visible = 0;
                w.last_visible = static_cast<std::int16_t>(w.visible_rows - 1);
                w.selection = 0;
                redraw_rows(w, style.list_attr);
            } else {
                w.selection = 0;
            }
            break;
        case scan::page_down:
            // The first press takes the bar to the bottom row; the next one pages.
            if (w.last_visible < last_line && w.selection == w.last_visible) {
                w.last_visible = static_cast<std::int16_t>(w.last_visible + w.visible_rows);
                if (w.last_visible > last_line) w.last_visible = last_line;
                w.first_visible = static_cast<std::int16_t>(w.last_visible - (w.visible_rows - 1));
                w.selection = w.last_visible;
                redraw_rows(w, style.list_attr);
            } else if (w.selection < w.last_visible) {
                w.selection = w.last_visible;
            }
            break;
        case scan::end:
            if (w.last_visible < last_line) {
                w.last_visible = last_line;
                w.first_visible = static_cast<std::int16_t>(w.last_visible - (w.visible_rows - 1));
                w.selection = last_line;
                redraw_rows(w, style.list_attr);
            } else {
                w.selection = last_line;
            }
            break;
        default:
            break;
    }
    show_line(w, w.selection, style.bar_attr);
}

bool is_choosing_scan(std::int16_t scan) {
    return scan == scan::del || scan == scan::insert;
}

bool is_printable(std::int16_t key) {
    return key >= 0x20 && key <= 0x7E;
}

// Search mode, entered with its first character. Every step scans for the
// prefix (when there is one), centres and redraws.
SearchEnd run_search(ListWindow& w, const KeyListStyle& style, std::int16_t first_key) {
    w.selection = 0;
    w.search_prefix[0] = static_cast<char>(first_key);
    w.search_prefix[1] = '\0';
    w.prefix_length = 1;
    show_search_line(w, style);
    for (;;) {
        if (w.prefix_length > 0) style.scan_prefix(w);
        centre_on_selection(w);
        redraw_rows(w, style.list_attr);
        show_line(w, w.selection, style.bar_attr);

        std::int16_t key = list_read_key();
        bool choose = false;
        if (key == 0) {
            // Del and Ins choose; any other extended key ends the search like
            // Enter, without its own action.
            choose = is_choosing_scan(list_read_key());
            key = key_enter;
        }
        if (is_printable(key)) {
            // A full prefix takes no more characters.
            if (w.prefix_length < SEARCH_PREFIX_SIZE - 1) {
                w.search_prefix[w.prefix_length++] = static_cast<char>(key);
                w.search_prefix[w.prefix_length] = '\0';
            }
            show_search_line(w, style);
            continue;
        }
        if (key == key_backspace) {
            w.selection = 0;
            if (w.prefix_length > 0) {
                w.search_prefix[--w.prefix_length] = '\0';
                show_search_line(w, style);
            }
            continue;
        }
        if (key != key_enter && key != key_escape) continue;

        const auto row = static_cast<std::int16_t>(w.bottom + 1);
        clear_window(w.left, w.right, row, row, style.search_end_attr);
        if (choose) return SearchEnd::kChosen;
        return key == key_escape ? SearchEnd::kCancelled : SearchEnd::kBrowse;
    }
}

ListEnd browse(ListWindow& w, const KeyListStyle& style) {
    for (;;) {
        const std::int16_t key = list_read_key();
        if (style.starts_search(key)) {
            const SearchEnd end = run_search(w, style, key);
            if (end == SearchEnd::kChosen) return ListEnd::kChosen;
            if (end == SearchEnd::kCancelled) return ListEnd::kCancelled;
            continue;
        }
        if (key == 0) {
            const std::int16_t scan = list_read_key();
            browse_key(w, scan, style);
            if (is_choosing_scan(scan)) return ListEnd::kChosen;
            continue;
        }
        if (key == key_enter) return ListEnd::kChosen;
        if (key == key_escape) return ListEnd::kCancelled;
    }
}

std::int16_t run_key_list(ListWindow& w, const KeyListStyle& style, char* result) {
    start_on_entry(w, style.start_on_last_selection ? last_selection : 0);
    if (style.clear_around) {
        clear_window(static_cast<std::int16_t>(w.left - 1), static_cast<std::int16_t>(w.right - 1),
                     static_cast<std::int16_t>(w.top + 1), static_cast<std::int16_t>(w.bottom + 3),
                     attr_normal);
    }
    clear_window(w.left, w.right, static_cast<std::int16_t>(w.top + 1),
                 static_cast<std::int16_t>(w.bottom + 2), style.list_attr);
    draw_double_box(w.left, w.right, w.top, w.bottom, style.frame_attr);
    put_text(static_cast<std::int16_t>(w.left + style.help_indent),
             static_cast<std::int16_t>(w.bottom + 2),
             static_cast<std::int16_t>(w.width - style.help_margin), style.help_attr,
             style.help_text);
    write_rows(w, style.list_attr);
    show_line(w, w.selection, style.bar_attr);

    const bool chosen = browse(w, style) == ListEnd::kChosen;
    return leave_list(w, style.erase_attr, chosen, result);
}

bool is_letter(std::int16_t key) {
    return (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z');
}

bool is_name_start(std::int16_t key) {
    return is_letter(key) || (key >= '0' && key <= '9') || key == '_' || key == '-';
}

// The prefix scan of the list with caller-given colours: it stops at the
// first line that sorts above the prefix. Where the lines do not ascend in
// the folded order (names in byte order with '_' or '-' among letters) it
// can stop on an earlier line than find_prefix.
void find_prefix_until_above(ListWindow& w) {
    for (std::int16_t j = w.selection; j < w.count; ++j) {
        const int order = compare_folded(w.search_prefix, w.lines[j], w.prefix_length);
        if (order < 0) return;
        w.selection = j;
        if (order == 0) return;
    }
}

}  // namespace

std::int16_t file_list_keys(std::int16_t left, std::int16_t top, std::int16_t width,
                            std::int16_t height, ListLines lines, std::int16_t count,
                            char* result) {
    const KeyListStyle style{
        .list_attr = attr_list,
        .bar_attr = attr_highlight,
        .frame_attr = attr_frame,
        .help_attr = attr_help,
        .prefix_attr = attr_search,
        .search_attr = attr_search,
        .search_end_attr = attr_screen,  // the search line goes dark
        .erase_attr = attr_screen,
        .clear_around = true,
        .start_on_last_selection = true,
        .help_text = "  'Esc'=Quit  'Enter'=Choose file             ",
        .help_indent = 1,
        .help_margin = 2,
        .starts_search = is_name_start,
        .scan_prefix = find_prefix,
    };
    ListWindow w = list_geometry(left, top, width, height, lines, count);
    return run_key_list(w, style, result);
}

std::int16_t file_list_custom(std::int16_t left, std::int16_t top, std::int16_t width,
                              std::int16_t height, ListLines lines, std::int16_t count,
                              char* result, std::int16_t list_attr, std::int16_t bar_attr,
                              std::int16_t frame_attr, std::int16_t text_attr,
                              std::int16_t erase_attr) {
    const KeyListStyle style{
        .list_attr = list_attr,
        .bar_attr = bar_attr,
        .frame_attr = frame_attr,
        .help_attr = text_attr,
        .prefix_attr = text_attr,
        .search_attr = list_attr,
        .search_end_attr = list_attr,
        .erase_attr = erase_attr,
        .clear_around = false,
        .start_on_last_selection = false,
        .help_text = "'Esc'=Quit  'Enter'=Choose file",
        .help_indent = 0,
        .help_margin = 0,
        .starts_search = is_letter,
        .scan_prefix = find_prefix_until_above,
    };
    ListWindow w = list_geometry(left, top, width, height, lines, count);
    return run_key_list(w, style, result);
}
