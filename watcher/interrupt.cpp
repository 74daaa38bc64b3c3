/*
 * Keeps the process-wide stop flag that the Ctrl+C handlers set and the loop polls, resets, or
 * turns into a thrown Interrupted.
 */
#include "watcher/interrupt.h"

namespace trimlet::watcher {

namespace {
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}  // namespace

const std::atomic<bool>* stop_flag() noexcept { return &g_stop; }
bool stop_requested() noexcept { return g_stop.load(); }
void request_stop() noexcept { g_stop.store(true); }
void clear_stop() noexcept { g_stop.store(false); }

void check_stop() {
    if (g_stop.load()) throw Interrupted{};
}

}  // namespace trimlet::watcher
