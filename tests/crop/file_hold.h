// Makes the system refuse to replace a file for as long as it lives, the way each platform
// can: on Linux the immutable flag (refused even to root; needs the right to set it), on
// Windows an open handle that shares no deletion, as a PDF viewer holds a file.
#pragma once

#include <cstdint>
#include <string>

namespace trimlet::crop::testing {

class FileHold {
public:
    explicit FileHold(std::string path);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    // False where this system or process cannot hold the file.
    bool on() const { return on_; }

private:
    std::string path_;
    bool on_ = false;
    std::intptr_t handle_ = -1;
};

}  // namespace trimlet::crop::testing
