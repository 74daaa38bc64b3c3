/*
 * Hands the path to ShellExecuteW's "open" verb and turns its result into an empty text or a
 * failure text.
 */
#include <windows.h>
#include <shellapi.h>

#include "watcher/desktop.h"

namespace trimlet::watcher {

std::string open_with_default_app(const std::filesystem::path& path) noexcept {
    try {
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW returns a value above 32 on success; 32 or below is an error code,
        // reported as a number.
        if (result > 32) return {};
        return "the file could not be opened (error " + std::to_string(result) + ")";
    } catch (...) {
        return "the file could not be opened";
    }
}

}  // namespace trimlet::watcher
