// The replace where POSIX permissions decide: a read-only target (made writable, then
// replaced) and a read-only folder (refused to everyone but root).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "replace_fixture.h"

namespace trimlet::crop {
namespace {

using testing::LOCKED_TEXT;
using testing::ReplaceLocked;

TEST_F(ReplaceLocked, ReadOnlyTargetIsMadeWritableAndReplaced) {
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    // The old file is still reachable through a second link after the rename.
    const std::string old_link = dir.file("old-link");
    ASSERT_EQ(::link(target.c_str(), old_link.c_str()), 0);
    ScopedReplaceSeams seams(record(nullptr));
    _replace_locked(tmp, target);
    EXPECT_EQ(testing::read_bytes(target), "new plot");
    struct stat st {};
    ASSERT_EQ(::stat(old_link.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "read and write for owner, group and others";
}

TEST_F(ReplaceLocked, ReadOnlyFolderRefusesAccess) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions (see HeldTarget)";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    ScopedReplaceSeams seams(record(nullptr));
    try {
        _replace_locked(tmp, target);
        FAIL() << "expected FileLocked";
    } catch (const FileLocked& e) {
        EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + std::strerror(EACCES) + "]");
    }
    EXPECT_EQ(attempts, 6);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(testing::read_bytes(target), "old plot");
}

}  // namespace
}  // namespace trimlet::crop
