// The session end to end, in child processes: on a pseudo-terminal (drawing,
// keys, the modes restored on the normal end and on signals) and on pipes
// (plain console text, keys without a pause).
#include "terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "keyboard.h"
#include "pty_run.h"
#include "test_terminal.h"
#include "text_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program in the child: a picker-like screen, then two keys echoed as
// numbers with the time the first took, then the end.
[[noreturn]] void picker_like_program() {
    end_script_keys();  // a script of an earlier test is inherited with the fork
    open_terminal_session();
    clear_screen(attr_screen);
    set_cursor(0, 0);
    console_print("VELDRAN - convert a PDS image\n");
    draw_double_box(40, 79, 1, 21, attr_frame);
    put_text(41, 2, 38, attr_highlight, "FIRST   LBL");
    const auto start = Clock::now();
    const int first = read_key();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const int second = read_key();
    console_printf("keys %d %d after %ld ms\n", first, second, static_cast<long>(waited));
    end_program(7);
}

// The end of the first drawing: the cursor shown again.
const std::string drawn = "\x1b[?25h";

// Sends the picker-like program its two keys and lets it end, as it must:
// exit status 7 and the terminal's modes as they were. What it drew, played
// on an 80x25 terminal.
TestTerminal finish_with_keys(PtyRun& run, const std::string& keys) {
    run.send(keys);
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    run.expect_modes_restored();
    TestTerminal terminal(80, 25);
    terminal.play(run.output());
    EXPECT_EQ(terminal.faults, std::vector<std::string>{});
    return terminal;
}

// The characters of a row of the terminal from column 0 on.
std::u32string row_start(TestTerminal& terminal, int row, int count) {
    std::u32string text;
    for (int column = 0; column < count; ++column) text += terminal.at(column, row).character;
    return text;
}

TEST(TerminalSession, DrawsTheModelReadsKeysAndRestoresTheModes) {
    PtyRun run;
    run.start(picker_like_program);
    ASSERT_TRUE(run.read_until(drawn));
    TestTerminal terminal = finish_with_keys(run, "\x1b[B");
    EXPECT_EQ(row_start(terminal, 0, 29), U"VELDRAN - convert a PDS image");
    EXPECT_EQ(row_start(terminal, 1, 16), U"keys 0 80 after ");  // Down: 0, then its scan code
    EXPECT_EQ(terminal.at(40, 1).character, U'\u2554');
    EXPECT_EQ(terminal.at(79, 21).character, U'\u255D');
    EXPECT_EQ(terminal.at(41, 2).background, 44);
    EXPECT_EQ(terminal.at(0, 0).foreground, 36);
    // The shell goes on below the text, where the model's cursor stands.
    EXPECT_EQ(terminal.x, 0);
    EXPECT_EQ(terminal.y, 2);
    EXPECT_EQ(terminal.pen.foreground, 39);  // colours reset
    EXPECT_TRUE(terminal.cursor_visible);
    EXPECT_EQ(run.output().find("\x1b[?1049"), std::string::npos);  // never the alternate screen
}

TEST(TerminalSession, AChangeOfSizeDuringAKeyWaitDrawsTheScreenAnew) {
    PtyRun run;
    run.start(picker_like_program);
    ASSERT_TRUE(run.read_until(drawn));
    const std::size_t first = run.output().size();
    run.resize(60, 20);
    const std::string clear = "\x1b[2J";
    ASSERT_TRUE(run.read_until(clear, first));  // drawn from scratch while the key is awaited
    const std::size_t redrawn = run.output().find(clear, first);
    ASSERT_TRUE(run.read_until(drawn, redrawn));
    run.send("ab");
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status));
    TestTerminal terminal(60, 20);
    terminal.play(run.output().substr(redrawn));
    EXPECT_EQ(terminal.faults, std::vector<std::string>{});
    EXPECT_EQ(terminal.at(40, 1).character, U'\u2554');  // the frame, clipped at column 59
    EXPECT_EQ(terminal.at(59, 1).character, U'\u2550');
}

TEST(TerminalSession, LoneEscArrivesAfterAShortPause) {
    PtyRun run;
    run.start(picker_like_program);
    ASSERT_TRUE(run.read_until(drawn));
    run.send("\x1b");
    usleep(300'000);  // the Esc is on its own
    run.send("x");
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status));
    run.expect_modes_restored();
    TestTerminal terminal(80, 25);
    terminal.play(run.output());
    std::string line;
    for (int column = 0; column < 30; ++column)
        line += static_cast<char>(terminal.at(column, 1).character);
    long waited = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "keys 27 120 after %ld ms", &waited), 1) << line;
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 1000);
}

TEST(TerminalSession, SignalsRestoreTheModesAndStillEndTheProgram) {
    struct Case {
        const char* name;
        int signal;
        const char* keys;  // sent instead of the signal when given
    };
    // clang-format off
    const Case cases[] = {
        {"Ctrl-C", SIGINT, "\x03"},
        {"SIGTERM", SIGTERM, nullptr},
        {"SIGHUP", SIGHUP, nullptr},
        {"Ctrl-\\", SIGQUIT, "\x1c"},
        {"SIGPIPE", SIGPIPE, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun run;
        run.start(picker_like_program);
        ASSERT_TRUE(run.read_until(drawn));
        if (c.keys != nullptr)
            run.send(c.keys);
        else
            run.signal(c.signal);
        const int status = run.finish();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);
        run.expect_modes_restored();
        TestTerminal terminal(80, 25);
        terminal.play(run.output());
        EXPECT_EQ(terminal.pen.foreground, 39);
        EXPECT_TRUE(terminal.cursor_visible);
        EXPECT_EQ(terminal.y, 1);  // at the model's cursor
    }
}

// The test's program leads a session of its own, so the stop itself is
// dropped by the system; what is seen is the terminal handed back and then
// taken again, keys unechoed one by one and the screen drawn anew.
TEST(TerminalSession, CtrlZHandsTheTerminalBackAndTakesItAgain) {
    PtyRun run;
    run.start(picker_like_program);
    ASSERT_TRUE(run.read_until(drawn));
    const std::size_t first = run.output().size();
    run.send("\x1a");
    ASSERT_TRUE(run.read_until("\x18\x1b[0m\x1b[?25h", first));  // colours reset, cursor shown
    ASSERT_TRUE(run.read_until("\x1b[2J", first));
    TestTerminal terminal = finish_with_keys(run, "ab");
    EXPECT_EQ(row_start(terminal, 1, 11), U"keys 97 98 ");
    EXPECT_EQ(terminal.at(40, 1).character, U'\u2554');
}

[[noreturn]] void program_that_calls_exit() {
    end_script_keys();
    open_terminal_session();
    clear_screen(attr_normal);
    set_cursor(0, 0);
    console_print("done\n");
    std::exit(5);
}

TEST(TerminalSession, ExitOutsideEndProgramStillDrawsAndRestores) {
    PtyRun run;
    run.start(program_that_calls_exit);
    const int status = run.finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    run.expect_modes_restored();
    TestTerminal terminal(80, 25);
    terminal.play(run.output());
    EXPECT_EQ(terminal.at(0, 0).character, U'd');
    EXPECT_EQ(terminal.at(3, 0).character, U'e');
    EXPECT_EQ(terminal.y, 1);
}

// Headless: standard output and input are pipes.
TEST(TerminalSession, OnPipesConsoleTextIsPlainAndKeysHaveNoPause) {
    int to_program[2];
    int from_program[2];
    ASSERT_EQ(pipe(to_program), 0);
    ASSERT_EQ(pipe(from_program), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(to_program[0], STDIN_FILENO);
        dup2(from_program[1], STDOUT_FILENO);
        close(to_program[1]);
        close(from_program[0]);
        picker_like_program();
    }
    close(to_program[0]);
    close(from_program[1]);
    // Esc and [ apart in time still make one sequence; then the input ends.
    ASSERT_EQ(write(to_program[1], "\x1b", 1), 1);
    usleep(200'000);
    ASSERT_EQ(write(to_program[1], "[A", 2), 2);
    close(to_program[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t count; (count = read(from_program[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(count));
    close(from_program[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    ASSERT_EQ(output.rfind("VELDRAN - convert a PDS image\nkeys 0 72 after ", 0), 0u) << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos);  // nothing drawn
}

// Runs body in a child whose standard input is at its end and whose standard
// output is output_fd (/dev/null when -1), with the session open; the child
// then ends through end_program(0).
template <typename Body>
pid_t fork_headless(int output_fd, Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
    dup2(output_fd >= 0 ? output_fd : open("/dev/null", O_WRONLY), STDOUT_FILENO);
    end_script_keys();
    open_terminal_session();
    body();
    end_program(0);
}

int exit_status_of(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A change of window size, or a stop and go on, while console text waits for
// a full pipe must not cost any of the text.
TEST(TerminalSession, SignalsWhileOutputWaitsLoseNoText) {
    constexpr int lines = 4000;
    const std::string line(79, 'z');
    int from_program[2];
    ASSERT_EQ(pipe(from_program), 0);
    const pid_t pid = fork_headless(from_program[1], [&] {
        for (int i = 0; i < lines; ++i) console_printf("%s\n", line.c_str());
    });
    ASSERT_GE(pid, 0);
    close(from_program[1]);
    for (int i = 0; i < 20; ++i) {  // the pipe is full: every signal finds a write waiting
        usleep(10'000);
        kill(pid, SIGWINCH);
    }
    std::size_t received = 0;
    char buffer[4096];
    for (ssize_t count; (count = read(from_program[0], buffer, sizeof buffer)) > 0;)
        received += static_cast<std::size_t>(count);
    close(from_program[0]);
    EXPECT_EQ(exit_status_of(pid), 0);
    EXPECT_EQ(received, static_cast<std::size_t>(lines) * (line.size() + 1));
}

TEST(TerminalSession, AfterTheEndOfInputEveryKeyIsEsc) {
    const pid_t pid = fork_headless(-1, [] {
        for (int i = 0; i < 3; ++i)
            if (read_key() != 0x1B) _exit(1);
    });
    ASSERT_GE(pid, 0);
    EXPECT_EQ(exit_status_of(pid), 0);
}

}  // namespace
