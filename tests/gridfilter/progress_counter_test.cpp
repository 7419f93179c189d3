#include "progress_counter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The ways a sleeping waiter gets up again: the counter reaching its wake
// value, wake() for a condition outside the counter, and the periodic look
// for a wake value that the counter never reaches. Each case lets the
// waiter fall asleep first, so that the sleeping path is the one taken.
struct WakeCase {
    const char* name;
    std::uint64_t advance_to;  // what the mover sets the counter to
    std::uint64_t needed;      // what the waiter's condition asks for
    std::uint64_t wake_at;     // the wake value the waiter names
    bool outside_flag;         // the condition is a flag set beside the counter, then wake()
};

constexpr WakeCase wake_cases[] = {
    {"counter reaches the wake value", 8, 5, 8, false},
    {"counter passes the wake value", 20, 5, 8, false},
    {"wake value never reached", 5, 5, 1000, false},
    {"condition outside the counter", 0, 0, 1000, true},
};

TEST(ProgressCounter, SleepingWaiterWakesWhenItsConditionHolds) {
    for (const WakeCase& c : wake_cases) {
        SCOPED_TRACE(c.name);
        ProgressCounter counter;
        std::atomic<bool> flag{false};
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            if (c.outside_flag)
                counter.wait_until([&] { return flag.load(); }, c.wake_at);
            else
                counter.wait_until([&] { return counter.value() >= c.needed; }, c.wake_at);
            returned.store(true);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load());
        if (c.outside_flag) {
            flag.store(true);
            counter.wake();
        } else {
            counter.advance_to(c.advance_to);
        }
        waiter.join();  // a waiter that never got up would hang the test here
        EXPECT_TRUE(returned.load());
        EXPECT_EQ(counter.value(), c.advance_to);
    }
}

// A waiter whose counter moves a step at a time, with pauses short of the
// wake values it names, still sees every step it needs.
TEST(ProgressCounter, WaiterFollowsACounterMovingByOnes) {
    ProgressCounter counter;
    constexpr std::uint64_t steps = 200;
    std::thread mover([&] {
        for (std::uint64_t v = 1; v <= steps; ++v) {
            counter.advance_to(v);
            if (v % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (std::uint64_t need = 1; need <= steps; ++need)
        counter.wait_until([&] { return counter.value() >= need; }, need + 16);
    mover.join();
    EXPECT_EQ(counter.value(), steps);
}

}  // namespace
