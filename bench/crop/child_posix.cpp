/*
 * Runs one benchmark job in a forked child and collects its figures through a pipe. The child
 * writes a count and then that many doubles, and leaves with _exit. The parent reads them, reaps
 * the child with wait4 and takes its peak memory from the rusage. Here job_main is only a stub
 * that returns 2.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "child.h"

namespace trimlet::bench {

ChildResult in_child(const std::vector<std::string>& job) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // Pending output is written out before the fork, ahead of anything the child prints.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int status = 0;
        try {
            const std::vector<double> v = run_job(job);
            const std::size_t n = v.size();
            if (::write(fds[1], &n, sizeof n) != sizeof n) status = 3;
            if (n && ::write(fds[1], v.data(), n * sizeof(double)) !=
                         static_cast<ssize_t>(n * sizeof(double)))
                status = 3;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "  child failed: %s\n", e.what());
            status = 2;
        }
        ::_exit(status);
    }
    ::close(fds[1]);
    ChildResult r;
    std::size_t n = 0;
    // A count of 64 or more leaves values empty, so the size check below fails and ok is false.
    if (::read(fds[0], &n, sizeof n) == sizeof n && n < 64) {
        r.values.resize(n);
        if (n) (void)::read(fds[0], r.values.data(), n * sizeof(double));
    }
    ::close(fds[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.values.size() == n;
    // ru_maxrss is taken as kilobytes, so dividing by 1024 gives MB.
    r.peak_mb = ru.ru_maxrss / 1024.0;
    return r;
}

int job_main(const std::vector<std::string>&) { return 2; }

}  // namespace trimlet::bench
