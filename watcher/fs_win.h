// Windows-only internals of fs_win.cpp, declared for its tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "watcher/fs.h"

namespace trimlet::watcher {

// The kind, size and time of the entry at path, which a listing or an attribute query has
// described with attributes, size and write time. A symbolic link (a reparse point) is
// described as itself (size 0, the link's own time), so its target is asked instead: no value
// when the target cannot be reached.
std::optional<FileStat> _described(const std::wstring& path, DWORD attributes, DWORD size_high,
                                   DWORD size_low, const FILETIME& written);

}  // namespace trimlet::watcher
