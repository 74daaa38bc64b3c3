#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "file_hold.h"

namespace trimlet::crop::testing {

namespace {

// Sets or clears the file's immutable flag; false where the file system or the process's rights
// do not allow it.
bool _set_immutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

FileHold::FileHold(std::string path) : path_(std::move(path)), on_(_set_immutable(path_, true)) {}

FileHold::~FileHold() {
    if (on_) _set_immutable(path_, false);
}

}  // namespace trimlet::crop::testing
