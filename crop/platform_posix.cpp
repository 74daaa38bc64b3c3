#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "crop/platform.h"

namespace trimlet::crop::platform {

namespace {

std::string describe(int err) { return std::strerror(err); }

std::string parent_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::optional<OsFailure> replace_file(const std::string& from, const std::string& to) noexcept {
    if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
    const int err = errno;
    try {
        return OsFailure{err == EACCES || err == EPERM, describe(err)};
    } catch (...) {
        return OsFailure{err == EACCES || err == EPERM, {}};
    }
}

bool is_read_only(const std::string& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void make_writable(const std::string& path) noexcept { (void)::chmod(path.c_str(), 0666); }

bool exists(const std::string& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void remove_file(const std::string& path) noexcept { (void)::unlink(path.c_str()); }

std::optional<std::string> sync_file(const std::string& path) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int err = 0;
    if (fd < 0) {
        err = errno;
    } else {
        if (::fsync(fd) != 0) err = errno;
        ::close(fd);
    }
    if (err == 0) return std::nullopt;
    try {
        return describe(err);
    } catch (...) {
        return std::string();
    }
}

void sync_parent_folder(const std::string& path) noexcept {
    try {
        const int fd = ::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
    } catch (...) {
    }
}

int process_id() noexcept { return static_cast<int>(::getpid()); }

}  // namespace trimlet::crop::platform
