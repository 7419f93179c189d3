// The palette reader: 256 records "index red green blue" fill the entries in
// file order, components keep their low 8 bits, and where the numbers stop
// the last colour read carries on.
#include "palette_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "convert_test_support.h"

namespace {

// The colour as "r,g,b" for readable failures.
std::string colour(int entry) {
    const PaletteEntry& e = palette[entry];
    return std::to_string(e[0]) + "," + std::to_string(e[1]) + "," + std::to_string(e[2]);
}

void read(const std::string& text) {
    MemoryFile file(text);
    read_palette(file.release());  // the reader closes it
}

// n records whose colour is k, 2k+1, 255-k; the index numbers are all 7.
std::string records(int n) {
    std::string text;
    for (int k = 0; k < n; ++k) {
        text += "7 " + std::to_string(k) + " " + std::to_string(2 * k + 1) + " " +
                std::to_string(255 - k) + "\n";
    }
    return text;
}

TEST(PaletteReaderTest, FillsEntriesInFileOrderWhateverTheIndex) {
    read(records(256) + "7 1 1 1\n");  // a 257th record is never used
    EXPECT_EQ(colour(0), "0,1,255");
    EXPECT_EQ(colour(1), "1,3,254");
    EXPECT_EQ(colour(200), "200,145,55");  // 2 * 200 + 1 = 401 keeps 145
    EXPECT_EQ(colour(255), "255,255,0");
}

TEST(PaletteReaderTest, KeepsTheLowEightBitsOfAComponent) {
    read("0 256 300 -1\n1 +5 -256 4294967299\n2 -255 65535 1000000000000\n");
    EXPECT_EQ(colour(0), "0,44,255");
    EXPECT_EQ(colour(1), "5,0,3");
    EXPECT_EQ(colour(2), "1,255,0");
}

TEST(PaletteReaderTest, RepeatsTheLastColourAfterAShortFile) {
    for (const int n : {1, 100, 255}) {
        SCOPED_TRACE(n);
        read(records(n));
        EXPECT_EQ(colour(n - 1), std::to_string(n - 1) + "," +
                                     std::to_string((2 * (n - 1) + 1) % 256) + "," +
                                     std::to_string(256 - n));
        for (int k = n; k < 256; ++k) ASSERT_EQ(colour(k), colour(n - 1)) << "entry " << k;
    }
}

TEST(PaletteReaderTest, CarriesComponentsOverWhereTheNumbersStop) {
    struct Case {
        const char* name;
        const char* text;
        const char* entry1;  // and every entry after it
    };
    const Case cases[] = {
        {"record cut short by the end of the file", "0 1 2 3\n1 9", "9,2,3"},
        {"a character that is no number is never passed", "0 1 2 3\n1 4 x 6\n2 7 8 9\n", "4,2,3"},
        {"a sign without digits", "0 1 2 3\n1 4 -x 6\n", "4,2,3"},
        {"a number ends at a character that is no digit", "0 1 2 3\n1 4 5z 6\n", "4,5,3"},
        {"Ctrl-Z ends the file",
         "0 1 2 3\r\n\x1A"
         "1 4 5 6\r\n",
         "1,2,3"},
        {"lines carry no meaning, CR LF included", "0\r\n1\r\n2 3 1\r\n4\r\n5\t6\v", "4,5,6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        read(c.text);
        EXPECT_EQ(colour(0), "1,2,3");
        for (int k = 1; k < 256; ++k) ASSERT_EQ(colour(k), c.entry1) << "entry " << k;
    }
}

TEST(PaletteReaderTest, GivesBlackWhenTheFirstRecordCannotBeRead) {
    for (const char* text : {"", "x 1 2 3", "0 x",
                             "\x1A"
                             "0 1 2 3"}) {
        SCOPED_TRACE(text);
        read(text);
        for (int k = 0; k < 256; ++k) ASSERT_EQ(colour(k), "0,0,0") << "entry " << k;
    }
    read("0 90");  // only red was read
    EXPECT_EQ(colour(0), "90,0,0");
    EXPECT_EQ(colour(255), "90,0,0");
}

}  // namespace
