#include "watcher/lock.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include "watcher/fs.h"
#include "watcher/paths.h"
#include "watcher/process.h"

namespace trimlet::watcher {

namespace fs = std::filesystem;

namespace {

fs::path g_watcher_exe;  // empty: this program

std::optional<long> _read_lock(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return parse_lock_text(text);
}

// A live watcher other than this process that the lock file at path names.
std::optional<long> _live_holder(const fs::path& path, bool exclude_self) {
    const auto pid = _read_lock(path);
    if (!pid) return std::nullopt;
    if (exclude_self && *pid == _current_pid()) return std::nullopt;
    if (!watcher_alive(*pid)) return std::nullopt;
    return pid;
}

// Removes a lock file that names no live watcher. On Windows a program reading the file at
// that moment (the settings window checking the status, a virus scanner) makes the removal
// fail: try again for a short while.
void _remove_stale(const fs::path& path) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::error_code ec;
        if (fs::remove(path, ec) || !fs::exists(fs::symlink_status(path, ec))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// Creates path exclusively with this process's identifier as its whole content. False when
// a file exists there already; any other failure is ignored (the watcher runs without one).
bool _create_exclusive(const fs::path& path) {
    return _create_new_file(path, std::to_string(_current_pid())) != NewFile::exists;
}

}  // namespace

std::optional<long> parse_lock_text(std::string_view text) noexcept {
    const std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    if (text.size() > 18) return std::nullopt;
    unsigned long long value = 0;  // 18 digits always fit
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > static_cast<unsigned long long>(std::numeric_limits<long>::max()))
        return std::nullopt;
    return static_cast<long>(value);
}

std::optional<std::filesystem::path> acquire_lock() noexcept {
    try {
        const fs::path dir = script_dir();
        const fs::path path = dir / LOCK_NAME;
        FolderGuard guard(dir);
        // Two rounds at most: the second follows a file that appeared between the test and
        // the exclusive create (a process that does not take the folder guard).
        for (int round = 0; round < 2; ++round) {
            std::error_code ec;
            if (fs::exists(fs::symlink_status(path, ec))) {
                if (_live_holder(path, true)) return std::nullopt;
                _remove_stale(path);  // stale, garbled or our own: taken over
            }
            if (_create_exclusive(path)) return path;
        }
        return _live_holder(path, true) ? std::nullopt : std::optional<fs::path>(path);
    } catch (...) {
        return std::nullopt;
    }
}

void set_watcher_executable(const std::filesystem::path& exe) noexcept {
    try {
        g_watcher_exe = exe;
    } catch (...) {
    }
}

bool pid_alive(long pid) noexcept { return _process_exists(pid); }

bool watcher_alive(long pid) noexcept { return _is_watcher(pid, g_watcher_exe); }

void release_lock(const std::filesystem::path& path) noexcept {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
}

std::optional<long> running_pid() noexcept {
    try {
        return _live_holder(script_dir() / LOCK_NAME, false);
    } catch (...) {
        return std::nullopt;
    }
}

bool stop_running() noexcept {
    try {
        const auto pid = running_pid();
        if (!pid || !_terminate(*pid)) return false;
        std::error_code ec;
        fs::remove(script_dir() / LOCK_NAME, ec);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace trimlet::watcher
