#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

std::optional<FileFacts> file_facts(const std::string& path) noexcept {
    try {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return std::nullopt;
        FileFacts facts;
        facts.real_path = real;
        std::free(real);
        facts.links = static_cast<unsigned>(st.st_nlink);
        facts.keep.mode = st.st_mode & 07777;
        facts.keep.owner = st.st_uid;
        facts.keep.group = st.st_gid;
        facts.keep.read_only = (st.st_mode & S_IWUSR) == 0;
        return facts;
    } catch (...) {
        return std::nullopt;
    }
}

void apply_keep(const std::string& path, const FileKeep& keep) noexcept {
    // Owner first: a change of owner may clear the set-id bits that the mode then restores.
    // Only root may give a file away; anyone may set a group they belong to.
    if (keep.owner >= 0 || keep.group >= 0) {
        const auto uid = keep.owner >= 0 ? static_cast<uid_t>(keep.owner) : static_cast<uid_t>(-1);
        const auto gid = keep.group >= 0 ? static_cast<gid_t>(keep.group) : static_cast<gid_t>(-1);
        if (::chown(path.c_str(), uid, gid) != 0) (void)::chown(path.c_str(), -1, gid);
    }
    (void)::chmod(path.c_str(), static_cast<mode_t>(keep.mode));
}

std::optional<std::string> create_private_file(const std::string& path) noexcept {
    (void)::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        try {
            return describe(err);
        } catch (...) {
            return std::string();
        }
    }
    ::close(fd);
    return std::nullopt;
}

// A read lease is granted only while no process holds the file open for writing, and taking
// one and giving it back at once changes nothing for anyone. Leases need a local file system
// (network and FUSE file systems refuse them) and a file this user owns (or CAP_LEASE): where
// they are refused the answer is unknown. A writer that opens the file in the instant the lease
// is held makes the kernel signal SIGIO to this process, which must not end it.
Writers open_for_writing(const std::string& path) noexcept {
#if defined(F_SETLEASE)
    static std::once_flag sigio_ignored;
    try {
        std::call_once(sigio_ignored, [] { ::signal(SIGIO, SIG_IGN); });
    } catch (...) {
        return Writers::unknown;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Writers::unknown;
    Writers answer = Writers::unknown;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        answer = Writers::none;
    } else if (errno == EAGAIN || errno == EBUSY) {
        answer = Writers::some;
    }
    ::close(fd);
    return answer;
#else
    (void)path;
    return Writers::unknown;
#endif
}

}  // namespace trimlet::crop::platform
