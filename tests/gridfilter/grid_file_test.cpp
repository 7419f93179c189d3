// Grid files: device names, when two names denote one file, and the rules
// for opening, cutting and closing the two grid files on a real file system.
#include "grid_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "failures.h"
#include "test_support.h"

namespace {

// Only the last dot splits the name: con.grd gives con, but LPT1.x.y leaves LPT1.x, which is no
// device. Case does not matter and the name is shown as typed, except that user is shown as CON. A
// directory in front, as in dir/con, makes it an ordinary file name.
TEST(DeviceNames, ThePartBeforeTheLastDotNamesADevice) {
    struct Case {
        const char* name;
        const char* shown;  // empty: no device
    };
    constexpr Case cases[] = {
        {"NUL", "NUL"},       {"nul", "nul"},  {"con.grd", "con"},   {"LPT1.x.y", ""},
        {"Lpt1.dat", "Lpt1"}, {"user", "CON"}, {"User.grd", "CON"},  {"line.", "line"},
        {"AUX", "AUX"},       {"err", "err"},  {"COM1.grd", "COM1"}, {"COM2", ""},
        {"LPT5", ""},         {"console", ""}, {"dir/con", ""},      {"prn.a.b", ""},
        {"in.grd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device_part(c.name), c.shown);
    }
}

// Relative names are completed from the given directory, /work/d, then "." and ".." are resolved
// and backslashes count as slashes. So ../d/./in.grd becomes /work/d/in.grd. A trailing dot is
// kept and makes a different name, and ".." at the root stays at the root.
TEST(SameFile, FullPathNamesAreComparedWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    constexpr Case cases[] = {
        {"in.grd", "IN.GRD", true},
        {"in.grd", "./in.grd", true},
        {"in.grd", "sub/../in.grd", true},
        {"in.grd", "/work/d/in.grd", true},
        {"in.grd", "\\work\\d\\in.grd", true},
        {"in.grd", "../d/./in.grd", true},
        {"in.grd", "in.grd.", false},
        {"in.grd", "other/in.grd", false},
        {"/a/b", "/a/c/../b", true},
        {"/../a", "/a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(same_file_name(c.a, c.b, "/work/d"), c.same);
    }
    EXPECT_EQ(full_path_name("x//./y/..", "/w"), "/w/x");
    // With the directory in front the path would exceed PATH_MAX, and the result is an empty
    // string.
    EXPECT_EQ(full_path_name(std::string(PATH_MAX, 'a'), "/w"), "");
}

class GridFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = ::open(".", O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        test::write_file("in.grd", test::grid_file_bytes(1, {{"PPPP", {1.0f}}}));
    }
    void TearDown() override {
        (void)close_grid_files(files_);
        if (saved_ >= 0) {
            (void)::fchdir(saved_);
            ::close(saved_);
        }
    }
    GridFile* open_input() {
        const OpenResult r = open_grid_file_status("in.grd", GridRole::input_grid, files_);
        EXPECT_NE(r.file, nullptr);
        return r.file;
    }
    static bool exists(const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }
    static int write_header(GridFile& file) {
        GridHeader header{};
        header.column_count = 1;
        return write_grid_record_status(file, header_record_length,
                                        header_fields(std::as_const(header)));
    }

    test::TempDir dir_;
    int saved_ = -1;
    GridFiles files_;
};

TEST_F(GridFileTest, OutputReachingTheInputIsRefusedAndNothingIsCreated) {
    open_input();
    ASSERT_EQ(::mkdir("sub", 0777), 0);
    ASSERT_EQ(::symlink("in.grd", "link.grd"), 0);
    ASSERT_EQ(::link("in.grd", "hard.grd"), 0);
    const std::string before = test::read_file("in.grd");
    const std::string names[] = {"IN.grd",   "./in.grd", "sub/../in.grd",         dir_ / "in.grd",
                                 "link.grd", "hard.grd", dir_ / "sub/../link.grd"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const OpenResult r = open_grid_file_status(name, GridRole::output_grid, files_);
        EXPECT_EQ(r.file, nullptr);
        EXPECT_EQ(r.failure, F6413_same_file);
    }
    EXPECT_FALSE(exists("IN.grd"));
    EXPECT_EQ(test::read_file("in.grd"), before);
}

TEST_F(GridFileTest, OpenFailuresGiveTheirNumbers) {
    ASSERT_EQ(::mkdir("adir", 0777), 0);
    ASSERT_EQ(::symlink("nowhere", "dangling.grd"), 0);
    struct Case {
        const char* name;
        GridRole role;
        FailureNumber failure;
    };
    const Case cases[] = {
        {"missing.grd", GridRole::input_grid, F6416_not_found},
        {"nodir/x.grd", GridRole::output_grid, F6416_not_found},
        {"in.grd/x", GridRole::output_grid, F6416_not_found},
        {"adir", GridRole::input_grid, F6414_access_denied},
        {"adir", GridRole::output_grid, F6414_access_denied},
        {"NUL", GridRole::output_grid, F6202_device_name},
        {"con.grd", GridRole::input_grid, F6202_device_name},
        {"dangling.grd", GridRole::output_grid, F6415_file_exists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenResult r = open_grid_file_status(c.name, c.role, files_);
        EXPECT_EQ(r.file, nullptr);
        EXPECT_EQ(r.failure, c.failure);
    }
    EXPECT_FALSE(exists("NUL"));
}

TEST_F(GridFileTest, CreatedOutputClosedUnwrittenHoldsTheTwoMarkers) {
    open_input();
    ASSERT_NE(open_grid_file_status("out.grd", GridRole::output_grid, files_).file, nullptr);
    EXPECT_EQ(close_grid_files(files_).failure, 0);
    EXPECT_EQ(test::as_hex(test::read_file("out.grd")), "4B 82");
    EXPECT_EQ(test::read_file("in.grd"), test::grid_file_bytes(1, {{"PPPP", {1.0f}}}));
}

TEST_F(GridFileTest, ExistingOutputIsUntouchedUntilTheFirstWriteThenCut) {
    const std::string old_content(5000, 'o');
    test::write_file("old.grd", old_content);
    test::write_file("kept.grd", old_content);
    open_input();
    GridFile* kept = open_grid_file_status("kept.grd", GridRole::output_grid, files_).file;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(close_grid_files(files_).failure, 0);
    EXPECT_EQ(test::read_file("kept.grd"), old_content);

    open_input();
    GridFile* out = open_grid_file_status("old.grd", GridRole::output_grid, files_).file;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(test::read_file("old.grd"), old_content);
    ASSERT_EQ(write_header(*out), 0);
    EXPECT_EQ(test::read_file("old.grd"), "");  // cut at the first write
    EXPECT_EQ(close_grid_files(files_).failure, 0);
    const std::string written = test::read_file("old.grd");
    EXPECT_EQ(written.size(), 1 + 94 + 1);
    EXPECT_EQ(written.back(), '\x82');
}

TEST_F(GridFileTest, InputIsReadAndNeverChanged) {
    ASSERT_EQ(::chmod("in.grd", 0444), 0);
    GridFile* in = open_input();
    GridHeader header{};
    ASSERT_EQ(read_grid_record_status(*in, header_fields(header)), 0);
    EXPECT_EQ(header.column_count, 1);
    EXPECT_EQ(header.row_count, 1);
    std::uint8_t prefix[4];
    float value = 0;
    const ReadField row[] = {{prefix, 4}, {&value, 4}};
    ASSERT_EQ(read_grid_record_status(*in, row), 0);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(read_grid_record_status(*in, row), F6501_end_of_file);
    EXPECT_EQ(close_grid_files(files_).failure, 0);
    EXPECT_EQ(test::read_file("in.grd"), test::grid_file_bytes(1, {{"PPPP", {1.0f}}}));
}

TEST_F(GridFileTest, FullDeviceFailsTheWriteThatReachesIt) {
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    open_input();
    GridFile* out = open_grid_file_status("/dev/full", GridRole::output_grid, files_).file;
    ASSERT_NE(out, nullptr);
    // The header fits the file buffer; the bytes reach the device at the close.
    ASSERT_EQ(write_header(*out), 0);
    const CloseFailure failure = close_grid_files(files_);
    EXPECT_EQ(failure.failure, F6422_disk_full);
    EXPECT_EQ(failure.name, "/dev/full");
}

TEST_F(GridFileTest, WholeFileOfTwoColumnsAndThreeRowsIs138Bytes) {
    open_input();
    GridFile* out = open_grid_file_status("whole.grd", GridRole::output_grid, files_).file;
    ASSERT_NE(out, nullptr);
    GridHeader header{};
    header.column_count = 2;
    header.row_count = 3;
    ASSERT_EQ(
        write_grid_record_status(*out, header_record_length, header_fields(std::as_const(header))),
        0);
    const std::uint8_t prefix[4] = {0x11, 0x22, 0x33, 0x44};
    const float values[2] = {1.0f, -2.5f};
    const WriteField row[] = {{prefix, 4}, {values, 8}};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(write_grid_record_status(*out, row_record_length(2), row), 0);
    ASSERT_EQ(close_grid_files(files_).failure, 0);

    const std::string file = test::read_file("whole.grd");
    ASSERT_EQ(file.size(), 138u);
    EXPECT_EQ(test::as_hex(file.substr(0, 2)), "4B 5C");
    EXPECT_EQ(test::as_hex(file.substr(2 + 64, 8)), "02 00 00 00 03 00 00 00");
    EXPECT_EQ(test::as_hex(file.substr(94, 1)), "5C");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(test::as_hex(file.substr(95 + 14 * static_cast<std::size_t>(i), 14)),
                  "0C 11 22 33 44 00 00 80 3F 00 00 20 C0 0C");
    EXPECT_EQ(test::as_hex(file.substr(137)), "82");
}

TEST(FailureReports, HaveTheirExactBytes) {
    EXPECT_EQ(failure_report_text(F6501_end_of_file, Operation::read, "CON"),
              "\r\nrun-time error F6501: READ(CON)\r\n- end of file\r\n");
    EXPECT_EQ(failure_report_text(F6413_same_file, Operation::open, "out.grd"),
              "\r\nrun-time error F6413: OPEN(out.grd)\r\n"
              "- file is already open as the other grid file\r\n");
    EXPECT_EQ(failure_report_text(F6422_disk_full, Operation::close, "/dev/full"),
              "\r\nrun-time error F6422: CLOSE(/dev/full)\r\n"
              "- write failed: disk full or device error\r\n");
    EXPECT_EQ(failure_report_text(F6421_write_refused, Operation::write, "CON"),
              "\r\nrun-time error F6421: WRITE(CON)\r\n- write refused: access denied\r\n");
    EXPECT_EQ(failure_report_text(static_cast<FailureNumber>(6999), Operation::open, ""),
              "\r\nrun-time error F6999: OPEN()\r\n\r\n");
    EXPECT_EQ(math_report_text(1),
              "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
    EXPECT_EQ(math_report_text(4),
              "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
}

TEST(FailureReports, EveryNumberHasOneMessage) {
    for (const int number : {6100, 6101, 6202, 6302, 6303, 6407, 6410, 6412, 6413, 6414, 6415, 6416,
                             6417, 6419, 6421, 6422, 6500, 6501, 6502, 6503, 6504, 6508, 6700}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(failure_message(static_cast<FailureNumber>(number)).empty());
    }
    EXPECT_EQ(open_failure_for_errno(ENOENT), F6416_not_found);
    EXPECT_EQ(open_failure_for_errno(ENOTDIR), F6416_not_found);
    EXPECT_EQ(open_failure_for_errno(EACCES), F6414_access_denied);
    EXPECT_EQ(open_failure_for_errno(EPERM), F6414_access_denied);
    EXPECT_EQ(open_failure_for_errno(EROFS), F6414_access_denied);
    EXPECT_EQ(open_failure_for_errno(EEXIST), F6415_file_exists);
    EXPECT_EQ(open_failure_for_errno(EINVAL), F6412_invalid_request);
    EXPECT_EQ(open_failure_for_errno(EMFILE), F6417_too_many_files);
    EXPECT_EQ(open_failure_for_errno(ENFILE), F6417_too_many_files);
    EXPECT_EQ(open_failure_for_errno(EIO), F6410_open_system_error);
    EXPECT_EQ(write_failure_for_errno(ENOSPC), F6422_disk_full);
    EXPECT_EQ(write_failure_for_errno(EBADF), F6421_write_refused);
    EXPECT_EQ(write_failure_for_errno(EACCES), F6421_write_refused);
    EXPECT_EQ(write_failure_for_errno(EPERM), F6421_write_refused);
}

}  // namespace
