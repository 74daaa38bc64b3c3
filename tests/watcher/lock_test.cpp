// The lock file: its reading rule, taking it over, and never touching unrelated processes.
// Live watchers of the real executable are covered by the end-to-end tests.
#include "watcher/lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "test_util.h"
#include "watcher/paths.h"

namespace trimlet::watcher {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

struct LockText {
    std::string text;
    std::optional<long> pid;
};

class ParseLockText : public ::testing::TestWithParam<LockText> {};

TEST_P(ParseLockText, FollowsTheReadingRule) {
    EXPECT_EQ(parse_lock_text(GetParam().text), GetParam().pid);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseLockText,
    ::testing::Values(LockText{"1234", 1234}, LockText{" 1234\n", 1234}, LockText{"\t42\r\n", 42},
                      LockText{"007", 7}, LockText{"", std::nullopt},
                      LockText{"   \n", std::nullopt}, LockText{"0", std::nullopt},
                      LockText{"-5", std::nullopt}, LockText{"+5", std::nullopt},
                      LockText{"12 34", std::nullopt}, LockText{"abc", std::nullopt},
                      LockText{"12a", std::nullopt},
                      LockText{"\xff\xfe"
                               "1",
                               std::nullopt},
                      LockText{"99999999999999999999999", std::nullopt}));

// A process that has ended: its identifier is free (reaped, so not even a zombie).
long dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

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

// A live process that is not a watcher of this program.
class Sleeper : public Running {
public:
    Sleeper() : Running("/bin/sleep", {"30"}) {}
};

// This test program's own file name: the lock functions count its watchers as holders.
std::string own_name() { return fs::read_symlink("/proc/self/exe").filename().string(); }

class LockFile : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv local{"LOCALAPPDATA", dir.path().string()};
    fs::path lock() const { return script_dir() / LOCK_NAME; }
    std::string own_pid() const { return std::to_string(getpid()); }
};

TEST_F(LockFile, AcquireCreatesTheFileWithThisPidAndNoLineEnd) {
    const auto path = acquire_lock();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, lock());
    EXPECT_EQ(testing::read_file(lock()), own_pid());
    release_lock(*path);
    EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(LockFile, TakesOverEveryLockWithoutALiveWatcher) {
    Sleeper unrelated;
    const std::vector<std::string> contents{own_pid(),
                                            "0",
                                            "   \n",
                                            "letters",
                                            std::to_string(dead_pid()),
                                            std::to_string(unrelated.pid())};
    for (const auto& content : contents) {
        testing::write_file(lock(), content);
        const auto path = acquire_lock();
        ASSERT_TRUE(path) << content;
        EXPECT_EQ(testing::read_file(lock()), own_pid()) << content;
    }
}

TEST_F(LockFile, RunningPidSeesNoWatcherAndLeavesStaleFiles) {
    EXPECT_FALSE(running_pid()) << "no file";
    Sleeper unrelated;
    const std::vector<std::string> contents{"", "garbage", std::to_string(dead_pid()),
                                            std::to_string(unrelated.pid())};
    for (const auto& content : contents) {
        testing::write_file(lock(), content);
        EXPECT_FALSE(running_pid()) << content;
        EXPECT_EQ(testing::read_file(lock()), content) << "a stale file stays";
    }
}

TEST_F(LockFile, StopRunningNeverEndsAnUnrelatedProcess) {
    Sleeper unrelated;
    testing::write_file(lock(), std::to_string(unrelated.pid()));
    EXPECT_TRUE(pid_alive(unrelated.pid()));
    EXPECT_FALSE(stop_running());
    EXPECT_TRUE(unrelated.alive());
    EXPECT_TRUE(fs::exists(lock()));
}

TEST_F(LockFile, PidAliveProbes) {
    EXPECT_TRUE(pid_alive(getpid()));
    EXPECT_FALSE(pid_alive(dead_pid()));
    EXPECT_FALSE(pid_alive(0)) << "0 would address the whole process group";
    EXPECT_FALSE(pid_alive(-1));
}

TEST_F(LockFile, ReleaseToleratesAnEmptyPathAndAMissingFile) {
    release_lock({});
    release_lock(lock());
    EXPECT_FALSE(fs::exists(lock()));
}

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

class LockHolder : public LockFile, public ::testing::WithParamInterface<Holder> {};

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
