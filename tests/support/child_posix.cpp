/*
 * Implements Child on POSIX with posix_spawn. The constructor builds argv and a merged
 * environment, connects the standard streams either to /dev/null and two numbered files in the
 * folder or to one pseudo-terminal, and spawns the program. wait polls waitpid without blocking
 * and keeps the status in Impl; kill, running and the destructor read it to tell whether the child
 * still has to be ended. With a terminal, drain moves whatever is readable on the master side into
 * terminal_text, and both wait and out call it.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/child.h"

extern char** environ;

namespace trimlet::testing {

namespace fs = std::filesystem;

const bool CONSOLE_READABLE = true;
const int KILLED_STATUS = -SIGKILL;

namespace {

// A process-wide count gives each child its own file names: out-0, out-1 and so on.
int& _counter() {
    static int n = 0;
    return n;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string _read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

struct Child::Impl {
    fs::path out_path, err_path;
    pid_t pid = -1;
    int master = -1;  // the pseudo-terminal's controlling side
    std::string terminal_text;
    std::optional<int> status;

    // Polls with a zero timeout so it never blocks, and keeps reading until nothing is ready or
    // read reports end or an error.
    void drain() {
        if (master < 0) return;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            terminal_text.append(buf, static_cast<std::size_t>(n));
        }
    }
};

Child::Child(const fs::path& exe, const std::vector<std::string>& args, const Env& env,
             const fs::path& folder, bool terminal)
    : impl_(std::make_unique<Impl>()) {
    Impl& c = *impl_;
    // The third child started, for example, writes to out-2 and out-2.err in folder.
    c.out_path = folder / ("out-" + std::to_string(_counter()++));
    c.err_path = c.out_path.string() + ".err";
    std::vector<std::string> argv_s{exe.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    // Inherited variables whose names appear in env are left out, so a key mapped to no value is
    // removed, and a key with a value is replaced rather than set twice.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!env.count(entry.substr(0, entry.find('=')))) env_s.push_back(entry);
    }
    for (const auto& [k, v] : env) {
        if (v) env_s.push_back(k + "=" + *v);
    }
    std::vector<char*> argv, envp;
    // argv and envp point into argv_s and env_s, so those strings must stay unchanged until
    // posix_spawn returns.
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int slave = -1;
    if (terminal) {
        if (openpty(&c.master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        posix_spawn_file_actions_adddup2(&fa, slave, 0);
        posix_spawn_file_actions_adddup2(&fa, slave, 1);
        posix_spawn_file_actions_adddup2(&fa, slave, 2);
        // The child takes the slave as all three streams and closes its inherited copy of the
        // master.
        posix_spawn_file_actions_addclose(&fa, c.master);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&fa, 2, c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    // posix_spawn takes exe as a path and does not search PATH.
    const int rc = posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its own copy of the slave, so only the child holds that end of the
    // terminal.
    if (slave >= 0) close(slave);
    if (rc != 0) throw std::runtime_error("cannot start " + exe.string());
}

Child::~Child() {
    // A child whose status has already been collected is left alone; otherwise it is killed and
    // reaped.
    if (!impl_->status) {
        ::kill(impl_->pid, SIGKILL);
        waitpid(impl_->pid, nullptr, 0);
    }
    if (impl_->master >= 0) close(impl_->master);
}

long Child::pid() const { return impl_->pid; }

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    Impl& c = *impl_;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        c.drain();
        if (c.status) break;
        int st = 0;
        if (waitpid(c.pid, &st, WNOHANG) == c.pid) {
            // A normal exit gives its exit code and a signal gives minus its number, so SIGKILL
            // yields -9, which matches KILLED_STATUS.
            c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            break;
        }
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A final drain picks up terminal output written just before the child ended.
    c.drain();
    return c.status;
}

void Child::kill() {
    // Only sends the signal; the status is collected later by wait or by the destructor.
    if (!impl_->status) ::kill(impl_->pid, SIGKILL);
}

std::string Child::out() {
    impl_->drain();
    // With a terminal, out returns the text gathered so far; otherwise it rereads the whole output
    // file each time.
    return impl_->master >= 0 ? impl_->terminal_text : _read(impl_->out_path);
}

std::string Child::err() const { return _read(impl_->err_path); }

void Child::type(const std::string& text) const {
    (void)!write(impl_->master, text.data(), text.size());
}

}  // namespace trimlet::testing
