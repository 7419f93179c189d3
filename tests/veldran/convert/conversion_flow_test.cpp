// The conversion flow as the screen shows it: the final clear to light grey
// with the cursor at the top left on the normal ends, and the screen left as
// it is, without the key wait, after a failure.
#include "conversion_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert_test_support.h"
#include "input_files.h"
#include "keyboard.h"
#include "text_screen.h"

namespace {

// The characters of a screen row without its trailing blanks.
std::string row_text(int row) {
    std::string text;
    for (int column = 0; column < screen_columns; ++column)
        text += static_cast<char>(cell_char(column, row));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ConversionFlowTest : public ::testing::Test {
  protected:
    void SetUp() override { start_folder_ = std::filesystem::current_path(); }
    void TearDown() override {
        end_script_keys();
        std::filesystem::current_path(start_folder_);
    }

    // Runs the flow in a fresh folder holding these files, with these keys.
    void run(const std::vector<std::pair<std::string, std::string>>& files,
             const std::string& keys) {
        image_lines = 0;
        line_samples = 0;
        palette_name[0] = '\0';
        image_name[0] = '\0';
        forget_input_files();
        folder_.emplace();
        for (const auto& [name, bytes] : files) write_file(folder_->file(name), bytes);
        std::filesystem::current_path(folder_->path());
        script_keys(keys);
        run_conversion();
    }

    std::filesystem::path start_folder_;
    std::optional<TempDir> folder_;
};

const std::pair<std::string, std::string> kPalette{"A.PAL", "0 1 2 3"};
const std::pair<std::string, std::string> kImage{"A.IMG", "\x00\x00"};

TEST_F(ConversionFlowTest, ClearsTheScreenToLightGreyAtTheEnd) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* keys;
        const char* top_row;  // what the cleared screen shows
        int cursor_row;
    };
    const Case cases[] = {
        {"Esc in the picker", {{"A.LBL", "END"}}, "\x1b\r", "", 0},
        {"nothing to list", {{"EMPTY.LBL", ""}}, "\r", "No .LBL files found", 1},
        {"a conversion",
         {{"A.LBL", "IMAGE_LINES = 1 LINE_SAMPLES = 2 IMAGE_POINTER = A.IMG PAL_POINTER = A.PAL"},
          kPalette,
          kImage},
         "\r\r",
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.files, c.keys);
        EXPECT_EQ(row_text(0), c.top_row);
        for (int row = 1; row < screen_rows; ++row) EXPECT_EQ(row_text(row), "") << "row " << row;
        for (int row = 0; row < screen_rows; ++row) {
            for (int column = 0; column < screen_columns; ++column)
                ASSERT_EQ(cell_attr(column, row), 0x07) << column << "," << row;
        }
        EXPECT_EQ(cursor_column(), 0);
        EXPECT_EQ(cursor_row(), c.cursor_row);
        EXPECT_EQ(read_key(), 0x1B) << "every key given was read";
    }
}

TEST_F(ConversionFlowTest, LeavesTheScreenAsItIsAfterAFailure) {
    run({{"A.LBL", "IMAGE_POINTER = A.IMG PAL_POINTER = missing.pal END"}, kImage}, "\r\r");
    const char* const rows[] = {
        "VELDRAN - convert a PDS image",
        "          to a PPM image.",
        "",
        "Select file using up/down arrow",
        "  keys and <Enter> key, or type",
        "  first few characters of name",
        "  and hit <Enter> key twice.",
        "",
        "Hit <Esc> key to exit.",
        "lbl file = 'A.LBL'",
        "IMAGE_POINTER = 'A.IMG'",
        "PAL_POINTER = 'missing.pal'",
        "END",
        "Could not open 'missing.pal'",
    };
    for (int row = 0; row < screen_rows; ++row) {
        const std::string expected = row < static_cast<int>(std::size(rows)) ? rows[row] : "";
        EXPECT_EQ(row_text(row), expected) << "row " << row;
    }
    // Still the cyan of the first clear; the cursor stays under the message.
    EXPECT_EQ(cell_attr(0, 0), attr_screen);
    EXPECT_EQ(cell_attr(0, 13), attr_screen);
    EXPECT_EQ(cursor_column(), 0);
    EXPECT_EQ(cursor_row(), 14);
    EXPECT_EQ(read_key(), '\r') << "the final key wait must not run";
}

}  // namespace
