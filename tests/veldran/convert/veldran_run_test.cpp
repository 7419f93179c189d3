// VELDRAN run as a program, headless: keys piped into standard input, the
// console text on standard output, in a folder of files the test writes.
// Each run shows its exact output, its exit status and the files it leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "convert_test_support.h"

namespace {

using namespace std::string_literals;

// Runs are compared byte for byte, so the blank after "characters of name" counts here. Each
// expected output in these tests starts with this text.
const std::string kBanner =
    "VELDRAN - convert a PDS image\n"
    "          to a PPM image.\n"
    "\n"
    "Select file using up/down arrow\n"
    "  keys and <Enter> key, or type\n"
    "  first few characters of name \n"
    "  and hit <Enter> key twice.\n"
    "\n"
    "Hit <Esc> key to exit.\n";

// A palette whose entry i is i, 255 - i, i / 2.
std::string ramp_palette() {
    std::string text;
    for (int i = 0; i < 256; ++i) {
        // The index leads each line, then red, green and blue. The halving is integer division, so
        // entry 253 reads "253 253 2 126".
        text += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(255 - i) + " " +
                std::to_string(i / 2) + "\r\n";
    }
    return text;
}

// Covers a comment line, a unit after a number, and a value that stands on the line after its
// keyword.
const std::string kLabel =
    "PDS_VERSION_ID = PDS3\r\n"
    "/* Two lines of three samples */\r\n"
    "IMAGE_POINTER = 'A.IMG'\r\n"
    "PALETTE_POINTER = 'A.PAL'\r\n"
    "OBJECT = IMAGE\r\n"
    "  IMAGE_LINES = 2 <PIXELS>\r\n"
    "  LINE_SAMPLES =\r\n"
    "    3 <PIXELS>\r\n"
    "END_OBJECT = IMAGE\r\n"
    "END\r\n";

// The echo follows the order of the label, writes PALETTE_POINTER as PAL_POINTER and pads numbers
// to five places. Lines such as PDS_VERSION_ID and OBJECT leave no trace in it.
const std::string kLabelEcho =
    "IMAGE_POINTER = 'A.IMG'\n"
    "PAL_POINTER = 'A.PAL'\n"
    "IMAGE_LINES =     2\n"
    "LINE_SAMPLES =     3\n"
    "END\n";

struct Result {
    // The exit status, or -1 when the shell did not exit normally.
    int status;
    std::string output;
};

class VeldranRunTest : public ::testing::Test {
  protected:
    // The work folder is one level below dir_, so the key and output files of a run never lie
    // among the files the program lists.
    void SetUp() override { std::filesystem::create_directory(work()); }

    std::string work() const { return dir_.file("work"); }
    std::string file(const std::string& name) const { return work() + "/" + name; }
    void put(const std::string& name, const std::string& bytes) const {
        write_file(file(name), bytes);
    }

    // Only the label varies. The image holds six samples, enough for 3 by 2, taken from both ends
    // of the palette; its s suffix keeps the leading zero byte, at which a plain C string would
    // end.
    void put_example(const std::string& label_name, const std::string& label) const {
        put(label_name, label);
        put("A.PAL", ramp_palette());
        put("A.IMG", "\x00\x01\x02\xFD\xFE\xFF"s);
    }

    // Runs the program in the work folder with these bytes as its keys.
    Result run(const std::string& keys) const {
        // Keys go through a file so that CR and ESC bytes reach the program unchanged, and so that
        // input ends after the last key instead of blocking a wait.
        write_file(dir_.file("keys"), keys);
        // The shell opens the redirected files after the cd, so the paths from dir_ must be
        // absolute. The quotes keep blanks in a path together.
        const std::string command = "cd '" + work() + "' && '" BIN_DIR "/VELDRAN' < '" +
                                    dir_.file("keys") + "' > '" + dir_.file("out") + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir_.file("out"))};
    }

    TempDir dir_;
};

// Each sample becomes its palette entry: sample 253 (FD) gives FD 02 7E, that is 253, 2, 126. Six
// samples make 18 bytes after the 11-byte header.
const std::string kConverted =
    "P6\n3 2\n255\n"
    "\x00\xFF\x00\x01\xFE\x00\x02\xFD\x01"
    "\xFD\x02\x7E\xFE\x01\x7F\xFF\x00\x7F"s;

TEST_F(VeldranRunTest, ConvertsTheChosenLabel) {
    put_example("A.LBL", kLabel);
    // Enter chooses the only label; the second Enter ends the final wait.
    const Result r = run("\r\r");
    EXPECT_EQ(r.status, 0);
    // Each CR takes the counter back to the start of its line, so on a screen the numbers
    // overwrite "of 2" and the key prompt follows the last one.
    EXPECT_EQ(r.output, kBanner + "lbl file = 'A.LBL'\n" + kLabelEcho +
                            "      of 2\r    1\r    2Hit any key to continue\n\n");
    EXPECT_EQ(read_file(file("A.ppm")), kConverted);
}

// The stem stops at the first dot, not the last: ".2024" is dropped along with ".lbl". The name
// also shows that blanks and a lower-case extension are accepted.
TEST_F(VeldranRunTest, NamesTheOutputAfterALongLabelNameUpToItsFirstDot) {
    put_example("planet survey.2024.lbl", kLabel);
    const Result r = run("\r\r");
    EXPECT_EQ(r.output, kBanner + "lbl file = 'planet survey.2024.lbl'\n" + kLabelEcho +
                            "      of 2\r    1\r    2Hit any key to continue\n\n");
    EXPECT_EQ(read_file(file("planet survey.ppm")), kConverted);
}

TEST_F(VeldranRunTest, EscConvertsNothing) {
    put_example("A.LBL", kLabel);
    const Result r = run("\x1b");  // the final wait then meets the end of input
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + "Hit any key to continue\n\n");
    EXPECT_FALSE(std::filesystem::exists(file("A.ppm")));
}

TEST_F(VeldranRunTest, SaysSoWhenNoLabelIsThere) {
    put("EMPTY.LBL", "");  // an empty label is not listed
    const Result r = run("");
    EXPECT_EQ(r.status, 0);
    // The report comes after the key wait, and having no label still counts as a normal exit.
    EXPECT_EQ(r.output, kBanner + "Hit any key to continue\n\nNo .LBL files found\n");
}

TEST_F(VeldranRunTest, ListsNothingFromThe300thLabelOn) {
    for (int i = 0; i < 300; ++i) put(std::to_string(i) + ".LBL", "END");
    // The keys run out at once: every wait reads Esc.
    const Result r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              kBanner +
                  "\nWarning -- There are more than 300 files\n\nHIT ANY KEY TO CONTINUE.\n"
                  "Hit any key to continue\n\nNo .LBL files found\n");
}

TEST_F(VeldranRunTest, EndsAtTheFirstFileThatFails) {
    struct Case {
        const char* name;
        std::string label;
        // Runs after the label, palette and image are in place, so it can add to them. As a plain
        // function pointer it takes lambdas without captures only, hence the folder as an
        // argument.
        void (*prepare)(const std::string& work);
        std::string output;  // after the banner and the label's name
        const char* ppm;     // what A.ppm holds afterwards; nullptr: no file written
    };
    // The cases fail at successive stages: opening the inputs, opening the output, checking the
    // size, writing. The size checks come once A.ppm is open, so they leave it empty, while an
    // image that is also the output keeps its bytes. The width 40000 is expected as -32768, the
    // lowest 16-bit value, not wrapped round to -25536.
    const Case cases[] = {
        {"a palette that is missing", "IMAGE_POINTER = A.IMG PAL_POINTER = 'missing.pal' END",
         [](const std::string&) {},
         "IMAGE_POINTER = 'A.IMG'\nPAL_POINTER = 'missing.pal'\nEND\n"
         "Could not open 'missing.pal'\n",
         nullptr},
        {"an image that is a folder", "IMAGE_POINTER = pictures PAL_POINTER = A.PAL END",
         [](const std::string& work) { std::filesystem::create_directory(work + "/pictures"); },
         "IMAGE_POINTER = 'pictures'\nPAL_POINTER = 'A.PAL'\nEND\nCould not open 'pictures'\n",
         nullptr},
        {"a label without the names", "IMAGE_LINES = 2 END", [](const std::string&) {},
         "IMAGE_LINES =     2\nEND\nCould not open ''\n", nullptr},
        {"an image that is the output", "IMAGE_POINTER = A.ppm PAL_POINTER = A.PAL END",
         [](const std::string& work) { write_file(work + "/A.ppm", "precious"); },
         "IMAGE_POINTER = 'A.ppm'\nPAL_POINTER = 'A.PAL'\nEND\n"
         "Could not open 'A.ppm' to write\n\n",
         "precious"},
        {"a width from 32,768 up",
         "LINE_SAMPLES = 40000 IMAGE_POINTER = A.IMG PAL_POINTER = A.PAL END",
         [](const std::string&) {},
         "LINE_SAMPLES = -32768\nIMAGE_POINTER = 'A.IMG'\nPAL_POINTER = 'A.PAL'\nEND\n"
         "Image too wide\n\n",
         ""},
        {"a negative height", "IMAGE_LINES = -3 IMAGE_POINTER = A.IMG PAL_POINTER = A.PAL END",
         [](const std::string&) {},
         "IMAGE_LINES =    -3\nIMAGE_POINTER = 'A.IMG'\nPAL_POINTER = 'A.PAL'\nEND\n"
         "Image too tall\n\n",
         ""},
        // A full disk: the counter ran, the message follows on the next line.
        {"an output that cannot be written",
         "IMAGE_LINES = 2 LINE_SAMPLES = 3 IMAGE_POINTER = A.IMG PAL_POINTER = A.PAL END",
         [](const std::string& work) {
             // Opening /dev/full succeeds, but each write to it fails for lack of space.
             std::filesystem::create_symlink("/dev/full", work + "/A.ppm");
         },
         "IMAGE_LINES =     2\nLINE_SAMPLES =     3\nIMAGE_POINTER = 'A.IMG'\n"
         "PAL_POINTER = 'A.PAL'\nEND\n      of 2\r    1\r    2\nCould not write 'A.ppm'\n\n",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case makes its own fresh folder. Otherwise
        // the "precious" A.ppm would still be there for the cases after it.
        std::filesystem::remove_all(work());
        std::filesystem::create_directory(work());
        put_example("A.LBL", c.label);
        c.prepare(work());
        const Result r = run("\r\r");
        EXPECT_EQ(r.status, 0);
        // No key wait and no final clear: the messages stay under the banner.
        EXPECT_EQ(r.output, kBanner + "lbl file = 'A.LBL'\n" + c.output);
        if (c.ppm == nullptr) {
            // This check follows links, so the link to /dev/full, a device, passes as well as no
            // file at all.
            EXPECT_FALSE(std::filesystem::is_regular_file(file("A.ppm")));
        } else {
            EXPECT_EQ(read_file(file("A.ppm")), c.ppm);
        }
    }
}

TEST_F(VeldranRunTest, TheExampleScriptConvertsTheFirstExample) {
    // The script gets the program through the VELDRAN variable and the folder as its argument. Its
    // error output joins the same file, so a failure message can show it.
    const std::string command = "VELDRAN='" BIN_DIR "/VELDRAN' '" SOURCE_DIR
                                "/examples/veldran/run' '" +
                                work() + "' > '" + dir_.file("out") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir_.file("out"));
    EXPECT_EQ(read_file(dir_.file("out")),
              "VELDRAN converted PLANET.LBL and wrote " + file("PLANET.ppm") + " (196623 bytes)\n");
    // The picture the generator's palette and image make: one "index red
    // green blue" line per entry, one byte per sample.
    std::istringstream palette_text(read_file(file("PLANET.PAL")));
    // Colours are stored in the order of the lines; the index is read only to step over it. The
    // palette must therefore list its 256 entries from 0 up.
    std::string colours[256];
    for (std::string& colour : colours) {
        int index, red, green, blue;
        ASSERT_TRUE(palette_text >> index >> red >> green >> blue);
        colour = {static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
    }
    std::string expected = "P6\n256 256\n255\n";
    // Where char is signed, sample 255 would index -1 without the cast.
    for (const char sample : read_file(file("PLANET.IMG")))
        expected += colours[static_cast<unsigned char>(sample)];
    // 15 header bytes and 256 x 256 x 3 = 196608 colour bytes.
    ASSERT_EQ(expected.size(), 196623u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pictures as text.
    EXPECT_TRUE(read_file(file("PLANET.ppm")) == expected) << "the picture differs";
}

}  // namespace
