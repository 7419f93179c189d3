// Starting the threads that speed up a pass: reading ahead, writing behind,
// splitting rows. A thread is never a need: when one cannot be had (the
// user's process limit, no memory for its stack), the caller does its work
// itself, with the same bytes and the same reports.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

// While refused is set every start fails, as under a process limit: the
// seam for testing the work done without threads.
void refuse_thread_starts(bool refused);
bool thread_starts_refused();

// Starts work on thread; false when no thread can be had.
template <class Work>
[[nodiscard]] bool start_thread(std::thread& thread, Work&& work) noexcept {
    if (thread_starts_refused()) return false;
    try {
        thread = std::thread(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return false;
}
