// Other processes: liveness, identity and ending, one implementation per platform
// (process_posix.cpp, process_win.cpp). None of these throw.
#pragma once

#include <cstdint>
#include <filesystem>

namespace trimlet::watcher {

// Whether a process with this identifier exists (signal 0 on POSIX, tasklist on Windows).
bool _process_exists(long pid) noexcept;

// Whether pid names a live process that runs a program with the file name of exe (this
// executable's when empty) as a watcher (--watch or -w among its arguments, where the system
// shows them); false for an identifier no process has. When the system offers no way to
// tell, a live process counts as one. One look at the system (on Windows one tasklist run)
// answers both questions.
bool _is_watcher(long pid, const std::filesystem::path& exe) noexcept;

// Orders the process to end (SIGTERM on POSIX, taskkill /F on Windows); true when the order
// was given.
bool _terminate(long pid) noexcept;

// How many system tools (tasklist, taskkill) this process has started so far; 0 where none
// is used. Tests count what one call costs.
unsigned long _tools_started() noexcept;

// Holds a system-wide lock on folder for its lifetime, so that the test-and-write of the lock
// file happens in one process at a time. When the lock cannot be taken it holds nothing.
class FolderGuard {
public:
    explicit FolderGuard(const std::filesystem::path& folder) noexcept;
    ~FolderGuard();
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    std::intptr_t handle_ = -1;
};

}  // namespace trimlet::watcher
