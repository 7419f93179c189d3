// The terminal under the screen model: whether there is one, its modes, the
// drawing of the model onto it, the keys from standard input, and every way
// out of the program, each of which leaves the terminal as it was found
// (apart from what the program left on the screen).
#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "key_decoder.h"
#include "session_hooks.h"
#include "terminal_renderer.h"
#include "text_screen.h"

namespace {

// ---------------------------------------------------------------- state

enum class Output { not_open, plain, terminal };

Output output = Output::not_open;

// The modes of standard input as found, restored on every way out. Set once
// before any handler is installed, read by the handlers.
struct termios saved_modes;
volatile std::sig_atomic_t input_modes_changed = 0;
// Set after a stop and continue, or a change of size: the screen must be drawn anew.
volatile std::sig_atomic_t redraw_everything = 0;
// The handlers that set redraw_everything also write a byte here, so that a
// key wait wakes up for the drawing even when the signal came just before
// the wait began (and so did not interrupt it).
int wake_pipe[2] = {-1, -1};
// Where the model's cursor was last drawn, for the handlers' last move.
volatile std::sig_atomic_t something_drawn = 0;
volatile std::sig_atomic_t drawn_cursor_column = 0;
volatile std::sig_atomic_t drawn_cursor_row = 0;
volatile std::sig_atomic_t restored = 0;

TerminalRenderer renderer;
std::string frame;  // reused for every drawing

// Long console output is drawn at most this often; key waits and the end always draw.
constexpr long drawing_interval_ns = 40'000'000;  // 25 drawings a second
timespec last_drawing{};

// A lone Esc is told from the start of a sequence by this pause.
constexpr int esc_pause_ms = 100;

// Every signal that can be caught and whose default action ends the
// process, the real-time signals aside (SIGRTMIN to SIGRTMAX, taken at run
// time) and SIGXFSZ aside (ignored). The faults among them (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, ...) end it as well, with the core they would leave.
constexpr int ended_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
    SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

// ---------------------------------------------------------------- low level

// Writes everything, going on after interruptions; a terminal that is gone
// takes nothing more, and its hangup signal ends the program.
void write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void write_text(int fd, const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    write_all(fd, text, length);
}

// Async-signal-safe. A full pipe already holds a wake-up.
void wake_key_wait() {
    if (wake_pipe[1] < 0) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
}

void open_wake_pipe() {
    if (::pipe(wake_pipe) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        return;  // key waits then wake for a drawing through EINTR alone
    }
    for (const int fd : wake_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

void drain_wake_pipe() {
    char bytes[64];
    while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

TerminalSize terminal_size() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return {screen_columns, screen_rows};
    return {size.ws_col, size.ws_row};
}

bool drawing_due() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed =
        (now.tv_sec - last_drawing.tv_sec) * 1'000'000'000L + (now.tv_nsec - last_drawing.tv_nsec);
    return elapsed >= drawing_interval_ns;
}

// Keys arrive at once and unseen; Ctrl-C and the other signal keys stay in force.
void enter_key_mode() {
    struct termios modes = saved_modes;
    modes.c_lflag &= ~(ICANON | ECHO | IEXTEN);  // byte by byte, no echo, no Ctrl-V quoting
    modes.c_lflag |= ISIG;
    modes.c_cc[VMIN] = 1;  // the pause for a lone Esc is kept by poll, not by the driver
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
}

// ---------------------------------------------------------------- way out

// Async-signal-safe: used by the handlers as well as by the normal end. The
// CAN byte cancels an escape sequence that a drawing may have left half sent.
void restore_terminal() {
    if (output == Output::terminal && something_drawn == 0)
        write_text(STDOUT_FILENO, "\x1b[0m\x1b[?25h");
    if (output == Output::terminal && something_drawn != 0) {
        char text[32] = "\x18\x1b[0m\x1b[?25h";
        std::size_t length = 0;
        while (text[length] != '\0') ++length;
        length += format_cursor_move(drawn_cursor_column, drawn_cursor_row, text + length);
        write_all(STDOUT_FILENO, text, length);
    }
    // At once: a handler must not wait for output that may never drain.
    if (input_modes_changed != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

// The normal end, also when the program returns from main or calls exit:
// what the model holds is drawn before the terminal is handed back.
void restore_at_exit() {
    if (restored != 0) return;
    restored = 1;
    refresh_terminal();
    restore_terminal();
}

// Restores the terminal, then lets the signal do what it would have done.
// A fault signal raised again here is delivered when the handler returns,
// with its default action: the process ends by it, leaving its core.
void on_ending_signal(int signal_number) {
    restored = 1;  // a continue signal from now on leaves the modes alone
    restore_terminal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);  // delivered when the handler returns
}

// Async-signal-safe. After a stop, whatever stopped the program: the shell
// may have set the terminal's modes to its own, and the screen may show
// anything. Nothing is taken back once the program is on its way out.
void take_terminal_again() {
    if (restored != 0) return;
    if (input_modes_changed != 0) enter_key_mode();
    redraw_everything = 1;
    wake_key_wait();
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped,
// and the program takes it again, drawn anew, when it goes on.
void on_stop_signal(int) {
    const int saved_errno = errno;
    restore_terminal();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);  // stops here until continued
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    // Also when the system dropped the stop (a process group without a
    // shell to continue it), so that no continue signal comes.
    take_terminal_again();
    errno = saved_errno;
}

// Going on after any stop: Ctrl-Z, SIGSTOP, or a background read or write.
void on_continue(int) {
    const int saved_errno = errno;
    take_terminal_again();
    errno = saved_errno;
}

// The next drawing starts afresh; a key wait draws at once (poll is interrupted).
void on_resize(int) {
    const int saved_errno = errno;
    redraw_everything = 1;
    wake_key_wait();
    errno = saved_errno;
}

void handle_ending_signal(int signal_number, const struct sigaction& action) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) return;
    if (previous.sa_handler == SIG_IGN) return;  // ignored by whoever started us: stays so
    sigaction(signal_number, &action, nullptr);
}

void install_handlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_ending_signal;
    for (const int signal_number : ended_signals) handle_ending_signal(signal_number, action);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        handle_ending_signal(signal_number, action);
    // A write past the file-size limit then fails (EFBIG) and is reported
    // like any failed write, instead of ending the program unflushed.
    std::signal(SIGXFSZ, SIG_IGN);
    // The program goes on after these three. A write or read that they break
    // into is taken up again, so stdio never sees a failed write and loses
    // text; a key wait (poll) still returns, to draw the screen anew.
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_stop_signal;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = on_continue;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);
}

// A descriptor 0, 1 or 2 that the program was started without gets
// /dev/null, so that no file or pipe of the program's own takes its place: a
// closed input then reads as ended, and console text goes nowhere.
void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor, the ones below being open: fd itself.
        static_cast<void>(::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY));
    }
}

// ---------------------------------------------------------------- keys

// One byte of standard input. Interruptions by signals are waited through;
// after a stop and continue, or a change of size, the screen is drawn anew
// first.
int read_input_byte(int timeout_ms) {
    for (;;) {
        pollfd ready_fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const int ready = ::poll(ready_fds, 2, timeout_ms);  // a closed pipe (-1) is skipped
        if (ready < 0 && errno != EINTR) return input_ended;
        if (ready < 0 || ready_fds[1].revents != 0) {
            if (ready_fds[1].revents != 0) drain_wake_pipe();
            if (redraw_everything != 0) refresh_terminal();
            if (ready < 0 || ready_fds[0].revents == 0) continue;
        }
        if (ready == 0) return no_byte_yet;
        unsigned char byte = 0;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count == 1) return byte;
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return input_ended;  // end of file, or an input that is gone
    }
}

KeyReader& key_reader() {
    // A pipe or file has no pause: the next byte is there or the input has ended.
    static KeyReader reader(read_input_byte, input_modes_changed != 0 ? esc_pause_ms : -1);
    return reader;
}

}  // namespace

// ---------------------------------------------------------------- contract

void open_terminal_session() {
    if (output != Output::not_open) return;
    open_standard_descriptors();
    output = ::isatty(STDOUT_FILENO) != 0 ? Output::terminal : Output::plain;
    // Keys come unechoed whenever they come from a terminal, also when the
    // screen goes to a pipe.
    if (::isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &saved_modes) == 0) {
        input_modes_changed = 1;
        enter_key_mode();
    }
    open_wake_pipe();
    install_handlers();
    std::atexit(restore_at_exit);
    key_reader();  // fixes the pause while the modes are known
}

void refresh_terminal() {
    if (output == Output::plain) {
        std::fflush(stdout);  // a script driving the keys sees the prompt first
        return;
    }
    if (output != Output::terminal) return;
    if (redraw_everything != 0) {
        redraw_everything = 0;
        renderer.forget();
    }
    const TerminalSize size = terminal_size();
    frame.clear();
    renderer.draw(displayed_buffer(), cursor_column(), cursor_row(), size, frame);
    clock_gettime(CLOCK_MONOTONIC, &last_drawing);
    if (frame.empty()) return;
    drawn_cursor_column = std::min(cursor_column(), size.columns - 1);
    drawn_cursor_row = std::min(cursor_row(), size.rows - 1);
    something_drawn = 1;
    write_all(STDOUT_FILENO, frame.data(), frame.size());
}

void session_console_output(const char* bytes, std::size_t count) {
    if (output == Output::plain) {
        std::fwrite(bytes, 1, count, stdout);
        return;
    }
    if (output == Output::terminal && drawing_due()) refresh_terminal();
}

std::int16_t session_read_key() {
    return key_reader().next();
}

void end_program(int status) {
    restore_at_exit();
    std::exit(status);  // flushes and closes every stdio stream
}
