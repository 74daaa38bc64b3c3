#include <windows.h>

#include <cstdlib>

#include "tests/support/system.h"
#include "watcher/win_text.h"

namespace trimlet::testing {

const char* const HOME_VARIABLE = "USERPROFILE";

std::optional<std::string> get_env(const std::string& name) {
    const wchar_t* v = _wgetenv(watcher::_wide(name).c_str());
    if (!v) return std::nullopt;
    return watcher::_utf8(v);
}

// _wputenv_s changes both the C runtime's copy and the process's own environment block (which
// children inherit). The runtime holds no empty values: an empty value removes the variable,
// which the program reads as it reads an empty one.
void set_env(const std::string& name, const std::optional<std::string>& value) {
    _wputenv_s(watcher::_wide(name).c_str(), value ? watcher::_wide(*value).c_str() : L"");
}

bool make_file_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    // Without administrator rights only with developer mode on (the flag asks for that).
    constexpr DWORD ALLOW_UNPRIVILEGED = 0x2;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), ALLOW_UNPRIVILEGED)) return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace trimlet::testing
