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

// ---- What an overwrite keeps of the file it replaces ------------------------------------------

// The access a file grants: its permission bits and owner (POSIX), its read-only attribute.
struct FileKeep {
    unsigned mode = 0;  // permission bits, 07777 (POSIX)
    long long owner = -1, group = -1;
    bool read_only = false;
};

struct FileFacts {
    std::string real_path;  // the file itself, every symbolic link on the way followed
    unsigned links = 1;     // names (hard links) the file has
    FileKeep keep;
};

// Facts of an existing file; nothing when it cannot be read.
std::optional<FileFacts> file_facts(const std::string& path) noexcept;

// Gives `path` the access of `keep`, as far as this process may (an owner it may not set is
// left as it is). Best effort: failures are ignored.
void apply_keep(const std::string& path, const FileKeep& keep) noexcept;

// Creates `path` empty, readable by this user only (replacing a leftover of the same name), so
// that a plot's temporary copy never grants more than the plot does. Nothing on success.
std::optional<std::string> create_private_file(const std::string& path) noexcept;

// Whether another process holds the file open for writing: a plotter or a copy still writing
// it. `unknown` where the platform or file system cannot tell (see the implementations).
enum class Writers { none, some, unknown };
Writers open_for_writing(const std::string& path) noexcept;

}  // namespace trimlet::crop::platform
