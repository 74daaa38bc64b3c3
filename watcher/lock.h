// The single-instance lock file trimlet.lock and control of the running watcher.
// The file holds the holder's process identifier in decimal, nothing else. A holder counts
// only when it is alive and is a watcher of this program: its executable has this program's
// file name (any copy of it, wherever it lies) and, on Linux, --watch or -w stands among its
// arguments (on Windows: tasklist shows the same image name), so a reused identifier reads
// as a stale lock.
// None of these throw.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace trimlet::watcher {

// Takes the lock for this process: no value when another live watcher holds it,
// otherwise the lock file's path (written with this process's identifier if possible).
// The test and the write run under a system-wide lock on the data folder, and the file is
// created exclusively, so two watchers starting at once cannot both take it.
std::optional<std::filesystem::path> acquire_lock() noexcept;

// Whether a process with this identifier exists.
bool pid_alive(long pid) noexcept;

// Whether pid names a live watcher of this program (alive, and recognised as above). The
// settings window asks this before it ends the watcher it launched itself, so that an
// identifier the system has since given to another process is never ended.
bool watcher_alive(long pid) noexcept;

// Removes the lock file at path (an empty path does nothing).
void release_lock(const std::filesystem::path& path) noexcept;

// Identifier of the live watcher holding the lock, or no value when the lock is free or stale.
std::optional<long> running_pid() noexcept;

// Ends the live holder of the lock and removes the lock file; true when the order was given.
// A process that is not a watcher of this program is never ended.
bool stop_running() noexcept;

// The executable whose watchers count as holders, by its file name: this program's own (the
// default, or an empty path), or the given one (for a test program that drives the lock
// functions, or a window that launches another program as its watcher).
void set_watcher_executable(const std::filesystem::path& exe) noexcept;

// The identifier that a lock file's content names: decimal digits with white space around
// them; no value for anything else (empty, 0, a sign, other characters, not UTF-8).
std::optional<long> parse_lock_text(std::string_view text) noexcept;

}  // namespace trimlet::watcher
