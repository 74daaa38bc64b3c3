// The per-user data folder and the names of the files in it.
#pragma once

#include <filesystem>

namespace trimlet::watcher {

inline constexpr const char* CONFIG_NAME = "config.json";
inline constexpr const char* LOG_NAME = "trimlet.log";
inline constexpr const char* LOCK_NAME = "trimlet.lock";

// The data folder: $LOCALAPPDATA/Ostrel/Trimlet (the home folder when LOCALAPPDATA is unset
// or empty), created on every call; the executable's own folder when it cannot be created.
// Copies a config.json lying beside the executable into it when it has none.
// Never throws.
std::filesystem::path script_dir() noexcept;

// The folder that holds the running executable (absolute). Never throws.
std::filesystem::path exe_dir() noexcept;

}  // namespace trimlet::watcher
