// Runs the real trimlet executable as a child process with its own environment, standard
// output and error going to files (or its terminal being a pseudo-terminal).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace trimlet::watcher::testing {

class Child {
public:
    // Starts exe with args; env entries replace (or, mapped to no value, remove) variables.
    // With a terminal, standard input and output are one pseudo-terminal; otherwise
    // standard input is /dev/null and output and error go to files in folder.
    Child(const std::string& exe, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env, const fs::path& folder,
          bool terminal = false)
        : out_path_(folder / ("out-" + std::to_string(counter()++))),
          err_path_(out_path_.string() + ".err") {
        std::vector<std::string> argv_s{exe};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<std::string> env_s;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (!env.count(name)) env_s.push_back(entry);
        }
        for (const auto& [k, v] : env) {
            if (v) env_s.push_back(k + "=" + *v);
        }
        std::vector<char*> argv, envp;
        for (auto& s : argv_s) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : env_s) envp.push_back(s.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        int slave = -1;
        if (terminal) {
            if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
                throw std::runtime_error("openpty");
            posix_spawn_file_actions_adddup2(&fa, slave, 0);
            posix_spawn_file_actions_adddup2(&fa, slave, 1);
            posix_spawn_file_actions_adddup2(&fa, slave, 2);
            posix_spawn_file_actions_addclose(&fa, master_);
        } else {
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (slave >= 0) close(slave);
        if (rc != 0) throw std::runtime_error("cannot start " + exe);
    }

    ~Child() {
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    long pid() const { return pid_; }
    void signal(int sig) const { kill(pid_, sig); }

    // The exit status once the child has ended within timeout; -signal when a signal ended it.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        eventually(
            [&] {
                drain();
                if (status_) return true;
                int st = 0;
                if (waitpid(pid_, &st, WNOHANG) == pid_) {
                    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
                    return true;
                }
                return false;
            },
            timeout);
        drain();
        return status_;
    }
    bool running() { return !wait(std::chrono::milliseconds(0)); }

    // What the child wrote to standard output (or to its terminal) and to its error stream.
    std::string out() {
        drain();
        return master_ >= 0 ? terminal_text_ : read_file(out_path_);
    }
    std::string err() const { return read_file(err_path_); }

    // Types text on the child's terminal.
    void type(const std::string& text) const { (void)!write(master_, text.data(), text.size()); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    void drain() {
        if (master_ < 0) return;
        char buf[4096];
        pollfd p{master_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            terminal_text_.append(buf, static_cast<std::size_t>(n));
        }
    }

    fs::path out_path_, err_path_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::string terminal_text_;
    std::optional<int> status_;
};

}  // namespace trimlet::watcher::testing
