// A counter that one thread moves forward and another waits on: the waiter
// spins briefly (a row is usually a few microseconds away) and then sleeps,
// and the mover only takes the lock to wake it when someone sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class ProgressCounter {
  public:
    std::uint64_t value() const { return value_.load(std::memory_order_seq_cst); }

    void advance_to(std::uint64_t v) {
        value_.store(v, std::memory_order_seq_cst);
        wake();
    }

    // Wakes sleepers so that they look again at conditions outside the counter.
    void wake() {
        if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    // Waits until ready() holds; ready must depend only on atomics.
    template <class Ready>
    void wait_until(Ready ready) {
        for (int i = 0; i < spin_rounds; ++i) {
            if (ready()) return;
            pause();
        }
        std::unique_lock lock(mutex_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        changed_.wait(lock, ready);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }

  private:
    static constexpr int spin_rounds = 1000;

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<std::uint64_t> value_{0};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
};
