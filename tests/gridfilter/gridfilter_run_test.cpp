// Runs of the built program: the exact bytes of its standard output and
// error and its exit status, with the streams redirected (two channels) and
// on a pseudo-terminal (one shared channel), and the grid files it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test::Row;

const std::string program = std::string(BIN_DIR) + "/gridfilter";

struct RunResult {
    std::string out;
    std::string err;
    int status;
};

[[noreturn]] void exec_program(const std::string& cwd, const std::vector<std::string>& args) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

int wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// What a run's process may have of the machine.
struct Limits {
    // Caps the files the program writes (a write beyond it fails with
    // EFBIG), to make a write fail at a chosen byte.
    rlim_t file_size = RLIM_INFINITY;
    // The user's process limit reached, so that no thread can start. Root
    // is never held to it: the run then takes the identity of nobody, and
    // the directory it runs in must let nobody in.
    bool no_threads = false;
    // Ended by SIGALRM after this many seconds: a run that hangs shows as a
    // failed test instead of a stuck suite.
    unsigned seconds = 60;
};

// The status of a child that could not take on its limits.
constexpr int limits_refused = 125;

void take_limits(const Limits& limits) {
    ::alarm(limits.seconds);
    if (limits.file_size != RLIM_INFINITY) {
        const rlimit size{limits.file_size, limits.file_size};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(limits_refused);
    }
    if (limits.no_threads) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(limits_refused);
        const rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(limits_refused);
    }
}

// Answers come from a file, standard output goes to a file, standard error
// through a pipe (which no file-size limit caps).
RunResult run_redirected(const std::string& cwd, const std::string& answers,
                         const std::vector<std::string>& args = {}, const Limits& limits = {}) {
    test::TempDir capture;
    const std::string out_path = capture / "stdout";
    test::write_file(capture / "stdin", answers);
    int err[2];
    if (::pipe(err) != 0) return {"", "pipe failed", -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open((capture / "stdin").c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err[1], 2);
        ::close(err[0]);
        take_limits(limits);
        exec_program(cwd, args);
    }
    ::close(err[1]);
    std::string err_bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        err_bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    const int status = wait_status(pid);
    return {test::read_file(out_path), err_bytes, status};
}

// Both standard streams on one pseudo-terminal with echo and output
// translation off, so that what arrives is exactly what the program wrote.
RunResult run_on_terminal(const std::string& cwd, const std::string& answers) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {"", "openpty failed", -1};
    termios modes{};
    ::tcgetattr(slave, &modes);
    // No signals from the keyboard either: Ctrl-Z must reach the program.
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ISIG);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &modes);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        if (slave > 2) ::close(slave);
        exec_program(cwd, {});
    }
    ::close(slave);
    (void)!::write(master, answers.data(), answers.size());
    std::string out;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    return {out, "", wait_status(pid)};
}

std::string header(std::int32_t columns, std::int32_t rows) {
    return test::framed(test::header_bytes(columns, rows));
}

// The rows of an output file after its header, as prefixes and values.
std::vector<Row> rows_of(const std::string& file, std::int32_t columns) {
    std::vector<Row> rows;
    const std::size_t width = 4 + 4 * static_cast<std::size_t>(columns > 0 ? columns : 0);
    const std::size_t framed = test::framed(std::string(width, '\0')).size();
    std::size_t pos = 1 + header(columns, 0).size();
    while (pos + framed <= file.size() - 1) {
        std::string data;
        // Undo the framing: 130-byte continued segments, then the last one.
        std::size_t left = width;
        while (left > 0) {
            const std::size_t n = left > 128 ? 128 : left;
            data += file.substr(pos + 1, n);
            pos += n + 2;
            left -= n;
        }
        Row row{data.substr(0, 4), {}};
        for (std::size_t i = 4; i < data.size(); i += 4) {
            float v;
            std::memcpy(&v, data.data() + i, 4);
            row.values.push_back(v);
        }
        rows.push_back(row);
    }
    return rows;
}

// Four bytes that name row i: "P1__" for the first rows, the number after.
std::string prefix(int i) {
    return i < 10 ? "P" + std::to_string(i) + "__" : test::le32(static_cast<std::uint32_t>(i));
}
std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

class GridfilterRun : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_ / name; }
    void write(const std::string& name, const std::string& bytes) const {
        test::write_file(path(name), bytes);
    }
    std::string read(const std::string& name) const { return test::read_file(path(name)); }
    RunResult run(const std::string& answers, const std::vector<std::string>& args = {},
                  const Limits& limits = {}) const {
        return run_redirected(dir_.path(), answers, args, limits);
    }
    bool exists(const std::string& name) const {
        struct stat info {};
        return ::lstat(path(name).c_str(), &info) == 0;
    }

    test::TempDir dir_;
};

const char* const normal_stdout_two_channels =
    "enter ifile:  enter ofile:  enter window height, width (in grid cells)\r\n"
    "        0 dvals remain\r\n"
    "Stop - Program terminated.\r\n"
    "\r\n";

// The same for another void count.
std::string two_channel_stdout(std::int64_t void_count) {
    char count[32];
    std::snprintf(count, sizeof count, "%10lld", static_cast<long long>(void_count));
    return std::string(
               "enter ifile:  enter ofile:  enter window height, width (in grid cells)\r\n") +
           (count + 1) + " dvals remain\r\nStop - Program terminated.\r\n\r\n";
}

std::vector<Row> flat_rows(int rows, int columns, float value) {
    std::vector<Row> out;
    for (int i = 1; i <= rows; ++i)
        out.push_back({prefix(i), std::vector<float>(static_cast<std::size_t>(columns), value)});
    return out;
}

TEST_F(GridfilterRun, RedirectedStreamsGiveTheExactStandardOutput) {
    write("in.grd", test::grid_file_bytes(5, flat_rows(5, 5, 2.0f)));
    const RunResult r = run("in.grd\nout.grd\n3 3\n");
    EXPECT_EQ(r.out, normal_stdout_two_channels);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("out.grd"), test::grid_file_bytes(5, [] {
                  auto rows = flat_rows(5, 5, 2.0f);
                  rows[1].prefix = prefix(3);  // filtered rows carry the prefix read last
                  rows[2].prefix = prefix(4);
                  rows[3].prefix = prefix(5);
                  rows[4].prefix = prefix(5);
                  return rows;
              }()));
}

TEST_F(GridfilterRun, TerminalGivesTheExactBytesOfOneSharedChannel) {
    write("in.grd", test::grid_file_bytes(5, flat_rows(5, 5, 2.0f)));
    const RunResult r = run_on_terminal(dir_.path(), "in.grd\nout.grd\n3 3\n");
    EXPECT_EQ(r.out,
              "enter ifile: enter ofile: enter window height, width (in grid cells)\r\n"
              "        0 dvals remain\r\n"
              "Stop - Program terminated.\r\n"
              "\r\n");
    EXPECT_EQ(r.status, 0);

    // An input name that does not open: the prompt comes again at the start
    // of the new line; a Ctrl-Z line is the end of input.
    const RunResult again = run_on_terminal(dir_.path(), "nothing.grd\n\x1a\n");
    EXPECT_EQ(again.out,
              "enter ifile: enter ifile: "
              "\r\nrun-time error F6501: READ(CON)\r\n- end of file\r\n");
    EXPECT_EQ(again.status, 1);

    const RunResult blank = run_on_terminal(dir_.path(), "\n  \nin.grd\nout2.grd\n3 3\n");
    const std::string request = "File name missing or blank - please enter file name\r\nUNIT 10? ";
    EXPECT_EQ(blank.out, "enter ifile: " + request + request +
                             "enter ofile: enter window height, width (in grid cells)\r\n"
                             "        0 dvals remain\r\n"
                             "Stop - Program terminated.\r\n"
                             "\r\n");
    EXPECT_EQ(blank.status, 0);
}

TEST_F(GridfilterRun, ThreeByThreeOnFiveRowsFiltersTheInteriorWithTheseRowPrefixes) {
    // Zero everywhere but 90 in the middle; the side columns are void
    // patterns, distinct in every row, so that copied cells show their row.
    std::vector<Row> rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back({prefix(i),
                        {static_cast<float>(i) * 1.0e36f, 0.0f, i == 3 ? 90.0f : 0.0f, 0.0f,
                         static_cast<float>(i + 10) * 1.0e36f}});
    write("in.grd", test::grid_file_bytes(5, rows));
    const RunResult r = run("in.grd\nout.grd\n3 3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Row> out = rows_of(read("out.grd"), 5);
    ASSERT_EQ(out.size(), 5u);
    const char* const prefixes[] = {"P1__", "P3__", "P4__", "P5__", "P5__"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(out[i].prefix, prefixes[i]);
        EXPECT_EQ(bits(out[i].values[0]), bits(rows[i].values[0]));
        EXPECT_EQ(bits(out[i].values[4]), bits(rows[i].values[4]));
        const bool filtered = i >= 1 && i <= 3;
        // Six valid values beside a void column, nine in the middle.
        EXPECT_EQ(out[i].values[1], filtered ? 15.0f : rows[i].values[1]);
        EXPECT_EQ(out[i].values[2], filtered ? 10.0f : rows[i].values[2]);
        EXPECT_EQ(out[i].values[3], filtered ? 15.0f : rows[i].values[3]);
    }
    EXPECT_EQ(read("out.grd").back(), '\x82');
}

TEST_F(GridfilterRun, FiveByFiveOnSixRowsCopiesTwoRowsAtEachEnd) {
    std::vector<Row> rows = flat_rows(6, 6, 1.0f);
    write("in.grd", test::grid_file_bytes(6, rows));
    const RunResult r = run("in.grd\nout.grd\n5 5\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Row> out = rows_of(read("out.grd"), 6);
    ASSERT_EQ(out.size(), 6u);
    const char* const prefixes[] = {"P1__", "P2__", "P5__", "P6__", "P6__", "P6__"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].prefix, prefixes[i]) << "row " << i + 1;
}

TEST_F(GridfilterRun, MeansFollowTheGatheringOrder) {
    // 37/7: the top right corner and the centre void; the centre is filled.
    write("in.grd", test::grid_file_bytes(3, {{prefix(1), {1, 2, 1.0e36f}},
                                              {prefix(2), {4, 1.0e36f, 6}},
                                              {prefix(3), {7, 8, 9}}}));
    RunResult r = run("in.grd\nout.grd\n3 3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Row> out = rows_of(read("out.grd"), 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(bits(out[1].values[1]), bits(5.2857141f));
    EXPECT_EQ(r.out, normal_stdout_two_channels);

    // 1e8, 1, -1e8 down one column: 0, not one third.
    write("col.grd", test::grid_file_bytes(
                         1, {{prefix(1), {1.0e8f}}, {prefix(2), {1.0f}}, {prefix(3), {-1.0e8f}}}));
    r = run("col.grd\ncol.out\n3 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    out = rows_of(read("col.out"), 1);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(bits(out[1].values[0]), bits(0.0f));
}

TEST_F(GridfilterRun, OneByOneFiltersEveryCellWithItself) {
    const float below = std::nextafter(1.0e36f, 0.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = {1.5f, -0.0f, 1.0e36f, inf, -inf, below, 1.0e-40f};
    write("in.grd", test::grid_file_bytes(7, {{prefix(1), values}, {prefix(2), values}}));
    const RunResult r = run("in.grd\nout.grd\n1 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "enter ifile:  enter ofile:  enter window height, width (in grid cells)\r\n"
              "        4 dvals remain\r\nStop - Program terminated.\r\n\r\n");
    const std::vector<Row> out = rows_of(read("out.grd"), 7);
    ASSERT_EQ(out.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].prefix, prefix(i + 1));
        EXPECT_EQ(bits(out[i].values[0]), bits(1.5f));
        EXPECT_EQ(bits(out[i].values[1]), bits(0.0f));  // -0.0 becomes +0.0
        EXPECT_EQ(bits(out[i].values[2]), bits(1.0e36f));
        EXPECT_EQ(bits(out[i].values[3]), bits(inf));
        EXPECT_EQ(bits(out[i].values[4]), bits(-inf));
        EXPECT_EQ(bits(out[i].values[5]), bits(below));
        EXPECT_EQ(bits(out[i].values[6]), bits(1.0e-40f));
    }
}

TEST_F(GridfilterRun, EvenSizesActAsTheNextOddAndSizesOutsideAreAskedAgain) {
    std::vector<Row> rows;
    for (int i = 1; i <= 7; ++i) {
        std::vector<float> v;
        for (int j = 1; j <= 8; ++j) v.push_back(static_cast<float>((i * 7 + j * 3) % 11));
        rows.push_back({prefix(i), v});
    }
    write("in.grd", test::grid_file_bytes(8, rows));
    const RunResult odd = run("in.grd\nodd.grd\n3 5\n");
    const RunResult even = run("in.grd\neven.grd\n3/\n0 3\n6,3\n-1 3\n,7\n2 4\n");
    ASSERT_EQ(odd.status, 0);
    ASSERT_EQ(even.status, 0) << even.err;
    EXPECT_EQ(read("odd.grd"), read("even.grd"));
    EXPECT_NE(read("odd.grd"), test::grid_file_bytes(8, rows));
    // An answer of the height alone leaves the width 0; heights 0, 6 and -1
    // and the width 7 (",7" keeps the height -1) bring the prompt back, with
    // no message.
    // The first continues the open line of the output prompt, with its
    // blank; each later one starts a new line.
    std::string prompts = " enter window height, width (in grid cells)";
    for (int i = 1; i < 6; ++i) prompts += "\r\nenter window height, width (in grid cells)";
    EXPECT_EQ(even.out, "enter ifile:  enter ofile: " + prompts +
                            "\r\n        0 dvals remain\r\nStop - Program terminated.\r\n\r\n");
}

TEST_F(GridfilterRun, NanEndsTheRunBeforeItsRowIsWritten) {
    std::vector<Row> rows = flat_rows(5, 3, 1.0f);
    rows[3].values[0] = std::numeric_limits<float>::quiet_NaN();  // input row 4, a side column
    write("in.grd", test::grid_file_bytes(3, rows));
    const RunResult r = run("in.grd\nout.grd\n3 3\n");
    EXPECT_EQ(r.status, 129);
    EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
    EXPECT_EQ(r.out, "enter ifile:  enter ofile:  enter window height, width (in grid cells)\r\n");
    // Row 1 and the filtered row 2 were written; row 3's step met the NaN.
    const std::string out = read("out.grd");
    EXPECT_EQ(rows_of(out, 3).size(), 2u);
    EXPECT_EQ(out.back(), '\x82');
    EXPECT_EQ(out.size(), 1 + header(3, 5).size() + 2 * (16 + 2) + 1);

    // A NaN is copied when no cell is filtered (fewer columns than the window).
    write("narrow.grd", test::grid_file_bytes(3, rows));
    const RunResult copied = run("narrow.grd\nnarrow.out\n3 5\n");
    EXPECT_EQ(copied.status, 0);
    EXPECT_EQ(read("narrow.out"), test::grid_file_bytes(3, [&] {
                  auto expected = rows;
                  expected[1].prefix = prefix(3);
                  expected[2].prefix = prefix(4);
                  expected[3].prefix = prefix(5);
                  expected[4].prefix = prefix(5);
                  return expected;
              }()));
}

TEST_F(GridfilterRun, OverflowingSumEndsTheRunWithStatus132) {
    std::vector<Row> rows = flat_rows(4, 3, -3.0e38f);
    write("in.grd", test::grid_file_bytes(3, rows));
    const RunResult r = run("in.grd\nout.grd\n3 3\n");
    EXPECT_EQ(r.status, 132);
    EXPECT_EQ(r.err, "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n");
    const std::string out = read("out.grd");
    EXPECT_EQ(rows_of(out, 3).size(), 1u);  // only the top row
    EXPECT_EQ(out.back(), '\x82');
}

TEST_F(GridfilterRun, FailuresAndTheirReports) {
    write("in.grd", test::grid_file_bytes(2, flat_rows(3, 2, 1.0f)));
    write("one.grd", test::grid_file_bytes(2, flat_rows(1, 2, 1.0f)));
    write("bad.grd", "\x4c");
    const std::string answers_end = "in.grd\nout.grd\n";
    struct Case {
        const char* name;
        std::string answers;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"end of input at the window prompt", "in.grd\no1.grd\n",
         "\r\nrun-time error F6501: READ(CON)\r\n- end of file\r\n"},
        {"an answer that is no integer", "in.grd\no2.grd\nx\n",
         "\r\nrun-time error F6101: READ(CON)\r\n- invalid character in an integer\r\n"},
        {"an output device name", "in.grd\nnul.grd\n",
         "\r\nrun-time error F6202: OPEN(nul)\r\n- a device name cannot hold a grid file\r\n"},
        {"an output in a missing directory", "in.grd\nnodir/o.grd\n",
         "\r\nrun-time error F6416: OPEN(nodir/o.grd)\r\n- file or path not found\r\n"},
        {"not a grid file", "bad.grd\no3.grd\n",
         "\r\nrun-time error F6419: READ(bad.grd)\r\n"
         "- not a segmented sequential file, or its framing is broken\r\n"},
        {"fewer rows than the window needs", "one.grd\no4.grd\n5 5\n",
         "\r\nrun-time error F6501: READ(one.grd)\r\n- end of file\r\n"},
        {"end of input at the request for the output name", "in.grd\n\n",
         "\r\nrun-time error F6501: OPEN()\r\n- end of file\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run(c.answers);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");  // the console close
    }
    // The outputs keep what was written before the failure, and the end marker.
    EXPECT_EQ(read("o1.grd"), "\x4b" + header(2, 3) + "\x82");
    EXPECT_EQ(read("o3.grd"), "\x4b\x82");
    EXPECT_EQ(read("o4.grd"), "\x4b" + header(2, 1) +
                                  test::framed(test::row_data({prefix(1), {1.0f, 1.0f}})) + "\x82");
    EXPECT_FALSE(exists("nul.grd"));
}

TEST_F(GridfilterRun, InputNamesThatDoNotOpenAreAskedForAgain) {
    write("in.grd", test::grid_file_bytes(2, flat_rows(3, 2, 1.0f)));
    const RunResult r = run("missing.grd\ncon\n.\nin.grd\nout.grd\n1 1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "enter ifile:  enter ifile:  enter ifile:  enter ifile:  enter ofile: "
              " enter window height, width (in grid cells)\r\n"
              "        0 dvals remain\r\nStop - Program terminated.\r\n\r\n");
    // End of input at the request for the input name asks again; the read
    // there ends the run.
    const RunResult ended = run("\n");
    EXPECT_EQ(ended.out,
              "enter ifile: \r\nFile name missing or blank - please enter file name\r\n"
              "UNIT 10?  enter ifile: \r\n");
    EXPECT_EQ(ended.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file\r\n");
}

TEST_F(GridfilterRun, CommandLineArgumentsServeBlankAnswers) {
    write("a.grd", test::grid_file_bytes(2, flat_rows(3, 2, 1.0f)));
    RunResult r = run("\n\n1 1\n", {"a.grd", "b.grd"});
    EXPECT_EQ(r.out, normal_stdout_two_channels);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists("b.grd"));
    // When a.grd does not open, the next blank answer takes b.grd for the input.
    r = run("\n\nout.grd\n1 1\n", {"missing.grd", "a.grd"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "enter ifile:  enter ifile:  enter ofile: "
              " enter window height, width (in grid cells)\r\n"
              "        0 dvals remain\r\nStop - Program terminated.\r\n\r\n");
}

TEST_F(GridfilterRun, OutputFileRules) {
    write("in.grd", test::grid_file_bytes(2, flat_rows(3, 2, 1.0f)));
    const std::string old_content(3000, 'x');
    // An existing output is untouched when the run ends before its first write.
    write("keep.grd", old_content);
    write("bad.grd", "");
    RunResult r = run("bad.grd\nkeep.grd\n");
    EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(bad.grd)\r\n- end of file\r\n");
    EXPECT_EQ(read("keep.grd"), old_content);
    // Once written, it holds only the new records, however long it was.
    r = run("in.grd\nkeep.grd\n1 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read("keep.grd"), read("in.grd"));
}

TEST_F(GridfilterRun, OutputReachingTheInputIsRefused) {
    write("in.grd", test::grid_file_bytes(2, flat_rows(3, 2, 1.0f)));
    const std::string before = read("in.grd");
    ASSERT_EQ(::symlink("in.grd", path("link.grd").c_str()), 0);
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0777), 0);
    const std::string names[] = {"IN.GRD", "./in.grd", "sub/../in.grd", path("in.grd"), "link.grd"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const RunResult r = run("in.grd\n" + name + "\n");
        EXPECT_EQ(r.err, "\r\nrun-time error F6413: OPEN(" + name +
                             ")\r\n- file is already open as the other grid file\r\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_FALSE(exists("IN.GRD"));
    EXPECT_EQ(read("in.grd"), before);
}

const char* const prompts_stdout_two_channels =
    "enter ifile:  enter ofile:  enter window height, width (in grid cells)\r\n";

std::string disk_full_report(const std::string& operation, const std::string& name) {
    return "\r\nrun-time error F6422: " + operation + "(" + name +
           ")\r\n- write failed: disk full or device error\r\n";
}

// The output moves through blocks of 1,024 bytes, each handed to the system
// when a record fills it and the last part at the close: a write failure
// shows at the write of the record that filled the block of the first byte
// not stored (no void count, no stop line), or at the close after both.
TEST_F(GridfilterRun, FullDiskFailsTheWriteThatFilledTheBlock) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // 138 bytes: no block is filled before the close.
    write("in.grd", test::grid_file_bytes(2, flat_rows(3, 2, 1.0f)));
    RunResult r = run("in.grd\n/dev/full\n1 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, normal_stdout_two_channels);
    EXPECT_EQ(r.err, disk_full_report("CLOSE", "/dev/full"));
    // The close reports its failure also after another report.
    write("one.grd", test::grid_file_bytes(2, flat_rows(1, 2, 1.0f)));
    r = run("one.grd\n/dev/full\n3 3\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(one.grd)\r\n- end of file\r\n" +
                         disk_full_report("CLOSE", "/dev/full"));
    // 50 x 50, 10,496 bytes: row 5 fills the first block (before, this was
    // a CLOSE after the stop line). The second try at the close is not
    // reported again.
    write("g50.grd", test::grid_file_bytes(50, flat_rows(50, 50, 1.0f)));
    r = run("g50.grd\n/dev/full\n1 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, prompts_stdout_two_channels);
    EXPECT_EQ(r.err, disk_full_report("WRITE", "/dev/full"));
    // A NaN met after that block: the write failure comes first.
    std::vector<Row> rows = flat_rows(50, 50, 1.0f);
    rows[39].values[20] = std::numeric_limits<float>::quiet_NaN();
    write("nan.grd", test::grid_file_bytes(50, rows));
    r = run("nan.grd\n/dev/full\n3 3\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, disk_full_report("WRITE", "/dev/full"));
}

// The file-size limit at bytes around blocks and records: which write
// fails, where in the run, and what the output keeps.
TEST_F(GridfilterRun, FileSizeLimitFailsTheWriteThatFilledTheBlock) {
    struct Grid {
        const char* name;
        int columns;
        int rows;
    };
    // Sizes with the end marker: 10,496; 1,024 (the end marker fills the
    // only block, at the close); 1,082 (the last row fills it); 4,896,096.
    constexpr Grid grids[] = {{"g50.grd", 50, 50},
                              {"g13x16.grd", 13, 16},
                              {"g13x17.grd", 13, 17},
                              {"tall.grd", 300, 4000}};
    for (const Grid& g : grids)
        write(g.name, test::grid_file_bytes(g.columns, flat_rows(g.rows, g.columns, 1.0f)));
    enum Outcome { write_fails, close_fails, fits };
    struct Case {
        const char* grid;
        rlim_t limit;
        Outcome outcome;
    };
    // 95 bytes of marker and header, then rows of 208 (50 values), 58 (13)
    // or 1,224 (300) bytes.
    constexpr Case cases[] = {
        {"g50.grd", 1023, write_fails},
        {"g50.grd", 1024, write_fails},
        {"g50.grd", 1025, write_fails},
        {"g50.grd", 95 + 20 * 208, write_fails},  // the end of row 20
        {"g50.grd", 10239, write_fails},          // the last byte of the last full block
        {"g50.grd", 10240, close_fails},          // the first of the last, partial block
        {"g50.grd", 95 + 49 * 208, close_fails},  // the end of row 49, in that block
        {"g50.grd", 10495, close_fails},          // only the end marker is not stored
        {"g50.grd", 10496, fits},
        {"g13x16.grd", 500, close_fails},
        {"g13x16.grd", 1023, close_fails},
        {"g13x17.grd", 500, write_fails},
        {"g13x17.grd", 1081, close_fails},
        {"tall.grd", 1048575, write_fails},
        {"tall.grd", 1048576, write_fails},
        {"tall.grd", (3 << 20) + 5, write_fails},
        {"tall.grd", 4895743, write_fails},  // in the last full block, found when settling
        {"tall.grd", 4895744, close_fails},
        {"tall.grd", 4896095, close_fails},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.grid) + " under " + std::to_string(c.limit));
        const RunResult r =
            run(std::string(c.grid) + "\nout.grd\n1 1\n", {}, {.file_size = c.limit});
        const std::string whole = read(c.grid);
        const std::string out = read("out.grd");
        switch (c.outcome) {
            case write_fails:
                EXPECT_EQ(r.out, prompts_stdout_two_channels);
                EXPECT_EQ(r.err, disk_full_report("WRITE", "out.grd"));
                break;
            case close_fails:
                EXPECT_EQ(r.out, normal_stdout_two_channels);
                EXPECT_EQ(r.err, disk_full_report("CLOSE", "out.grd"));
                break;
            case fits:
                EXPECT_EQ(r.out, normal_stdout_two_channels);
                EXPECT_EQ(r.err, "");
                break;
        }
        EXPECT_EQ(r.status, c.outcome == fits ? 0 : 1);
        EXPECT_EQ(out.size(), std::min<std::size_t>(c.limit, whole.size()));
        EXPECT_TRUE(whole.compare(0, out.size(), out) == 0);
    }
}

// A small file system that fills up during the pass: 4 MB into 3 MiB.
TEST_F(GridfilterRun, SmallFileSystemFillsUpInThePass) {
    const std::string mount_point = path("small");
    ASSERT_EQ(::mkdir(mount_point.c_str(), 0777), 0);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "no tmpfs may be mounted here";
    write("four.grd", test::grid_file_bytes(1000, flat_rows(1000, 1000, 1.0f)));
    const RunResult r = run("four.grd\nsmall/out.grd\n3 3\n");
    const std::size_t kept = read("small/out.grd").size();
    ::umount2(mount_point.c_str(), MNT_DETACH);
    EXPECT_EQ(r.out, prompts_stdout_two_channels);
    EXPECT_EQ(r.err, disk_full_report("WRITE", "small/out.grd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(kept, std::size_t{3} << 20);
}

// A child that writes bytes into the FIFO at path, or reads count bytes
// from it, and leaves, or with stall keeps it open until it is ended by
// finish_peer.
pid_t fifo_peer(const std::string& path, const std::string& bytes, std::size_t count = 0,
                bool stall = false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        const int fd = ::open(path.c_str(), bytes.empty() ? O_RDONLY : O_WRONLY);
        if (fd < 0) ::_exit(1);
        if (!bytes.empty()) {
            (void)!::write(fd, bytes.data(), bytes.size());
        } else {
            std::string taken(count, '\0');
            (void)!::read(fd, taken.data(), count);
        }
        while (stall) ::pause();
        ::_exit(0);
    }
    return pid;
}
void finish_peer(pid_t pid) {
    ::kill(pid, SIGKILL);
    wait_status(pid);
}

// An input or output that is a FIFO opens only in its own direction: the
// program holds no writer of the pipe it reads, nor a reader of the one it
// writes, so that their ends show (before, both runs hung).
TEST_F(GridfilterRun, FifosEndWhenTheirOtherSideDoes) {
    const std::string whole = test::grid_file_bytes(50, flat_rows(50, 50, 1.0f));
    write("in.grd", whole);
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0666), 0);

    // A grid cut short: the end of the file, as from a regular file.
    pid_t peer = fifo_peer(path("pipe"), whole.substr(0, 5000));
    RunResult r = run("pipe\nout.grd\n1 1\n");
    finish_peer(peer);
    EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(pipe)\r\n- end of file\r\n");
    EXPECT_EQ(r.status, 1);

    // A whole grid comes through as from a regular file.
    peer = fifo_peer(path("pipe"), whole);
    r = run("pipe\nout.grd\n3 3\n");
    finish_peer(peer);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, normal_stdout_two_channels);
    const RunResult regular = run("in.grd\nregular.grd\n3 3\n");
    EXPECT_EQ(regular.status, 0);
    EXPECT_EQ(read("out.grd"), read("regular.grd"));

    // An output whose reader leaves after 100 bytes: the write fails.
    write("big.grd", test::grid_file_bytes(300, flat_rows(3000, 300, 1.0f)));
    peer = fifo_peer(path("pipe"), "", 100);
    r = run("big.grd\npipe\n1 1\n");
    finish_peer(peer);
    EXPECT_EQ(r.err,
              "\r\nrun-time error F6422: WRITE(pipe)\r\n"
              "- write failed: disk full or device error\r\n");
    EXPECT_EQ(r.status, 1);
}

// The run ends while the thread reading ahead waits on a pipe whose writer
// has stalled: the reader is stopped and the input closed after it, and the
// run ends as it should (under the thread sanitizer, with nothing to say).
TEST_F(GridfilterRun, ReaderWaitingOnAStalledPipeIsStoppedAtTheEnd) {
    std::vector<Row> rows = flat_rows(50, 50, 1.0f);
    rows[9].values[20] = std::numeric_limits<float>::quiet_NaN();
    const std::string whole = test::grid_file_bytes(50, rows);
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0666), 0);
    // The header and 30 rows, then nothing more.
    const pid_t peer = fifo_peer(path("pipe"), whole.substr(0, 95 + 30 * 208), 0, true);
    const RunResult r = run("pipe\nout.grd\n3 3\n");
    finish_peer(peer);
    EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
    EXPECT_EQ(r.status, 129);
    EXPECT_EQ(rows_of(read("out.grd"), 50).size(), 8u);
}

// A write beyond the file-size limit fails like a full disk (the signal it
// raises is ignored): the report of the write that failed and status 1,
// for the output grid and for a standard output redirected to a file.
TEST_F(GridfilterRun, FileSizeLimitFailsTheWriteWithAReport) {
    write("big.grd", test::grid_file_bytes(300, flat_rows(1000, 300, 1.0f)));
    RunResult r = run("big.grd\nout.grd\n1 1\n", {}, {.file_size = 5000});
    EXPECT_EQ(r.err,
              "\r\nrun-time error F6422: WRITE(out.grd)\r\n"
              "- write failed: disk full or device error\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "enter ifile:  enter ofile:  enter window height, width (in grid cells)\r\n");
    EXPECT_EQ(read("out.grd"),
              test::grid_file_bytes(300, flat_rows(1000, 300, 1.0f)).substr(0, 5000));

    // Standard output takes 20 bytes: the first prompt, and 7 of the second.
    r = run("big.grd\nout2.grd\n1 1\n", {}, {.file_size = 20});
    EXPECT_EQ(r.err,
              "\r\nrun-time error F6422: WRITE(CON)\r\n"
              "- write failed: disk full or device error\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "enter ifile:  enter ");
    EXPECT_FALSE(exists("out2.grd"));
}

TEST_F(GridfilterRun, OutputThatOpensReadOnlyRefusesTheFirstWrite) {
    // Root writes through any permission bits; a program being executed
    // cannot be opened for writing by anyone, so it opens for reading only.
    const std::string busy = path("busy.grd");
    {
        const std::string copy = test::read_file("/bin/sleep");
        if (copy.empty()) GTEST_SKIP() << "no /bin/sleep to run";
        test::write_file(busy, copy);
        ::chmod(busy.c_str(), 0755);
    }
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::execl(busy.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    char byte;
    (void)!::read(ready[0], &byte, 1);  // end of file once exec has happened
    ::close(ready[0]);
    const int probe = ::open(busy.c_str(), O_RDWR);
    if (probe >= 0) {
        ::close(probe);
        ::kill(sleeper, SIGKILL);
        wait_status(sleeper);
        GTEST_SKIP() << "this system lets a running program be opened for writing";
    }
    const std::string before = test::read_file(busy);
    write("in.grd", test::grid_file_bytes(2, flat_rows(3, 2, 1.0f)));
    const RunResult r = run("in.grd\nbusy.grd\n1 1\n");
    ::kill(sleeper, SIGKILL);
    wait_status(sleeper);
    EXPECT_EQ(r.err,
              "\r\nrun-time error F6421: WRITE(busy.grd)\r\n- write refused: access denied\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(test::read_file(busy), before);
}

TEST_F(GridfilterRun, UnusualShapes) {
    // Column count 0: prefix-only rows; above 10,000: rows of any width.
    write("zero.grd", "\x4b" + header(0, 3) + test::framed("P1__") + test::framed("P2__") +
                          test::framed("P3__") + "\x82");
    RunResult r = run("zero.grd\nzero.out\n3 3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("zero.out"), "\x4b" + header(0, 3) + test::framed("P1__") +
                                    test::framed("P3__") + test::framed("P3__") + "\x82");

    write("wide.grd", test::grid_file_bytes(10007, flat_rows(3, 10007, 3.0f)));
    r = run("wide.grd\nwide.out\n3 3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows_of(read("wide.out"), 10007).size(), 3u);

    // A row count of 0 with a 1 x 1 window: the header alone. Rows beyond the
    // row count are never read.
    write("none.grd", test::grid_file_bytes(2, flat_rows(2, 2, 1.0f), 0));
    r = run("none.grd\nnone.out\n1 1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("none.out"), "\x4b" + header(2, 0) + "\x82");

    // Row count equal to the window height minus one: all rows copied.
    write("two.grd", test::grid_file_bytes(2, flat_rows(2, 2, 1.0f)));
    r = run("two.grd\ntwo.out\n3 3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("two.out"), read("two.grd"));
}

// Rows wide enough for a 5 x 5 window to split each of them over the
// filter's threads (where the machine has four processors or more; on a
// smaller one the rows stay whole): the scalar means, bit for bit, and the
// first event by column.
TEST_F(GridfilterRun, WideFiveByFiveRowsSplitOverThreadsKeepTheScalarMeans) {
    constexpr int columns = 9000;
    const std::vector<Row> in = test::varied_rows(12, columns);
    write("wide.grd", test::grid_file_bytes(columns, in));
    RunResult r = run("wide.grd\nwide.out\n5 5\n");
    const test::Smoothed expected = test::smoothed(in, 5, 5);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, two_channel_stdout(expected.void_count));
    EXPECT_GT(expected.void_count, 0);
    EXPECT_TRUE(read("wide.out") == test::grid_file_bytes(columns, expected.rows));

    // A NaN near the right end of row 6, in the last part of its split, and
    // an overflowing sum near the left end of row 7: the NaN is met first,
    // in the step that reads row 6, after output rows 1 to 3.
    std::vector<Row> events = in;
    events[5].values[columns - 10] = std::numeric_limits<float>::quiet_NaN();
    for (int j = 0; j < 5; ++j) events[6].values[static_cast<std::size_t>(j + 2)] = -3.0e38f;
    write("events.grd", test::grid_file_bytes(columns, events));
    r = run("events.grd\nevents.out\n5 5\n");
    EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
    EXPECT_EQ(r.status, 129);
    const std::vector<Row> written = rows_of(read("events.out"), columns);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_TRUE(written[2].values == expected.rows[2].values);
}

// A thread is a speed-up: with the user's process limit reached none can
// start, and each run is byte for byte the run with threads (before, the
// run aborted and left an existing output empty).
TEST_F(GridfilterRun, NoThreadsUnderTheProcessLimitGiveTheSameRuns) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);  // the limited runs are nobody's
    constexpr int columns = 9000;
    const std::vector<Row> in = test::varied_rows(12, columns);
    std::vector<Row> with_nan = in;
    with_nan[7].values[columns - 3] = std::numeric_limits<float>::quiet_NaN();
    const std::string whole = test::grid_file_bytes(columns, in);
    write("wide.grd", whole);
    write("nan.grd", test::grid_file_bytes(columns, with_nan));
    write("cut.grd", whole.substr(0, whole.size() / 2));
    write("tall.grd", test::grid_file_bytes(300, flat_rows(3000, 300, 2.0f)));
    const char* const answers[] = {"wide.grd\nout.grd\n5 5\n", "nan.grd\nout.grd\n5 5\n",
                                   "cut.grd\nout.grd\n3 3\n", "tall.grd\nout.grd\n3 3\n",
                                   "tall.grd\n/dev/full\n1 1\n"};
    for (const char* const answer : answers) {
        SCOPED_TRACE(answer);
        std::string outputs[2];
        RunResult runs[2];
        for (int limited = 0; limited < 2; ++limited) {
            write("out.grd", "an existing output");
            ::chmod(path("out.grd").c_str(), 0666);
            runs[limited] = run(answer, {}, {.no_threads = limited == 1});
            outputs[limited] = read("out.grd");
        }
        if (runs[1].status == limits_refused) GTEST_SKIP() << "no process limit to be had here";
        EXPECT_EQ(runs[1].out, runs[0].out);
        EXPECT_EQ(runs[1].err, runs[0].err);
        EXPECT_EQ(runs[1].status, runs[0].status);
        EXPECT_TRUE(outputs[1] == outputs[0]);
    }
}

// Rows are read ahead and written behind by other threads, and handed
// between them in batches of some KiB; what the files and the reports show
// must still follow the flow's order exactly, on wide rows that pass one by
// one and on narrow ones that pass thousands at a time.
TEST_F(GridfilterRun, ReportsComeInTheFlowsOrderWhateverIsReadAheadOrWrittenBehind) {
    struct Shape {
        int columns;
        int rows;
        const char* window;
    };
    // 1,224, 46 and 10 bytes a row on disk: rows of every shape fill many
    // of the file's 1,024-byte blocks, and narrow ones many to a block.
    constexpr Shape shapes[] = {{300, 2000, "3 3"}, {10, 60000, "3 3"}, {1, 300000, "3 1"}};
    for (const Shape& shape : shapes) {
        const int columns = shape.columns, rows = shape.rows;
        SCOPED_TRACE(std::to_string(columns) + " columns");
        const std::size_t row_bytes = test::framed(std::string(4 + 4 * columns, '\0')).size();
        const std::size_t head = 1 + header(columns, rows).size();
        const auto nan_column = static_cast<std::size_t>(columns / 2);
        const auto grid_with_nan_at = [&](int nan_row) {
            std::vector<Row> r = flat_rows(rows, columns, 2.0f);
            if (nan_row > 0)
                r[static_cast<std::size_t>(nan_row - 1)].values[nan_column] = std::nanf("");
            return test::grid_file_bytes(columns, r);
        };
        const std::string answers = std::string("\n") + shape.window + "\n";
        // 1.5 MiB: the write of the row that fills the block holding that
        // byte, the first not stored, fails; a NaN some 2 MiB in comes later.
        const rlim_t limit = 3 << 19;
        const int second_flush_row = static_cast<int>((2u << 20) / row_bytes);

        // A NaN met after the failing write: the write failure is reported.
        const int late_row = (second_flush_row + rows) / 2;
        write("late.grd", grid_with_nan_at(late_row));
        RunResult r = run("late.grd\nlate.out" + answers, {}, {.file_size = limit});
        EXPECT_EQ(r.err,
                  "\r\nrun-time error F6422: WRITE(late.out)\r\n"
                  "- write failed: disk full or device error\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read("late.out").size(), limit);

        // A NaN met before it, some 1.2 MB into the file: the floating-point
        // report, with the rows before the one whose window holds the NaN
        // (the step reading row n writes row n - 1) and the end marker.
        const int early_row = static_cast<int>((1200000 - head) / row_bytes);
        write("early.grd", grid_with_nan_at(early_row));
        r = run("early.grd\nearly.out" + answers, {}, {.file_size = limit});
        EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
        EXPECT_EQ(r.status, 129);
        const std::string early = read("early.out");
        EXPECT_EQ(early.size(), head + static_cast<std::size_t>(early_row - 2) * row_bytes + 1);
        EXPECT_EQ(early.back(), '\x82');

        // A file cut short inside a row: the read failure is reported when
        // the flow reaches that read, after the rows before it were written.
        const int cut_row = rows * 3 / 4;
        const std::string whole = grid_with_nan_at(0);
        const std::size_t cut_at = head + static_cast<std::size_t>(cut_row - 1) * row_bytes;
        write("short.grd", whole.substr(0, cut_at + row_bytes / 2));
        r = run("short.grd\nshort.out" + answers);
        EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(short.grd)\r\n- end of file\r\n");
        EXPECT_EQ(r.status, 1);
        const std::string cut = read("short.out");
        EXPECT_EQ(cut.size(), head + static_cast<std::size_t>(cut_row - 2) * row_bytes + 1);

        // The same grid whole: every row, the void count and the stop.
        write("whole.grd", whole);
        r = run("whole.grd\nwhole.out" + answers);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, normal_stdout_two_channels);
        const std::string complete = read("whole.out");
        EXPECT_EQ(complete.size(), whole.size());
        // The cut run wrote exactly the first rows of the complete one.
        EXPECT_TRUE(cut.compare(0, cut.size() - 1, complete, 0, cut.size() - 1) == 0);
    }
}

}  // namespace
