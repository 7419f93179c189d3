// The PPM writer: the header, three palette bytes per sample, the line
// counter, short and long images, the refused sizes, pictures of many blocks
// (written behind the conversion, or without a thread when none can start),
// and the output files it must not write (an input of the run) or cannot
// write (a full disk, the file size limit).
#include "ppm_writer.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "convert_test_support.h"
#include "input_files.h"
#include "label_reader.h"
#include "palette_reader.h"

namespace {

using namespace std::string_literals;

// What one call of convert() gave: the returned status, the printed text and the bytes of the
// output.
struct Conversion {
    PpmStatus status;
    std::string console;
    // Empty for an empty file, but also when out.ppm is missing or is no regular file, so a test
    // that needs the file to exist must check that separately.
    std::string ppm;
};

// A palette of distinct colours: entry v is v, 7 v, 255 - v.
void fill_palette() {
    for (int v = 0; v < 256; ++v)
        palette[v] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v * 7),
                      static_cast<std::uint8_t>(255 - v)};
}

// The PPM of an image that holds all its samples.
std::string expected_ppm(int width, int height, const std::string& image) {
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (const char sample : image)
        for (const std::uint8_t component : palette[static_cast<std::uint8_t>(sample)])
            ppm += static_cast<char>(component);
    return ppm;
}

// Samples that differ from line to line and from place to place.
std::string varied_image(int width, int height) {
    std::string image;
    for (int n = 0; n < width * height; ++n) image += static_cast<char>(n * 37 + n / width);
    return image;
}

void drop_to_nobody() {
    if (geteuid() != 0) return;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(98);
}

// In a child after fork: no thread can start any more (root ignores the
// process limit, so the child first becomes nobody).
void forbid_threads() {
    drop_to_nobody();
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(98);
    pthread_t probe;
    if (pthread_create(
            &probe, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0)
        _exit(99);  // the limit does not hold here
}

class PpmWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        forget_input_files();
        // A short image leaves old bytes of this buffer in the picture, so leftovers from an
        // earlier test would change the expected pixels.
        std::memset(line_buffer, 0, sizeof line_buffer);
        for (int v = 0; v < 256; ++v) palette[v] = {0, 0, 0};
        // The high digit tells the component and the low digit the sample value: 0x21 is the green
        // of sample 1. Swapped components or a wrong entry can thus be read straight from a
        // failure.
        palette[0] = {0x10, 0x20, 0x30};
        palette[1] = {0x11, 0x21, 0x31};
        palette[2] = {0x12, 0x22, 0x32};
        palette[255] = {0xA0, 0xB0, 0xC0};
    }

    // Converts an image of the given bytes into <dir>/out.ppm.
    Conversion convert(int width, int height, const std::string& image_bytes) {
        line_samples = static_cast<std::int16_t>(width);
        image_lines = static_cast<std::int16_t>(height);
        MemoryFile image(image_bytes);
        ConsoleCapture console;
        // The writer adds ".ppm" to the base name itself. It does not close the image, so the
        // position can be asked for afterwards and MemoryFile closes the stream.
        const PpmStatus status = write_ppm(base().c_str(), image.get());
        image_position_ = std::ftell(image.get());
        // /dev/full, standing in for a full disk, reads as endless zeros.
        const bool readable = std::filesystem::is_regular_file(ppm());
        return {status, console.text(), readable ? read_file(ppm()) : ""};
    }

    // Converts as convert() does, in a child process: without threads when
    // asked, and with writes beyond file_size failing with EFBIG.
    Conversion convert_in_child(int width, int height, const std::string& image_bytes,
                                bool no_threads, rlim_t file_size) {
        // The child may run as nobody: it must be able to write here.
        chmod(dir_.path().c_str(), 0777);
        const std::string console_file = dir_.file("console");
        const pid_t child = fork();
        if (child == 0) {
            MemoryFile image(image_bytes);
            if (no_threads) forbid_threads();
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{file_size, file_size};
            setrlimit(RLIMIT_FSIZE, &limit);
            line_samples = static_cast<std::int16_t>(width);
            image_lines = static_cast<std::int16_t>(height);
            std::string console;
            console_transcript = &console;
            const PpmStatus status = write_ppm(base().c_str(), image.get());
            console_transcript = nullptr;
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &unlimited);
            write_file(console_file, console);
            _exit(static_cast<int>(status));
        }
        int wait_status = 0;
        waitpid(child, &wait_status, 0);
        EXPECT_TRUE(WIFEXITED(wait_status)) << "the child ended by signal";
        const int code = WEXITSTATUS(wait_status);
        EXPECT_NE(code, 98) << "could not set the process limit";
        EXPECT_NE(code, 99) << "threads still start under the process limit";
        return {static_cast<PpmStatus>(code), read_file(console_file), read_file(ppm())};
    }

    std::string base() const { return dir_.file("out"); }
    std::string ppm() const { return dir_.file("out.ppm"); }

    TempDir dir_;
    long image_position_ = 0;
};

// The s suffix on the literals keeps the NUL bytes; without it the image would end before its
// first sample. Each line of three samples becomes nine bytes, and the second line starts with FF,
// hence A0 B0 C0.
TEST_F(PpmWriterTest, WritesTheHeaderAndEachSampleThroughThePalette) {
    const Conversion run = convert(3, 2, "\x00\x01\x02\xFF\x00\x01"s);
    EXPECT_EQ(run.status, PpmStatus::kWritten);
    EXPECT_EQ(run.ppm,
              "P6\n3 2\n255\n"
              "\x10\x20\x30\x11\x21\x31\x12\x22\x32"
              "\xA0\xB0\xC0\x10\x20\x30\x11\x21\x31"s);
    // The counter overwrites its line number in place: "    2 of 2" stays.
    EXPECT_EQ(run.console, "      of 2\r    1\r    2");
}

TEST_F(PpmWriterTest, AlwaysWritesTheFullSize) {
    struct Case {
        const char* name;
        int width, height;
        std::string image;
        std::string ppm;
        const char* console;
        long image_read;  // bytes taken from the image
    };
    const Case cases[] = {
        {"width 0 still counts every line", 0, 2, "\x01\x01", "P6\n0 2\n255\n",
         "      of 2\r    1\r    2", 0},
        {"height 0", 4, 0, "\x01\x01", "P6\n4 0\n255\n", "      of 0", 0},
        {"short image: zeros before the first line", 2, 1, "\x01",
         "P6\n2 1\n255\n\x11\x21\x31\x10\x20\x30"s, "      of 1\r    1", 1},
        {"short image: the line before fills the rest", 3, 3, "\x01\x02\xFF\x00"s,
         "P6\n3 3\n255\n"
         "\x11\x21\x31\x12\x22\x32\xA0\xB0\xC0"
         "\x10\x20\x30\x12\x22\x32\xA0\xB0\xC0"
         "\x10\x20\x30\x12\x22\x32\xA0\xB0\xC0"s,
         "      of 3\r    1\r    2\r    3", 4},
        {"long image: the rest is never read", 1, 1, "\x02\x01\x01", "P6\n1 1\n255\n\x12\x22\x32",
         "      of 1\r    1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroes the line buffer again, which the case with zeros before the first line relies on.
        SetUp();
        const Conversion run = convert(c.width, c.height, c.image);
        EXPECT_EQ(run.status, PpmStatus::kWritten);
        EXPECT_EQ(run.ppm, c.ppm);
        EXPECT_EQ(run.console, c.console);
        EXPECT_EQ(image_position_, c.image_read);
    }
}

// Samples from 128 up would become negative indexes if read as signed characters. The components
// are three different functions of v, so a mix-up shows: sample 200 must give 200, 55, 109.
TEST_F(PpmWriterTest, EveryByteValueHasItsEntry) {
    std::string image, pixels;
    for (int v = 0; v < 256; ++v) {
        palette[v] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                      static_cast<std::uint8_t>(v ^ 0xA5)};
        image += static_cast<char>(v);
        pixels += {static_cast<char>(v), static_cast<char>(255 - v), static_cast<char>(v ^ 0xA5)};
    }
    EXPECT_EQ(convert(256, 1, image).ppm, "P6\n256 1\n255\n" + pixels);
}

// Lines of every width around the converter's groups of eight pixels, each
// sample value at each place in a group.
TEST_F(PpmWriterTest, EveryPlaceInALineGetsItsColour) {
    fill_palette();
    for (int width = 1; width <= 25; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::string image = varied_image(width, 3);
        const Conversion run = convert(width, 3, image);
        EXPECT_TRUE(run.ppm == expected_ppm(width, 3, image))
            << "the picture differs; " << run.ppm.size() << " bytes";
    }
}

// A picture of many blocks, its lines running across the ends of blocks:
// the same bytes whether a thread writes the blocks behind the conversion
// or, when no thread can start, the conversion writes each itself; beyond
// the file size limit the file keeps exactly the bytes up to the limit, and
// the message follows the counter as on a full disk.
TEST_F(PpmWriterTest, WritesAPictureOfManyBlocks) {
    struct Case {
        const char* name;
        bool no_threads;
        rlim_t file_size;
    };
    const Case cases[] = {
        {"written behind", false, RLIM_INFINITY},
        {"no thread can start", true, RLIM_INFINITY},
        {"written behind, file size limit", false, 1'000'003},
        {"no thread can start, file size limit", true, 1'000'003},
    };
    fill_palette();
    const int width = 1001, height = 1000;  // 3 MB, lines of 3,003 bytes
    const std::string image = varied_image(width, height);
    const std::string picture = expected_ppm(width, height, image);
    const std::string counter_start = "      of 1000\r    1\r    2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ppm());
        const Conversion run = convert_in_child(width, height, image, c.no_threads, c.file_size);
        EXPECT_TRUE(run.console.starts_with(counter_start)) << run.console.substr(0, 40);
        if (c.file_size == RLIM_INFINITY) {
            EXPECT_EQ(run.status, PpmStatus::kWritten);
            EXPECT_TRUE(run.console.ends_with("\r  999\r 1000")) << run.console.substr(0, 40);
            EXPECT_TRUE(run.ppm == picture)
                << "the picture differs; " << run.ppm.size() << " bytes";
        } else {
            EXPECT_EQ(run.status, PpmStatus::kWriteFailed);
            EXPECT_TRUE(run.console.ends_with("\nCould not write '" + ppm() + "'\n\n"))
                << run.console.substr(run.console.size() - 40);
            EXPECT_EQ(run.console.find("\r 1000"), std::string::npos);
            EXPECT_TRUE(run.ppm == picture.substr(0, c.file_size))
                << "the file differs; " << run.ppm.size() << " bytes";
        }
    }
}

// 32767 is the largest width a 16-bit size can hold. The second line uses another sample value, so
// a buffer not refilled to its very end would leave FF colours in it.
TEST_F(PpmWriterTest, TheWidestLineFitsTheLineBuffer) {
    const Conversion run =
        convert(32767, 2, std::string(32767, '\xFF') + std::string(32767, '\x01'));
    std::string expected = "P6\n32767 2\n255\n";
    for (int j = 0; j < 32767; ++j) expected += "\xA0\xB0\xC0";
    for (int j = 0; j < 32767; ++j) expected += "\x11\x21\x31";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a failure, 196,617
    // bytes when complete.
    EXPECT_TRUE(run.ppm == expected) << "the picture differs; " << run.ppm.size() << " bytes";
}

// The width is checked before the height, so -5 x -5 counts as too wide, while a width of 0 passes
// and leaves the height to be refused. The output is opened before either check, which is why the
// older picture is gone although no header is written.
TEST_F(PpmWriterTest, RefusesNegativeSizesLeavingAnEmptyFile) {
    struct Case {
        int width, height;
        PpmStatus status;
        const char* console;
    };
    // A negative width is what a label width from 32,768 up becomes.
    const Case cases[] = {
        {-1, 2, PpmStatus::kTooWide, "Image too wide\n\n"},
        {-32768, 2, PpmStatus::kTooWide, "Image too wide\n\n"},
        {-5, -5, PpmStatus::kTooWide, "Image too wide\n\n"},
        {2, -1, PpmStatus::kTooTall, "Image too tall\n\n"},
        {0, -32768, PpmStatus::kTooTall, "Image too tall\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        write_file(ppm(), "an older picture");
        const Conversion run = convert(c.width, c.height, "\x01\x02");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.console, c.console);
        EXPECT_TRUE(std::filesystem::exists(ppm()));
        EXPECT_EQ(run.ppm, "");
    }
}

// The new picture has 14 bytes, 11 of header and 3 of pixels; if the file were not cut to length,
// 986 of the old bytes would follow them.
TEST_F(PpmWriterTest, EmptiesAnExistingFile) {
    write_file(ppm(), std::string(1000, 'x'));
    EXPECT_EQ(convert(1, 1, "\x02").ppm, "P6\n1 1\n255\n\x12\x22\x32");
}

// /dev/full is a Linux device that fails every write for lack of space. The symbolic link makes
// the writer open it under the output's usual name.
TEST_F(PpmWriterTest, ReportsAFullDisk) {
    std::filesystem::create_symlink("/dev/full", ppm());
    const std::string message = "\nCould not write '" + ppm() + "'\n\n";

    // Smaller than a block: the one write, after the last line, fails.
    const Conversion small = convert(2, 2, "");
    EXPECT_EQ(small.status, PpmStatus::kWriteFailed);
    // Header and pixels come to 23 bytes, so both lines are counted before the failure comes to
    // light.
    EXPECT_EQ(small.console, "      of 2\r    1\r    2" + message);

    // Many blocks: the first block's write fails and the conversion stops soon after.
    const Conversion large = convert(32767, 100, "");
    EXPECT_EQ(large.status, PpmStatus::kWriteFailed);
    EXPECT_TRUE(large.console.starts_with("      of 100\r    1")) << large.console;
    EXPECT_TRUE(large.console.ends_with(message)) << large.console;
    EXPECT_EQ(large.console.find("\r  100"), std::string::npos) << large.console;
}

// Inputs must be recognised as files and not by their names: in two of the cases the output's name
// differs from the input's but leads to the same file. They must also stay known after they are
// closed.
TEST_F(PpmWriterTest, WillNotEmptyAnInputOfTheRun) {
    struct Case {
        const char* name;
        const char* input;  // the input's own name in the folder
        // Gives the input a second name, the output's. The first case does nothing, as its input
        // already has that name.
        void (*make_ppm_name)(const std::string& input, const std::string& ppm);
    };
    const Case cases[] = {
        {"image named like the output", "out.ppm", [](const std::string&, const std::string&) {}},
        {"palette behind a symbolic link", "out.pal",
         [](const std::string& input, const std::string& ppm) {
             std::filesystem::create_symlink(input, ppm);
         }},
        {"label behind a hard link", "out.lbl",
         [](const std::string& input, const std::string& ppm) {
             std::filesystem::create_hard_link(input, ppm);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string input = dir_.file(c.input);
        write_file(input, "precious");
        std::FILE* opened = open_input_file(input.c_str());
        ASSERT_NE(opened, nullptr);
        std::fclose(opened);  // the readers close label and palette before the writer runs
        c.make_ppm_name(input, ppm());
        const Conversion run = convert(1, 1, "\x01");
        EXPECT_EQ(run.status, PpmStatus::kCannotCreate);
        EXPECT_EQ(run.console, "Could not open '" + ppm() + "' to write\n\n");
        EXPECT_EQ(read_file(input), "precious");
        // Both names must be free for the next case, as creating a link throws when its name
        // exists. In the first case both are the same file, and removing it a second time merely
        // returns false.
        std::filesystem::remove(ppm());
        std::filesystem::remove(input);
    }
}

// The image is null, so the writer has to give up before it reads a sample. The message names the
// full output, with the ".ppm" added.
TEST_F(PpmWriterTest, ReportsAnOutputThatCannotBeCreated) {
    std::filesystem::create_directory(ppm());  // a folder in the way
    ConsoleCapture console;
    EXPECT_EQ(write_ppm(base().c_str(), nullptr), PpmStatus::kCannotCreate);
    const std::string missing = dir_.file("no such folder/out");
    EXPECT_EQ(write_ppm(missing.c_str(), nullptr), PpmStatus::kCannotCreate);
    EXPECT_EQ(console.text(), "Could not open '" + ppm() + "' to write\n\nCould not open '" +
                                  missing + ".ppm' to write\n\n");
}

// On Linux fopen can open a folder for reading, so a successful open alone does not prove that the
// name is a file.
TEST(InputFilesTest, OpensOnlyFilesThatExistAndAreNoFolders) {
    TempDir dir;
    write_file(dir.file("a.lbl"), "END");
    std::FILE* file = open_input_file(dir.file("a.lbl").c_str());
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(open_input_file(dir.path().c_str()), nullptr);
    EXPECT_EQ(open_input_file(dir.file("missing.lbl").c_str()), nullptr);
    EXPECT_EQ(open_input_file(""), nullptr);
}

}  // namespace
