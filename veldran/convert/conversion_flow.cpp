// The conversion flow.
#include "conversion_flow.h"

#include <cstdio>
#include <cstring>

#include "console.h"
#include "file_picker.h"
#include "input_files.h"
#include "keyboard.h"
#include "palette_reader.h"
#include "ppm_writer.h"
#include "text_screen.h"

static_assert(PPM_NAME_SIZE >= LABEL_NAME_SIZE + 4, "every base name must fit the PPM name");

char label_name[LABEL_NAME_SIZE];
char palette_name[NAME_SIZE];
char image_name[NAME_SIZE];
std::int16_t pick_result = 0;

namespace {

void print_banner() {
    console_print("VELDRAN - convert a PDS image\n");
    console_print("          to a PPM image.\n\n");
    console_print("Select file using up/down arrow\n");
    console_print("  keys and <Enter> key, or type\n");
    console_print("  first few characters of name \n");
    console_print("  and hit <Enter> key twice.\n\n");
    console_print("Hit <Esc> key to exit.\n");
}

std::FILE* open_or_report(const char* name) {
    std::FILE* file = open_input_file(name);
    if (file == nullptr) console_printf("Could not open '%s'\n", name);
    return file;
}

// Converts the chosen label; false after a failure, whose message is shown.
// A label that names no palette or image leaves that name empty, and the
// empty name fails to open like any other.
bool convert_label() {
    console_printf("lbl file = '%s'\n", label_name);
    std::FILE* label = open_or_report(label_name);
    if (label == nullptr) return false;
    // The base name ends at the first '.'; the echo and the open used the full name.
    char* dot = std::strchr(label_name, '.');
    if (dot != nullptr) *dot = '\0';

    // A label whose words run out before END stays open until the program ends.
    static_cast<void>(read_label(label, palette_name, image_name));

    std::FILE* palette_file = open_or_report(palette_name);
    if (palette_file == nullptr) return false;
    read_palette(palette_file);

    // The image stays open until the program ends.
    std::FILE* image = open_or_report(image_name);
    if (image == nullptr) return false;
    return write_ppm(label_name, image) == PpmStatus::kWritten;
}

}  // namespace

void run_conversion() {
    clear_screen(attr_screen);
    set_cursor(0, 0);
    print_banner();

    pick_result = pick_file("*.lbl", label_name, sizeof label_name);
    if (pick_result >= 0 && !convert_label()) return;

    console_print("Hit any key to continue\n\n");
    static_cast<void>(read_key());  // any key, an extended key's 0 included
    clear_screen(attr_normal);
    set_cursor(0, 0);
    if (pick_result == -2) console_print("No .LBL files found\n");
}
