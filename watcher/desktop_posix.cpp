/*
 * Finds xdg-open on PATH, then starts it through a double fork. The child only forks and exits,
 * and the grandchild runs the opener. The parent waits for the child alone, then learns from a
 * close-on-exec pipe whether the exec itself succeeded.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "watcher/desktop.h"

namespace trimlet::watcher {

namespace {

constexpr const char* OPENER = "xdg-open";

// The opener's full path from PATH, looked up before forking so that the children only
// call async-signal-safe functions.
std::string _find_in_path(const char* program) {
    const char* path = std::getenv("PATH");
    // Without PATH, a fixed list of the usual binary folders is searched.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= bound runs one more round after the last colon, so a trailing empty entry (e.g.
    // "/bin:") is also tried, as the current folder.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry of PATH stands for the current folder.
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
        const std::string candidate = dir + "/" + program;
        struct stat st;
        // Only a regular file that the user may execute counts, so a folder of the same name is
        // skipped.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string open_with_default_app(const std::filesystem::path& path) noexcept {
    try {
        const std::string opener = _find_in_path(OPENER);
        if (opener.empty()) return std::string(OPENER) + " was not found";
        const std::string target = path.string();
        // The argument list is built before forking, so the grandchild only points execv at memory
        // that already exists. argv[0] is the bare name, while the executed path is the full one.
        std::vector<char*> argv{const_cast<char*>(OPENER), const_cast<char*>(target.c_str()),
                                nullptr};

        // The grandchild reports a failed exec through this pipe; a clean exec closes it.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return std::strerror(errno);
        const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

        const pid_t child = ::fork();
        if (child < 0) {
            const int err = errno;
            ::close(report[0]);
            ::close(report[1]);
            if (devnull >= 0) ::close(devnull);
            return std::strerror(err);
        }
        if (child == 0) {
            // Detach: a new session, and a grandchild that init reaps.
            ::setsid();
            const pid_t grandchild = ::fork();
            if (grandchild == 0) {
                ::signal(SIGPIPE, SIG_DFL);
                if (devnull >= 0) {
                    ::dup2(devnull, STDIN_FILENO);
                    ::dup2(devnull, STDOUT_FILENO);
                    ::dup2(devnull, STDERR_FILENO);
                }
                ::execv(opener.c_str(), argv.data());
                const int err = errno;
                (void)!::write(report[1], &err, sizeof err);
                ::_exit(127);
            }
            ::_exit(grandchild < 0 ? 1 : 0);
        }
        ::close(report[1]);
        if (devnull >= 0) ::close(devnull);
        // The parent's write end is closed above so that read sees end of file once the
        // grandchild's exec and the child's exit close their copies; otherwise read would block
        // forever.
        int status = 0;
        // The child exits right after its own fork, so this wait is short; it is retried when a
        // signal interrupts it.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        int err = 0;
        ssize_t got;
        do {
            // A full int of errno means execv failed; zero bytes (end of file) mean the exec
            // closed the pipe.
            got = ::read(report[0], &err, sizeof err);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        // A child that did not exit with 0 could not fork the grandchild.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "could not start " + opener;
        if (got == static_cast<ssize_t>(sizeof err)) return opener + ": " + std::strerror(err);
        return {};
    } catch (...) {
        return "could not open the file";
    }
}

}  // namespace trimlet::watcher
