// Internal to the row filter: a small set of persistent worker threads that
// run the chunks of one job, the calling thread taking chunks as well. The
// threads are started once and wait between jobs, spinning briefly and then
// sleeping, so that handing out a row costs no thread creation and no
// allocation; the caller waits for the last chunks of a job the same way.
//
// Chunk i of every job goes first to participant i (the caller is 0), so
// that a thread meets again the columns whose input rows are still in its
// cache from the jobs before. A chunk that its thread has not claimed when
// another runs out of work is taken by that one instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class ChunkPool {
  public:
    using Task = void (*)(void* context, int chunk);
    static constexpr int max_chunks = 64;

    // thread_count - 1 workers, at most max_chunks - 1, or as many of them
    // as the system lets start.
    explicit ChunkPool(int thread_count);
    ~ChunkPool();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    int thread_count() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs task(context, i) for every i in 0 .. chunk_count - 1 (1 to
    // max_chunks), each exactly once, and returns when all have finished.
    // Only one thread may call run at a time.
    void run(int chunk_count, Task task, void* context);

  private:
    void work(int participant);
    bool claim(std::uint64_t job, int chunk);
    void run_claimed(int chunk, int chunk_count);
    void wait_for_chunks(int chunk_count);
    void take_unclaimed(std::uint64_t job, int chunk_count);

    // A job word holds the job's number (high 56 bits) and its chunk count
    // (low 8), so a thread that wakes late for a finished job never takes a
    // chunk of the next one: every chunk of a finished job is marked with
    // that job's word or a later one, and a claim must raise the mark.
    static std::uint64_t job_word(std::uint64_t number, int chunk_count) {
        return (number << 8) | static_cast<std::uint64_t>(chunk_count);
    }

    struct alignas(64) Mark {
        std::atomic<std::uint64_t> job{0};
    };

    // Each counter has a cache line of its own: the spinning workers read
    // job_ while the others change.
    alignas(64) std::atomic<std::uint64_t> job_{0};  // the latest job word, waited on by sleepers
    alignas(64) std::atomic<int> claimed_{0};        // chunks of the current job claimed
    alignas(64) std::atomic<int> done_{0};           // chunks of the current job finished
    alignas(64) std::atomic<int> sleepers_{0};
    std::atomic<bool> caller_waiting_{false};
    std::atomic<bool> stop_{false};
    Mark marks_[max_chunks];
    // Written before the job is published, read only by a thread that holds
    // a claim of that job, which cannot end before the claim is done.
    Task task_ = nullptr;
    void* context_ = nullptr;
    std::uint64_t number_ = 0;
    std::vector<std::thread> workers_;
};
