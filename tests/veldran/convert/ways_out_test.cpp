// Every way out of VELDRAN leaves the terminal as it was found. Each case
// runs the built program on a pseudo-terminal of its own, in a folder with
// one label, and ends it by a signal, a fault or its keys; the run must end
// within a few seconds, with the terminal's modes as before, with nothing
// that was typed left unread for the shell, and with the message that the
// case shows on the last screen.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "../screen/pty_run.h"
#include "../screen/test_terminal.h"
#include "convert_test_support.h"

namespace {

const std::string kProgram = BIN_DIR "/VELDRAN";

// The end of a drawing: the cursor shown again.
const std::string kDrawn = "\x1b[?25h";

// What the child does before the program starts, besides entering the folder.
enum class Start {
    plain,
    file_size_limit,  // files may grow to 4 KiB, less than the PPM's 12 KiB
    input_closed,     // started with descriptor 0 closed
};

struct WayOut {
    const char* name;
    Start start = Start::plain;
    bool stopped_first = false;     // stopped by SIGSTOP, the shell's modes set, then continued
    std::string keys{};             // typed once the picker waits, all at once
    int signal = 0;                 // then sent by PID (0: none)
    int ended_by = 0;               // the signal that ends the run (0: it exits with status 0)
    const char* message = nullptr;  // a line of the last screen
    bool converts = false;          // PLANET.ppm is written whole
};

// The PPM of the 64 x 64 image: the header and three bytes per pixel.
constexpr std::size_t kPpmSize = 13 + 3 * 64 * 64;

// One label, PLANET.LBL, of a 64 x 64 image.
void add_planet(const TempDir& folder) {
    write_file(folder.file("PLANET.LBL"),
               "IMAGE_LINES = 64\nLINE_SAMPLES = 64\n"
               "IMAGE_POINTER = 'PLANET.IMG'\nPAL_POINTER = 'PLANET.PAL'\nEND\n");
    std::string palette;
    for (int k = 0; k < 256; ++k)
        palette +=
            std::to_string(k) + " " + std::to_string(k) + " 0 " + std::to_string(255 - k) + "\n";
    write_file(folder.file("PLANET.PAL"), palette);
    write_file(folder.file("PLANET.IMG"), std::string(64 * 64, '\x40'));
}

[[noreturn]] void run_program(const std::string& folder, Start start) {
    if (chdir(folder.c_str()) != 0) _exit(92);
    if (start == Start::file_size_limit) {
        const rlimit small{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &small);
    }
    if (start == Start::input_closed) close(STDIN_FILENO);
    execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
    _exit(93);
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// A row of the terminal as text, characters outside ASCII as '?', trailing blanks dropped.
std::string row_text(TestTerminal& terminal, int row) {
    std::string text;
    for (int column = 0; column < terminal.columns; ++column) {
        const char32_t character = terminal.at(column, row).character;
        text += character < 0x80 ? static_cast<char>(character) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool shows_line(TestTerminal& terminal, const std::string& line) {
    for (int row = 0; row < terminal.rows; ++row)
        if (row_text(terminal, row) == line) return true;
    return false;
}

// Stops the waiting program as kill -STOP does, hands the terminal back to
// the modes it had before, as the shell does, and lets the program go on:
// it must take its key mode back and draw the screen anew.
void stop_and_continue(PtyRun& run) {
    run.signal(SIGSTOP);
    ASSERT_TRUE(run.wait_stopped());
    run.restore_modes_before();
    const std::size_t stopped_at = run.output().size();
    run.signal(SIGCONT);
    ASSERT_TRUE(run.read_until("\x1b[2J", stopped_at)) << "not drawn anew";
    ASSERT_TRUE(run.read_until(kDrawn, run.output().find("\x1b[2J", stopped_at)));
    const tcflag_t line_mode = ICANON | ECHO;
    EXPECT_EQ(run.modes().c_lflag & line_mode, 0u) << "the key mode was not taken back";
}

TEST(WaysOut, EachLeavesTheTerminalAsFound) {
    if (access(kProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "VELDRAN is not built at " << kProgram;
    const std::vector<WayOut> cases = {
        {.name = "Ctrl-C", .keys = "\x03", .ended_by = SIGINT},
        {.name = "SIGTERM", .signal = SIGTERM, .ended_by = SIGTERM},
        {.name = "SIGHUP", .signal = SIGHUP, .ended_by = SIGHUP},
        {.name = "SIGUSR1", .signal = SIGUSR1, .ended_by = SIGUSR1},
        {.name = "SIGUSR2", .signal = SIGUSR2, .ended_by = SIGUSR2},
        {.name = "SIGALRM", .signal = SIGALRM, .ended_by = SIGALRM},
        {.name = "SIGVTALRM", .signal = SIGVTALRM, .ended_by = SIGVTALRM},
        {.name = "SIGXCPU", .signal = SIGXCPU, .ended_by = SIGXCPU},
        {.name = "the first real-time signal", .signal = SIGRTMIN, .ended_by = SIGRTMIN},
        {.name = "SIGSEGV", .signal = SIGSEGV, .ended_by = SIGSEGV},
        {.name = "SIGBUS", .signal = SIGBUS, .ended_by = SIGBUS},
        {.name = "SIGFPE", .signal = SIGFPE, .ended_by = SIGFPE},
        {.name = "SIGILL", .signal = SIGILL, .ended_by = SIGILL},
        {.name = "SIGABRT", .signal = SIGABRT, .ended_by = SIGABRT},
        {.name = "a file-size limit below the PPM's size",
         .start = Start::file_size_limit,
         .keys = "\r",
         .message = "Could not write 'PLANET.ppm'"},
        {.name = "standard input closed: every key is Esc", .start = Start::input_closed},
        {.name = "SIGSTOP, then SIGCONT: the picker goes on",
         .stopped_first = true,
         .keys = "\r\r",
         .converts = true},
        {.name = "Alt+B in the picker is no Esc: Enter then chooses",
         .keys = "\033b\r\r",  // Esc and b at once, then Enter twice
         .converts = true},
        {.name = "Esc, then e acute at the last wait", .keys = "\x1b\u00e9"},
    };
    for (const WayOut& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        add_planet(folder);
        PtyRun run;
        run.start([&] { run_program(folder.path().string(), c.start); });
        ASSERT_TRUE(run.read_until(kDrawn)) << "the picker never showed";
        if (c.stopped_first) stop_and_continue(run);
        if (!c.keys.empty()) run.send(c.keys);
        if (c.signal != 0) run.signal(c.signal);

        const int status = run.finish();
        const std::string expected_end =
            c.ended_by != 0 ? "ended by signal " + std::to_string(c.ended_by) : "exit status 0";
        EXPECT_EQ(describe(status), expected_end);
        run.expect_modes_restored();
        EXPECT_EQ(run.unread_input(), "");
        TestTerminal terminal(80, 25);
        terminal.play(run.output());
        EXPECT_EQ(terminal.pen.foreground, 39) << "colours reset";
        EXPECT_TRUE(terminal.cursor_visible);
        if (c.message != nullptr) {
            EXPECT_TRUE(shows_line(terminal, c.message)) << c.message;
        }
        if (c.converts) {
            EXPECT_EQ(read_file(folder.file("PLANET.ppm")).size(), kPpmSize);
        }
    }
}

}  // namespace
