#include <windows.h>

#include <string>

#include "crop/files.h"
#include "file_hold.h"

namespace trimlet::crop::testing {

FileHold::FileHold(std::string path) : path_(std::move(path)) {
    // Reading is shared; writing and deleting (which a replace needs) are not.
    HANDLE h = CreateFileW(fs_path(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    on_ = true;
}

FileHold::~FileHold() {
    if (on_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace trimlet::crop::testing
