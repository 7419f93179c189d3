#include "thread_start.h"

#include <atomic>

namespace {

std::atomic<bool> starts_refused{false};

}  // namespace

void refuse_thread_starts(bool refused) {
    starts_refused.store(refused);
}

bool thread_starts_refused() {
    return starts_refused.load();
}
