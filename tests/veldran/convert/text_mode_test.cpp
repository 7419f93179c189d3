// DOS text mode as the label and palette readers see it: CR LF reads as LF,
// a lone CR stays, and Ctrl-Z ends the file for good.
#include "text_mode.h"

#include <gtest/gtest.h>

#include <string>

#include "convert_test_support.h"

namespace {

using namespace std::string_literals;

// Every byte text_getc returns up to the end, and whether the end stays.
std::string read_all(const std::string& bytes) {
    MemoryFile file(bytes);
    std::string text;
    for (int c = text_getc(file.get()); c != EOF; c = text_getc(file.get()))
        text += static_cast<char>(c);
    EXPECT_EQ(text_getc(file.get()), EOF) << "the end must stay";
    return text;
}

TEST(TextModeTest, ReadsDosTextAsLinux) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb", "a\rb"},
        {"a\r\r\nb", "a\r\nb"},
        {"a\r", "a\r"},
        {"a\r\x1A\nb", "a\r"},
        {"ab\x1A"
         "cd\x1A",
         "ab"},
        {"\x1A", ""},
        {"\x00\x80\xFF\n"s, "\x00\x80\xFF\n"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_all(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

}  // namespace
