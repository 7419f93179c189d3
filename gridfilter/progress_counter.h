// A counter that one thread moves forward and one other thread waits on.
//
// The waiter spins for a few microseconds, which catches a counter that is
// about to move, and then sleeps. A sleeper names a value at which it wants
// to be woken, usually some rows beyond what it needs: the mover takes the
// lock only when the counter reaches that value (or on wake()), so that a
// stage that runs ahead of the other sleeps through several rows and is
// woken once for them, and the mover does not pay a system call per row.
// A sleeper also looks again every millisecond, so that rows that arrive
// slowly (from a pipe, say) are taken up without waiting for that value.
// Since a sleeper is ready before its wake value, a mover that stops moving
// (to wait for the other stage itself) must wake() it first: else both
// wait for that millisecond, again and again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Each counter has cache lines of its own: the two of a pair are moved by
// different threads.
class alignas(64) ProgressCounter {
  public:
    std::uint64_t value() const { return value_.load(std::memory_order_seq_cst); }

    void advance_to(std::uint64_t v) {
        value_.store(v, std::memory_order_seq_cst);
        if (!sleeping_.load(std::memory_order_seq_cst)) return;
        if (v < wake_at_.load(std::memory_order_seq_cst)) return;
        notify();
    }

    // Wakes a sleeper so that it looks again at its condition, whatever the
    // counter says: for conditions outside the counter, and for a waiter
    // whose wake value will not be reached.
    void wake() {
        if (!sleeping_.load(std::memory_order_seq_cst)) return;
        notify();
    }

    // Waits until ready() holds; ready must depend only on atomics. Once
    // asleep, the waiter is woken when the counter reaches wake_at, by
    // wake(), or after a millisecond, and then looks at ready() again.
    // A wake_at that the counter has already reached wakes at every move.
    template <class Ready>
    void wait_until(Ready ready, std::uint64_t wake_at) {
        const auto give_up = std::chrono::steady_clock::now() + spin_time;
        for (int round = 0;; ++round) {
            if (ready()) return;
            pause();
            if (round % 16 == 15 && std::chrono::steady_clock::now() > give_up) break;
        }
        std::unique_lock lock(mutex_);
        wake_at_.store(wake_at, std::memory_order_seq_cst);
        sleeping_.store(true, std::memory_order_seq_cst);
        while (!ready()) changed_.wait_for(lock, recheck_time);
        sleeping_.store(false, std::memory_order_seq_cst);
    }

  private:
    // Passing through the lock orders the notification after the sleeper's
    // last look at its condition; notifying after leaving it spares the
    // sleeper waking into a lock that is still held.
    void notify() {
        { std::lock_guard lock(mutex_); }
        changed_.notify_all();
    }

    static constexpr std::chrono::microseconds spin_time{3};
    static constexpr std::chrono::milliseconds recheck_time{1};

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<std::uint64_t> value_{0};
    std::atomic<std::uint64_t> wake_at_{0};
    std::atomic<bool> sleeping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};
