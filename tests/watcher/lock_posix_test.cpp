// Who holds the lock on POSIX: /proc shows each process's executable and arguments, so a
// holder is told by its file name and its watcher argument. (Windows shows image names alone.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "test_util.h"
#include "watcher/lock.h"
#include "watcher/paths.h"

namespace trimlet::watcher {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// A live process: program with args, ended when the object goes.
class Running {
public:
    Running(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);  // its own group, so that a shell's children end with it
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Running() {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    long pid() const { return pid_; }
    bool alive() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_;
};

// This test program's own file name: the lock functions count its watchers as holders.
std::string own_name() { return fs::read_symlink("/proc/self/exe").filename().string(); }

// Who counts as a live holder: a process whose executable carries this program's file name,
// wherever it lies, with a watcher argument; a reused identifier never does.
struct Holder {
    const char* label;
    const char* program;  // in /bin; copied under this test program's file name when own_name
    bool own_name;
    std::vector<std::string> args;
    bool holds;
};

void PrintTo(const Holder& h, std::ostream* os) { *os << h.label; }

class LockHolder : public ::testing::TestWithParam<Holder> {
protected:
    TempDir dir;
    ScopedEnv local{"LOCALAPPDATA", dir.path().string()};
    fs::path lock() const { return script_dir() / LOCK_NAME; }
    std::string own_pid() const { return std::to_string(getpid()); }
};

TEST_P(LockHolder, IsAWatcherByFileNameAndArgument) {
    const Holder& h = GetParam();
    const fs::path original = fs::path("/bin") / h.program;
    fs::path program = original;
    if (h.own_name) {
        program = dir.path() / "elsewhere" / own_name();
        fs::create_directories(program.parent_path());
        fs::copy_file(original, program);
    }
    Running holder(program.string(), h.args);
    std::string cmdline = program.string() + '\0';
    for (const auto& arg : h.args) cmdline += arg + '\0';
    ASSERT_TRUE(testing::eventually([&] {
        // Wait until the child's exec is complete: its executable and its arguments show.
        const std::string proc = "/proc/" + std::to_string(holder.pid());
        std::error_code ec;
        return fs::read_symlink(proc + "/exe", ec) == fs::canonical(program) &&
               testing::read_file(proc + "/cmdline") == cmdline;
    }));
    testing::write_file(lock(), std::to_string(holder.pid()));
    EXPECT_EQ(running_pid(), h.holds ? std::optional<long>(holder.pid()) : std::nullopt);
    const auto path = acquire_lock();
    EXPECT_EQ(path.has_value(), !h.holds);
    EXPECT_EQ(testing::read_file(lock()), h.holds ? std::to_string(holder.pid()) : own_pid());
    EXPECT_TRUE(holder.alive());
}

INSTANTIATE_TEST_SUITE_P(
    Processes, LockHolder,
    ::testing::Values(
        Holder{"copy_with_watch", "sh", true, {"-c", "sleep 30; :", "--watch"}, true},
        Holder{"copy_with_w_in_capitals", "sh", true, {"-c", "sleep 30; :", "-W"}, true},
        Holder{"own_name_without_watch", "sleep", true, {"30"}, false},
        Holder{"other_name_with_watch", "sh", false, {"-c", "sleep 30; :", "--watch"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace trimlet::watcher
