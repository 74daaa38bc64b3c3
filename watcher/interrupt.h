// The watcher's stop request: Ctrl+C in its console (SIGINT on POSIX, the console control
// handler on Windows) sets one process-wide flag that the loop, the pause and the crop engine
// look at. A forced end from outside (SIGTERM, taskkill) is not caught: it runs nothing.
#pragma once

#include <atomic>

namespace trimlet::watcher {

// Thrown where a stop request is noticed; deliberately not a std::exception, so that the
// per-file failure handling never mistakes it for a failed crop.
struct Interrupted {};

// Routes Ctrl+C to the stop flag instead of ending the process. Never throws.
void install_interrupt_handler() noexcept;

// The flag itself (for the crop engine's cancel argument).
const std::atomic<bool>* stop_flag() noexcept;

bool stop_requested() noexcept;
void request_stop() noexcept;
void clear_stop() noexcept;

// Throws Interrupted when a stop has been requested.
void check_stop();

}  // namespace trimlet::watcher
