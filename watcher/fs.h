// Low-level file-system and process helpers of the watcher unit, one implementation per
// platform (fs_posix.cpp, fs_win.cpp). Times are real seconds since the Unix epoch, and
// file modification times and the clock share that one scale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace trimlet::watcher {

// The platform's line end for text files ("\n", or "\r\n" on Windows).
extern const char* const LINE_END;

// The separator the platform puts between folder and name, and every character it reads as one.
extern const char PATH_SEP;
extern const char* const PATH_SEPARATORS;

struct FileStat {
    bool is_file = false;  // a regular file, or a link to one
    bool is_dir = false;
    std::uintmax_t size = 0;
    double mtime = 0;  // seconds since the epoch, full precision of the file system
};

// One entry of a one-level folder listing. stat is filled (following links) only for the
// entries that the caller's filter asked for, and stays empty when reading it failed.
struct DirEntry {
    std::string name;
    std::optional<FileStat> stat;
};

// Lists folder one level deep, in the order the system returns, without "." and "..".
// wants_stat(name) chooses the entries whose size, kind and time are read.
// Throws std::system_error when the folder cannot be listed.
std::vector<DirEntry> _list_dir(const std::string& folder,
                                const std::function<bool(std::string_view)>& wants_stat);

// Size, kind and time of path, following links; no value when it cannot be read.
std::optional<FileStat> _stat(const std::string& path) noexcept;

// The wall clock, on the scale of FileStat::mtime.
double _wall_clock() noexcept;

// Removes a file (never a folder); failures are ignored.
void _remove_file(const std::string& path) noexcept;

// Sets a file's modification time. Throws std::system_error.
void _set_mtime(const std::filesystem::path& path, double mtime);

// Moves the finished file tmp to target in one step. With replace, an existing target is
// replaced; without it, nothing is moved when target exists and the result is false (tmp is
// then removed). Throws std::system_error on any other failure (tmp is removed).
bool _publish(const std::filesystem::path& tmp, const std::filesystem::path& target, bool replace);

// The readable name of a type (for failure reports).
std::string _type_name(const std::type_info& type);

// Creates path only when nothing exists there, with text as its whole content.
enum class NewFile { created, exists, failed };
NewFile _create_new_file(const std::filesystem::path& path, std::string_view text) noexcept;

// Paths and UTF-8 texts, the same on every platform (the narrow form of std::filesystem::path
// is the system's code page on Windows, not UTF-8).
inline std::filesystem::path _to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string _from_path(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// This process's identifier.
long _current_pid() noexcept;

// Absolute path of the running executable; empty when it cannot be found.
std::filesystem::path _exe_path() noexcept;

// The user's home folder; empty when it cannot be found.
std::filesystem::path _home_dir() noexcept;

// The value of an environment variable; no value when unset.
std::optional<std::string> _getenv(const char* name);

}  // namespace trimlet::watcher
