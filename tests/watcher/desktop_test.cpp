// Opening a file with the desktop's default application, through a fake opener in PATH.
#include "watcher/desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_util.h"

namespace trimlet::watcher {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// Puts an executable xdg-open first in PATH that writes its arguments, one a line, to a file.
class FakeOpener : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path script = dir / "bin" / "xdg-open";
        testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                        (dir / "args.tmp").string() + "\"\nmv \"" +
                                        (dir / "args.tmp").string() + "\" \"" +
                                        (dir / "args").string() + "\"\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    TempDir dir;
    ScopedEnv path{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(FakeOpener, PassesThePathAsOneArgumentWithoutAShell) {
    const fs::path odd = dir / "a b; $(touch pwned) 'q'.pdf";
    EXPECT_EQ(open_with_default_app(odd), "");
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(dir / "args"); }));
    EXPECT_EQ(testing::read_file(dir / "args"), odd.string() + "\n");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(FakeOpener, MissingOpenerIsReportedNotThrown) {
    ScopedEnv empty("PATH", (dir.path() / "nothing-here").string());
    EXPECT_NE(open_with_default_app(dir / "x.pdf"), "");
}

}  // namespace
}  // namespace trimlet::watcher
