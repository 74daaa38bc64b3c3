// The lock file: its reading rule, taking it over, and never touching unrelated processes.
// Live watchers of the real executable are covered by the end-to-end tests.
#include "watcher/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "test_util.h"
#include "tests/support/child.h"
#include "watcher/fs.h"
#include "watcher/paths.h"
#include "watcher/process.h"

namespace trimlet::watcher {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using trimlet::testing::Child;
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

const std::string SLEEPER = TRIMLET_SLEEPER;

// A process that has ended: its identifier is free (reaped, and no handle left open).
long dead_pid(const fs::path& folder) {
    Child child(_to_path(SLEEPER), {"0"}, {}, folder);
    EXPECT_EQ(child.wait(), 0);
    return child.pid();
}

// A live process that is not a watcher of this program.
class Sleeper {
public:
    explicit Sleeper(const fs::path& folder) : child_(_to_path(SLEEPER), {"60"}, {}, folder) {}
    long pid() const { return child_.pid(); }
    bool alive() { return child_.running(); }

private:
    Child child_;
};

class LockFile : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv local{"LOCALAPPDATA", _from_path(dir.path())};
    fs::path lock() const { return script_dir() / LOCK_NAME; }
    std::string own_pid() const { return std::to_string(_current_pid()); }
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
    Sleeper unrelated(dir.path());
    const std::vector<std::string> contents{own_pid(),
                                            "0",
                                            "   \n",
                                            "letters",
                                            std::to_string(dead_pid(dir.path())),
                                            std::to_string(unrelated.pid())};
    for (const auto& content : contents) {
        testing::write_file(lock(), content);
        const auto path = acquire_lock();
        ASSERT_TRUE(path) << content;
        EXPECT_EQ(testing::read_file(lock()), own_pid()) << content;
    }
}

// A stale lock that another program is reading at that moment (on Windows an open file
// cannot be removed) is still taken over once the reader lets go.
TEST_F(LockFile, AStaleLockBeingReadIsTakenOverWhenTheReaderLetsGo) {
    testing::write_file(lock(), "garbage");
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        std::ifstream f(lock(), std::ios::binary);
        opened = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    while (!opened) std::this_thread::yield();
    const auto path = acquire_lock();
    reader.join();
    ASSERT_TRUE(path);
    EXPECT_EQ(testing::read_file(lock()), own_pid());
}

TEST_F(LockFile, RunningPidSeesNoWatcherAndLeavesStaleFiles) {
    EXPECT_FALSE(running_pid()) << "no file";
    Sleeper unrelated(dir.path());
    const std::vector<std::string> contents{"", "garbage", std::to_string(dead_pid(dir.path())),
                                            std::to_string(unrelated.pid())};
    for (const auto& content : contents) {
        testing::write_file(lock(), content);
        EXPECT_FALSE(running_pid()) << content;
        EXPECT_EQ(testing::read_file(lock()), content) << "a stale file stays";
    }
}

TEST_F(LockFile, StopRunningNeverEndsAnUnrelatedProcess) {
    Sleeper unrelated(dir.path());
    testing::write_file(lock(), std::to_string(unrelated.pid()));
    EXPECT_TRUE(pid_alive(unrelated.pid()));
    EXPECT_FALSE(stop_running());
    EXPECT_TRUE(unrelated.alive());
    EXPECT_TRUE(fs::exists(lock()));
}

TEST_F(LockFile, PidAliveProbes) {
    EXPECT_TRUE(pid_alive(_current_pid()));
    EXPECT_FALSE(pid_alive(dead_pid(dir.path())));
    EXPECT_FALSE(pid_alive(0)) << "0 would address the whole process group";
    EXPECT_FALSE(pid_alive(-1));
}

// On Windows each look at the processes starts tasklist, which takes a while: a liveness test
// must cost one run at most (no more than the one start that the ten-second limit covers).
TEST_F(LockFile, EachLivenessTestStartsOneToolAtMost) {
    Sleeper unrelated(dir.path());
    testing::write_file(lock(), std::to_string(unrelated.pid()));
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"pid_alive", [&] { pid_alive(unrelated.pid()); }},
        {"watcher_alive", [&] { watcher_alive(unrelated.pid()); }},
        {"watcher_alive of this process", [&] { watcher_alive(_current_pid()); }},
        {"running_pid", [&] { running_pid(); }},
        {"stop_running of a process that is no watcher", [&] { stop_running(); }},
    };
    for (const auto& [what, call] : calls) {
        const unsigned long before = _tools_started();
        call();
        EXPECT_LE(_tools_started() - before, 1u) << what;
    }
    EXPECT_TRUE(unrelated.alive());
}

TEST_F(LockFile, ReleaseToleratesAnEmptyPathAndAMissingFile) {
    release_lock({});
    release_lock(lock());
    EXPECT_FALSE(fs::exists(lock()));
}

}  // namespace
}  // namespace trimlet::watcher
