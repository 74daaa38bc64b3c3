#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "watcher/process.h"

namespace trimlet::watcher {

namespace fs = std::filesystem;

namespace {

bool _fits_pid(long pid) { return pid > 0 && pid <= INT_MAX; }

// The executable of a process as /proc shows it; a rebuilt program shows " (deleted)".
std::string _exe_of(const std::string& proc_dir, bool& ok) {
    std::error_code ec;
    std::string exe = fs::read_symlink(proc_dir + "/exe", ec).string();
    ok = !ec;
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe.resize(exe.size() - deleted.size());
    }
    return exe;
}

bool _has_watch_argument(const std::string& proc_dir) {
    std::ifstream f(proc_dir + "/cmdline", std::ios::binary);
    if (!f) return false;
    const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t start = all.find('\0');  // skip the program's name
    while (start != std::string::npos && start + 1 < all.size()) {
        const std::size_t end = all.find('\0', start + 1);
        std::string arg =
            all.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        for (char& c : arg) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        if (arg == "--watch" || arg == "-w") return true;
        start = end;
    }
    return false;
}

}  // namespace

bool _process_exists(long pid) noexcept {
    return _fits_pid(pid) && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

bool _is_watcher(long pid, const std::filesystem::path& exe) noexcept {
    try {
        if (!_fits_pid(pid)) return false;
        bool self_ok = false;
        std::string self = _exe_of("/proc/self", self_ok);
        if (!self_ok) return _process_exists(pid);  // no /proc: liveness is all we can know
        if (!exe.empty()) self = fs::weakly_canonical(exe).string();  // links: their target
        // By file name, not by full path: an installed copy and a build-tree copy of the
        // program (or a hard link, or a copy unpacked elsewhere) must see each other's lock.
        const fs::path name = fs::path(self).filename();
        bool other_ok = false;
        const std::string dir = "/proc/" + std::to_string(pid);
        const std::string other = _exe_of(dir, other_ok);
        return other_ok && !name.empty() && fs::path(other).filename() == name &&
               _has_watch_argument(dir);
    } catch (...) {
        return false;
    }
}

bool _terminate(long pid) noexcept {
    return _fits_pid(pid) && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

unsigned long _tools_started() noexcept { return 0; }  // signals and /proc only

FolderGuard::FolderGuard(const std::filesystem::path& folder) noexcept {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

FolderGuard::~FolderGuard() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the flock
}

}  // namespace trimlet::watcher
