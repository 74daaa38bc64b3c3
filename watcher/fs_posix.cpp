/*
 * Implements the fs.h helpers with POSIX calls. stat and fstatat fill FileStat with nanosecond
 * times as double seconds, utimensat sets them back, and link or rename publishes a finished
 * temporary file. The throwing helpers turn errno into std::system_error in the generic category,
 * while the noexcept ones report failure by an empty result or ignore it.
 */
#include "watcher/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace trimlet::watcher {

const char* const LINE_END = "\n";
const char PATH_SEP = '/';
const char* const PATH_SEPARATORS = "/";

namespace {

// Example: tv_sec 5 with tv_nsec 250000000 gives 5.25.
double _seconds(const timespec& ts) {
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

FileStat _from(const struct stat& st) {
    FileStat out;
    // stat follows links, so a link to a regular file counts as a file.
    out.is_file = S_ISREG(st.st_mode);
    out.is_dir = S_ISDIR(st.st_mode);
    out.size = static_cast<std::uintmax_t>(st.st_size);
    out.mtime = _seconds(st.st_mtim);
    return out;
}

[[noreturn]] void _throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes a DIR* on every way out.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir) closedir(dir);
    }
};

}  // namespace

std::vector<DirEntry> _list_dir(const std::string& folder,
                                const std::function<bool(std::string_view)>& wants_stat) {
    DirCloser d{opendir(folder.c_str())};
    if (!d.dir) _throw_errno(folder);
    const int fd = dirfd(d.dir);
    std::vector<DirEntry> out;
    for (;;) {
        // errno is cleared first because readdir returns null both at the end and on an error;
        // only a set errno tells them apart.
        errno = 0;
        const dirent* e = readdir(d.dir);
        if (!e) {
            if (errno != 0) _throw_errno(folder);
            break;
        }
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        DirEntry entry{std::string(name), std::nullopt};
        if (wants_stat(name)) {
            struct stat st;
            // fstatat relative to the open folder's descriptor needs no joined path, and flag 0
            // follows links; a failure leaves stat empty.
            if (fstatat(fd, e->d_name, &st, 0) == 0) entry.stat = _from(st);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<FileStat> _stat(const std::string& path) noexcept {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return _from(st);
}

double _wall_clock() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return _seconds(ts);
}

void _remove_file(const std::string& path) noexcept { ::unlink(path.c_str()); }

void _set_mtime(const std::filesystem::path& path, double mtime) {
    double whole = std::floor(mtime);
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(whole);
    times[1].tv_nsec = static_cast<long>(std::lround((mtime - whole) * 1e9));
    // Rounding can reach a full second: 10.9999999996 gives whole 10 and 999999999.6 ns. That
    // rounds to 1000000000, which carries to 11 s and 0 ns.
    if (times[1].tv_nsec >= 1000000000L) {
        times[1].tv_sec += 1;
        times[1].tv_nsec -= 1000000000L;
    }
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) _throw_errno(path.string());
}

bool _publish(const std::filesystem::path& tmp, const std::filesystem::path& target, bool replace) {
    if (replace) {
        if (::rename(tmp.c_str(), target.c_str()) == 0) return true;
        // errno is saved before unlink, which may overwrite it.
        const int err = errno;
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category(), target.string());
    }
    // link() never replaces: it fails with EEXIST when target is there already.
    if (::link(tmp.c_str(), target.c_str()) == 0) {
        ::unlink(tmp.c_str());
        // Once linked, target and tmp name the same file, so the unlink above leaves the content
        // under target alone.
        return true;
    }
    const int err = errno;
    if (err == EPERM || err == ENOTSUP || err == ENOSYS || err == EMLINK) {
        // The file system keeps no hard links: test, then rename (a narrow race remains).
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0) {
            ::unlink(tmp.c_str());
            return false;
        }
        // With no target present, a replacing rename publishes tmp.
        return _publish(tmp, target, true);
    }
    ::unlink(tmp.c_str());
    // tmp is removed on every failing path, so no temporary is left behind.
    if (err == EEXIST) return false;
    throw std::system_error(err, std::generic_category(), target.string());
}

std::string _type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer or null; free accepts null, and any failure keeps
    // the mangled name.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : type.name();
    std::free(name);
    return out;
}

NewFile _create_new_file(const std::filesystem::path& path, std::string_view text) noexcept {
    // O_EXCL makes the create fail with EEXIST when anything exists at path, so an existing file
    // is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? NewFile::exists : NewFile::failed;
    std::size_t done = 0;
    // Partial writes continue from where they stopped, and EINTR retries; an error or a zero-byte
    // write ends the loop.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return NewFile::created;
}

long _current_pid() noexcept { return static_cast<long>(::getpid()); }

std::filesystem::path _exe_path() noexcept {
    std::error_code ec;
    // /proc/self/exe is a link to the running executable on Linux; if it cannot be read, the
    // result is empty.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return p;
}

std::filesystem::path _home_dir() noexcept {
    // An unset or empty HOME falls back to the password database entry of the real user.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::optional<std::string> _getenv(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace trimlet::watcher
