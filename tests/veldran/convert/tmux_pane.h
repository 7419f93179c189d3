// VELDRAN in a tmux pane, for the tests: the built program runs in an 80x25
// pane of a tmux server of the test's own, in a scratch folder of labels,
// palettes and images made by the fixture; keys are typed into the pane and
// the screen is read back with capture-pane (characters and colours). A
// small shell script around the program records the terminal modes (stty
// -g) before and after the run and the exit status. Skipped when tmux is not
// installed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convert_test_support.h"

extern char** environ;

// For anything to show; a whole run takes well under a second.
inline constexpr std::chrono::seconds kPatience{10};
inline constexpr std::chrono::milliseconds kPollInterval{10};
inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// ---------------------------------------------------------------- tools

// The environment for the tools, less what would tie tmux to a session
// that the tests happen to run in.
inline std::vector<char*> tool_environment() {
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("TMUX=") || text.starts_with("TMUX_PANE=")) continue;
        env.push_back(*entry);
    }
    env.push_back(nullptr);
    return env;
}

// Runs a program found on PATH, with standard input from /dev/null; returns
// its exit status (-1 when it could not be run) and, when out is given, what
// it wrote on standard output.
inline int run_tool(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    if (out != nullptr && ::pipe(pipe_fds) != 0) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (out != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> env = tool_environment();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (out != nullptr) {
        ::close(pipe_fds[1]);
        char buffer[4096];
        ssize_t count = 0;
        while (spawned == 0 && ((count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0 ||
                                (count < 0 && errno == EINTR))) {
            if (count > 0) out->append(buffer, static_cast<std::size_t>(count));
        }
        ::close(pipe_fds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool tmux_available() {
    return run_tool({"tmux", "-V"}) == 0;
}

// Polls until holds() is true or the patience runs out; returns the last answer.
inline bool eventually(const std::function<bool()>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        if (holds()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// Lines as one text for failure messages, each after a '|'.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text = "\n";
    for (const std::string& line : lines) text.append("|").append(line).append("\n");
    return text;
}

// ---------------------------------------------------------------- screen

// The pane as the user sees it: 25 rows of 80 cells, each a character (as
// UTF-8) and the PC text attribute that its colours stand for.
class Screen {
  public:
    // Reads the output of capture-pane -p -e -N: lines of UTF-8 characters
    // with SGR colour sequences between them.
    static Screen parse(const std::string& capture) {
        Screen screen;
        int row = 0;
        int column = 0;
        Colours colours;
        for (std::size_t i = 0; i < capture.size();) {
            const auto byte = static_cast<unsigned char>(capture[i]);
            if (byte == '\n') {
                ++row;
                column = 0;
                ++i;
                continue;
            }
            if (byte == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7E)) ++end;
                if (end < capture.size() && capture[end] == 'm') {
                    colours.apply(capture.substr(i + 2, end - i - 2));
                }
                i = end + 1;
                continue;
            }
            const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            if (row < kRows && column < kColumns) {
                screen.cells_[row][column] = {capture.substr(i, length), colours.attribute()};
            }
            ++column;
            i += length;
        }
        return screen;
    }

    // Columns first..last of a row, trailing blanks dropped.
    std::string text(int row, int first = 0, int last = kColumns - 1) const {
        std::string text;
        for (int column = first; column <= last; ++column) text += cells_[row][column].glyph;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        for (int row = 0; row < kRows; ++row) lines.push_back(text(row));
        return lines;
    }
    std::uint8_t attribute(int row, int column) const { return cells_[row][column].attribute; }
    // True when every cell of columns first..last of the row has the attribute.
    bool painted(int row, int first, int last, std::uint8_t attribute) const {
        for (int column = first; column <= last; ++column) {
            if (cells_[row][column].attribute != attribute) return false;
        }
        return true;
    }
    std::string dump() const { return joined(lines()); }

  private:
    struct Cell {
        std::string glyph = " ";
        std::uint8_t attribute = 0x07;
    };

    // The SGR state while reading; -1 is the terminal's default colour,
    // taken as light grey on black.
    struct Colours {
        int foreground = -1;
        int background = -1;
        bool bold = false;

        void apply(const std::string& parameters) {
            std::vector<int> codes;
            std::stringstream in(parameters);
            for (std::string code; std::getline(in, code, ';');) {
                codes.push_back(code.empty() ? 0 : std::atoi(code.c_str()));
            }
            if (codes.empty()) codes.push_back(0);
            for (std::size_t i = 0; i < codes.size(); ++i) {
                const int code = codes[i];
                if (code == 0) *this = Colours{};
                if (code == 1) bold = true;
                if (code == 22) bold = false;
                if (code >= 30 && code <= 37) foreground = code - 30;
                if (code == 39) foreground = -1;
                if (code >= 90 && code <= 97) foreground = code - 90 + 8;
                if (code >= 40 && code <= 47) background = code - 40;
                if (code == 49) background = -1;
                if (code >= 100 && code <= 107) background = code - 100 + 8;
                if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
                    (code == 38 ? foreground : background) = codes[i + 2] < 16 ? codes[i + 2] : -1;
                    i += 2;
                }
            }
        }
        // ANSI puts red in bit 0 and blue in bit 2, the PC the other way round.
        static int pc_colour(int ansi) {
            constexpr int swap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            return swap[ansi & 7] | (ansi & 8);
        }
        std::uint8_t attribute() const {
            int fore = foreground < 0 ? 7 : pc_colour(foreground);
            if (bold) fore |= 8;
            const int back = background < 0 ? 0 : pc_colour(background) & 7;
            return static_cast<std::uint8_t>(back << 4 | fore);
        }
    };

    std::vector<std::vector<Cell>> cells_ =
        std::vector<std::vector<Cell>>(kRows, std::vector<Cell>(kColumns));
};

// ---------------------------------------------------------------- the run

// The scratch folder, the tmux server and its one pane.
class TerminalRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
        if (::access(program_.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "VELDRAN is not built at " << program_;
        }
        char folder_template[] = "/tmp/veldran-terminal-XXXXXX";
        const char* made = ::mkdtemp(folder_template);
        ASSERT_NE(made, nullptr);
        folder_ = made;
    }
    void TearDown() override {
        if (started_) tmux({"kill-server"});
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    // A file of the folder, written 1999-03-09 14:07:58 local time.
    void add_file(const std::string& name, const std::string& bytes) const {
        write_file(folder_ / name, bytes);
        std::tm written{};
        written.tm_year = 99;
        written.tm_mon = 2;
        written.tm_mday = 9;
        written.tm_hour = 14;
        written.tm_min = 7;
        written.tm_sec = 58;
        written.tm_isdst = -1;
        const std::time_t moment = std::mktime(&written);
        const timespec times[2] = {{moment, 0}, {moment, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ / name).c_str(), times, 0), 0);
    }

    // Three labels: ALPHA (never converted), MISSING (names a palette that is
    // not there) and PLANET, a 3 x 2 image in the PDS manner of real archives.
    // The palette maps sample k to (k, 255 - k, 3k mod 256).
    void add_labels() const {
        add_file("ALPHA.LBL",
                 "IMAGE_LINES = 1\n"
                 "LINE_SAMPLES = 1\n"
                 "IMAGE_POINTER = 'PLANET.IMG'\n"
                 "PAL_POINTER = 'PLANET.PAL'\n"
                 "END\n");
        add_file("MISSING.LBL",
                 "IMAGE_LINES = 2\n"
                 "LINE_SAMPLES = 3\n"
                 "IMAGE_POINTER = 'PLANET.IMG'\n"
                 "PAL_POINTER = 'NOPE.PAL'\n"
                 "END\n");
        add_file("PLANET.LBL",
                 "PDS_VERSION_ID = PDS3\r\n"
                 "/* A shaded planet, 3 samples by 2 lines */\r\n"
                 "OBJECT = IMAGE\r\n"
                 "  IMAGE_LINES = 2\r\n"
                 "  LINE_SAMPLES =\r\n"
                 "    3 <PIXELS>\r\n"
                 "  SAMPLE_BITS = 8\r\n"
                 "END_OBJECT = IMAGE\r\n"
                 "IMAGE_POINTER = 'PLANET.IMG'\r\n"
                 "PALETTE_POINTER = 'PLANET.PAL'\r\n"
                 "END\r\n");
        std::string palette;
        for (int k = 0; k < 256; ++k) {
            palette += std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(255 - k) +
                       " " + std::to_string(3 * k % 256) + "\n";
        }
        add_file("PLANET.PAL", palette);
        add_file("PLANET.IMG", std::string("\x00\x01\x02\x80\xFE\xFF", 6));
    }

    // A tmux command to the test's own server, whose socket lives in the
    // scratch folder and goes with it.
    int tmux(std::vector<std::string> args, std::string* out = nullptr) const {
        args.insert(args.begin(), {"tmux", "-S", (folder_ / "tmux.socket").string()});
        return run_tool(args, out);
    }

    // Starts VELDRAN in the pane, framed by the recording of the terminal
    // modes and of the exit status; the pane stays open after the run so
    // that its last screen can be read. Run and pane are bounded in time, so
    // that a test killed midway leaves nothing waiting for keys for long.
    void start() {
        write_file(folder_ / "tmux.conf", "set -g status off\n");
        // The shell takes Ctrl-C itself (not ignoring it, which the program
        // would inherit), so that it goes on to record the end of a run that
        // Ctrl-C ended.
        write_file(folder_ / "run.sh",
                   "trap : INT\n"
                   "stty -g > stty.before\n"
                   "timeout --foreground 60 '" +
                       program_ +
                       "'\n"
                       "echo $? > status\n"
                       "stty -g > stty.after\n"
                       ": > done\n"
                       "exec sleep 120\n");
        started_ = true;
        ASSERT_EQ(tmux({"-f", (folder_ / "tmux.conf").string(), "new-session", "-d", "-s", "run",
                        "-x", "80", "-y", "25", "-c", folder_.string(), "sh ./run.sh"}),
                  0);
    }

    // Keys by tmux names ("Enter", "Escape", "Down", "Space").
    void press(const std::string& key) const {
        ASSERT_EQ(tmux({"send-keys", "-t", "run", key}), 0);
    }
    // Characters as typed.
    void type(const std::string& text) const {
        ASSERT_EQ(tmux({"send-keys", "-t", "run", "-l", text}), 0);
    }

    Screen capture() const {
        std::string out;
        tmux({"capture-pane", "-p", "-e", "-N", "-t", "run"}, &out);
        return Screen::parse(out);
    }

    // The first screen for which holds() is true; fails the test, showing the
    // last screen, when none comes within the patience. After one time-out
    // every later wait looks only once, so that a failing run stays quick.
    Screen wait_for(const std::string& what, const std::function<bool(const Screen&)>& holds) {
        Screen screen = capture();
        if (holds(screen)) return screen;
        if (!timed_out_ && eventually([&] {
                screen = capture();
                return holds(screen);
            })) {
            return screen;
        }
        timed_out_ = true;
        ADD_FAILURE() << "timed out waiting for " << what << "; the screen:" << screen.dump();
        return screen;
    }

    // Waits until the pane shows exactly these lines (rows not given are blank).
    Screen wait_for_lines(const std::string& what, std::vector<std::string> expected) {
        expected.resize(kRows);
        const Screen screen =
            wait_for(what, [&](const Screen& s) { return s.lines() == expected; });
        EXPECT_EQ(joined(screen.lines()), joined(expected));
        return screen;
    }

    // The picker over the three labels: title, frame, the highlight on ALPHA.
    Screen wait_for_picker() {
        return wait_for("the picker", [](const Screen& s) {
            return s.text(1, 40, 40) == "╔" && s.text(2, 41, 78).starts_with("ALPHA") &&
                   s.attribute(2, 41) == 0x1F && s.text(7, 41, 78).starts_with("  'Esc'");
        });
    }

    // Waits for the end of the run; the program's exit status.
    std::string wait_for_end() {
        const auto ended = [&] { return std::filesystem::exists(folder_ / "done"); };
        if (!ended() && (timed_out_ || !eventually(ended))) {
            timed_out_ = true;
            ADD_FAILURE() << "the run did not end; the screen:" << capture().dump();
        }
        return read_file(folder_ / "status");
    }

    void expect_modes_restored() const {
        const std::string before = read_file(folder_ / "stty.before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read_file(folder_ / "stty.after"), before);
    }

    std::string cursor() const {
        std::string out;
        tmux({"display-message", "-p", "-t", "run", "#{cursor_x},#{cursor_y}"}, &out);
        return out;
    }
    bool cursor_shown() const {
        std::string out;
        tmux({"display-message", "-p", "-t", "run", "#{cursor_flag}"}, &out);
        return out == "1\n";
    }

    bool any_ppm_file() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path().extension() == ".ppm") return true;
        }
        return false;
    }

    const std::string program_ = BIN_DIR "/VELDRAN";
    std::filesystem::path folder_;
    bool started_ = false;
    bool timed_out_ = false;
};
