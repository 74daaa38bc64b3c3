// Handing a file to the desktop's default application.
#pragma once

#include <filesystem>
#include <string>

namespace trimlet::watcher {

// Opens path with its default application, detached (xdg-open with an argument list on
// POSIX, never a shell, in a process of its own that nobody needs to wait for; ShellExecute
// on Windows). Returns an empty text once the opener has started, else a description of the
// failure. Never throws.
std::string open_with_default_app(const std::filesystem::path& path) noexcept;

}  // namespace trimlet::watcher
