#include "watcher/paths.h"

#include <string>
#include <system_error>

#include "watcher/fs.h"

namespace trimlet::watcher {

namespace fs = std::filesystem;

std::filesystem::path exe_dir() noexcept {
    try {
        fs::path exe = _exe_path();
        if (!exe.empty()) return exe.parent_path();
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        return ec ? fs::path() : cwd;
    } catch (...) {
        return {};
    }
}

namespace {

// Brings a config.json lying beside the executable into the data folder, with its
// modification time, unless the data folder has one. Never replaces an existing file.
void _copy_config_beside_exe(const fs::path& data, const fs::path& exe_folder) {
    std::error_code ec;
    const fs::path target = data / CONFIG_NAME;
    if (fs::exists(fs::symlink_status(target, ec))) return;
    const fs::path source = exe_folder / CONFIG_NAME;
    if (!fs::is_regular_file(source, ec)) return;
    const auto mtime = _stat(_from_path(source));
    const fs::path tmp =
        data / (std::string(CONFIG_NAME) + "." + std::to_string(_current_pid()) + ".tmp");
    fs::remove(tmp, ec);  // a leftover: mingw's copy_file cannot overwrite
    if (!fs::copy_file(source, tmp, ec)) {
        fs::remove(tmp, ec);
        return;
    }
    try {
        if (mtime) _set_mtime(tmp, mtime->mtime);
        _publish(tmp, target, false);
    } catch (...) {
        fs::remove(tmp, ec);
    }
}

}  // namespace

std::filesystem::path script_dir() noexcept {
    try {
        fs::path base;
        if (auto local = _getenv("LOCALAPPDATA"); local && !local->empty()) {
            base = _to_path(*local);  // UTF-8 text; Windows reads a narrow path in its code page
        } else {
            base = _home_dir();
        }
        const fs::path exe_folder = exe_dir();
        if (base.empty()) return exe_folder;
        std::error_code ec;
        const fs::path data = fs::absolute(base / "Ostrel" / "Trimlet", ec);
        if (ec) return exe_folder;
        fs::create_directories(data, ec);
        if (ec || !fs::is_directory(data, ec)) return exe_folder;
        try {
            if (!exe_folder.empty()) _copy_config_beside_exe(data, exe_folder);
        } catch (...) {
        }
        return data;
    } catch (...) {
        return {};
    }
}

}  // namespace trimlet::watcher
