#include "row_filter_pool.h"

#include <chrono>
#include <new>

#include "thread_start.h"

namespace {

// How long a worker that has run out of chunks spins for the next job, and
// the caller for the last chunks of its own, before sleeping. Rows of a pass
// that keeps the filter busy follow one another within this; waking a
// sleeper costs some microseconds of system time on both sides and, under
// a hypervisor, ten or more of delay, so that a longer spin would only burn
// processor time on rows that come slower.
constexpr std::chrono::microseconds spin_time{10};

// Spinning is plain loads of a line that changes rarely. Pause instructions
// would be the custom on bare metal; under a hypervisor a pause loop makes the
// virtual processor give up its time slice, and waking it again costs more
// than a whole row.
inline void spin_hint() {
    asm volatile("" ::: "memory");
}

// Spins until done() holds or spin_time has passed; true when done() holds.
template <class Done>
bool spin_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + spin_time;
    for (int round = 1;; ++round) {
        if (done()) return true;
        spin_hint();
        if (round % 64 == 0 && std::chrono::steady_clock::now() > give_up) return false;
    }
}

}  // namespace

ChunkPool::ChunkPool(int thread_count) {
    const int workers = thread_count > max_chunks ? max_chunks - 1 : thread_count - 1;
    // The workers that can be had: chunks that no worker meets are taken
    // by the others and by the caller, which may be left to run them all.
    try {
        workers_.reserve(static_cast<std::size_t>(workers < 0 ? 0 : workers));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int i = 1; i <= workers; ++i) {
        std::thread worker;
        if (!start_thread(worker, [this, i] { work(i); })) break;
        workers_.push_back(std::move(worker));
    }
}

ChunkPool::~ChunkPool() {
    stop_.store(true);
    job_.fetch_add(std::uint64_t{1} << 8);
    job_.notify_all();
    for (auto& worker : workers_) worker.join();
}

bool ChunkPool::claim(std::uint64_t job, int chunk) {
    // Marks only move forward: a thread still holding the word of an older
    // job must not take back a chunk that a newer job has claimed.
    std::atomic<std::uint64_t>& mark = marks_[chunk].job;
    std::uint64_t seen = mark.load(std::memory_order_relaxed);
    if (seen >= job || !mark.compare_exchange_strong(seen, job, std::memory_order_acquire))
        return false;
    claimed_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ChunkPool::run_claimed(int chunk, int chunk_count) {
    task_(context_, chunk);
    if (done_.fetch_add(1, std::memory_order_seq_cst) + 1 == chunk_count &&
        caller_waiting_.load(std::memory_order_seq_cst))
        done_.notify_one();
}

void ChunkPool::take_unclaimed(std::uint64_t job, int chunk_count) {
    for (int chunk = 0; chunk < chunk_count; ++chunk) {
        if (claimed_.load(std::memory_order_relaxed) >= chunk_count) return;
        if (claim(job, chunk)) run_claimed(chunk, chunk_count);
    }
}

void ChunkPool::run(int chunk_count, Task task, void* context) {
    if (chunk_count < 1) return;
    ++number_;
    const std::uint64_t job = job_word(number_, chunk_count);
    task_ = task;
    context_ = context;
    claimed_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    job_.store(job, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) job_.notify_all();

    if (claim(job, 0)) run_claimed(0, chunk_count);
    take_unclaimed(job, chunk_count);
    wait_for_chunks(chunk_count);
}

void ChunkPool::wait_for_chunks(int chunk_count) {
    if (spin_until([&] { return done_.load(std::memory_order_acquire) >= chunk_count; })) return;
    // The worker that finishes the last chunk wakes the caller when it sees
    // this flag; seen or not, the caller sees that chunk done.
    caller_waiting_.store(true, std::memory_order_seq_cst);
    int done;
    while ((done = done_.load(std::memory_order_seq_cst)) < chunk_count)
        done_.wait(done, std::memory_order_seq_cst);
    caller_waiting_.store(false, std::memory_order_relaxed);
}

void ChunkPool::work(int participant) {
    std::uint64_t seen = 0;
    for (;;) {
        std::uint64_t job = seen;
        spin_until([&] { return (job = job_.load(std::memory_order_acquire)) != seen; });
        if (job == seen) {
            sleepers_.fetch_add(1, std::memory_order_seq_cst);
            while ((job = job_.load(std::memory_order_seq_cst)) == seen)
                job_.wait(seen, std::memory_order_seq_cst);
            sleepers_.fetch_sub(1, std::memory_order_relaxed);
        }
        if (stop_.load()) return;
        seen = job;
        const int chunk_count = static_cast<int>(job & 0xFF);
        if (participant < chunk_count && claim(job, participant))
            run_claimed(participant, chunk_count);
        take_unclaimed(job, chunk_count);
    }
}
