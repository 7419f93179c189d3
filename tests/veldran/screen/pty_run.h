// A program run in a child process on a pseudo-terminal of 80x25 that is its
// controlling terminal: its output read from the other side, keys and
// signals sent to it, and the terminal's modes and unread input looked at
// afterwards.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

// Keeps the terminal side open, so the modes and the input queue can be read
// after the program has ended.
class PtyRun {
  public:
    PtyRun() = default;
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;
    ~PtyRun() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    // Runs program() in the child with standard input and output on the
    // terminal, then _exit(91) if it returns. No core file is written.
    template <typename Program>
    void start(Program program) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        const std::string name = ptsname(master_);
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
        slave_ = open(name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        std::fflush(nullptr);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);  // a signal that dumps core ends it without one
            setsid();
            const int terminal = open(name.c_str(), O_RDWR);  // becomes the controlling terminal
            if (terminal < 0) _exit(90);
            dup2(terminal, STDIN_FILENO);
            dup2(terminal, STDOUT_FILENO);
            close(terminal);
            close(master_);
            close(slave_);
            program();
            _exit(91);
        }
    }

    // Reads the program's output until it holds text from offset from on (or 5 s pass).
    bool read_until(const std::string& text, std::size_t from = 0) {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (output_.find(text, from) == std::string::npos) {
            if (Clock::now() > deadline) return false;
            pump(50);
        }
        return true;
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void signal(int number) { kill(pid_, number); }

    // Waits (reading its output meanwhile) until the program has stopped; false after 5 s.
    bool wait_stopped() {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG | WUNTRACED) == 0) {
            if (Clock::now() > deadline) return false;
            pump(20);
        }
        return WIFSTOPPED(status);
    }

    // A new window size; the terminal tells the program with SIGWINCH.
    void resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    }

    // Reads until the program has ended; its wait status.
    int finish() {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the program did not end";
                return -1;
            }
            pump(20);
        }
        exited_ = true;
        while (pump(0)) {
        }
        return status;
    }

    // The terminal's modes now, and as they were before the program ran.
    termios modes() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }
    const termios& modes_before() const { return before_; }
    // What a shell does when it takes the terminal back from a stopped job.
    void restore_modes_before() const { tcsetattr(slave_, TCSANOW, &before_); }

    // The terminal's modes now compared with those before the program ran.
    void expect_modes_restored() const {
        const termios after = modes();
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
        EXPECT_EQ(after.c_oflag, before_.c_oflag);
        EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
        EXPECT_EQ(after.c_cc[VTIME], before_.c_cc[VTIME]);
    }

    // After the end: the bytes sent that the program left unread, which the
    // shell would read next (a line not yet ended included).
    std::string unread_input() const {
        const termios found = modes();
        termios raw = found;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &raw);
        std::string unread;
        char buffer[256];
        for (ssize_t count; (count = read(slave_, buffer, sizeof buffer)) > 0;)
            unread.append(buffer, static_cast<std::size_t>(count));
        tcsetattr(slave_, TCSANOW, &found);
        return unread;
    }

    const std::string& output() const { return output_; }

  private:
    using Clock = std::chrono::steady_clock;

    bool pump(int timeout_ms) {
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0 || (ready.revents & POLLIN) == 0) return false;
        char buffer[4096];
        const ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    termios before_{};
    std::string output_;
};
