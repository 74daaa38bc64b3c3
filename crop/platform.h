// The few operating-system calls of the crop engine, implemented in platform_posix.cpp and
// platform_win.cpp (chosen by the build). Paths are UTF-8 text. Nothing here throws.
#pragma once

#include <optional>
#include <string>

namespace trimlet::crop::platform {

struct OsFailure {
    bool refused = false;  // access refused: EACCES/EPERM, or access denied/sharing/lock violation
    std::string text;      // the platform's description of the failure
};

// Puts `from` in the place of `to` in one step: `to` is at every moment either the old file or
// the complete new one. Nothing on success.
std::optional<OsFailure> replace_file(const std::string& from, const std::string& to) noexcept;

// True when `path` exists and is marked read-only (no owner write bit; the read-only attribute).
bool is_read_only(const std::string& path) noexcept;

// Gives read and write to owner, group and others (octal 666); clears the read-only attribute.
// A failure is ignored.
void make_writable(const std::string& path) noexcept;

bool exists(const std::string& path) noexcept;

// Deletes a file; a failure is ignored.
void remove_file(const std::string& path) noexcept;

// Flushes a written file's data to the disk. Nothing on success.
std::optional<std::string> sync_file(const std::string& path) noexcept;

// Flushes the folder entry of `path` after a rename, where the platform needs it; best effort.
void sync_parent_folder(const std::string& path) noexcept;

int process_id() noexcept;

}  // namespace trimlet::crop::platform
