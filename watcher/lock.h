// The single-instance lock file trimlet.lock and control of the running watcher.
// None of these throw.
#pragma once

#include <filesystem>
#include <optional>

namespace trimlet::watcher {

// Takes the lock for this process: no value when another live watcher holds it,
// otherwise the lock file's path (written with this process's identifier if possible).
std::optional<std::filesystem::path> acquire_lock() noexcept;

// Whether a process with this identifier exists.
bool pid_alive(long pid) noexcept;

// Removes the lock file at path (an empty path does nothing).
void release_lock(const std::filesystem::path& path) noexcept;

// Identifier of the live watcher holding the lock, or no value when the lock is free or stale.
std::optional<long> running_pid() noexcept;

// Ends the live holder of the lock and removes the lock file; true when the order was given.
bool stop_running() noexcept;

}  // namespace trimlet::watcher
