// The replace where Windows file attributes decide: a read-only target is made writable, then
// replaced.
#include <windows.h>

#include "crop/files.h"
#include "replace_fixture.h"

namespace trimlet::crop {
namespace {

using testing::ReplaceLocked;

TEST_F(ReplaceLocked, ReadOnlyTargetIsMadeWritableAndReplaced) {
    ASSERT_TRUE(SetFileAttributesW(fs_path(target).c_str(), FILE_ATTRIBUTE_READONLY));
    // The old file is still reachable through a second link after the replace.
    const std::string old_link = dir.file("old-link");
    ASSERT_TRUE(CreateHardLinkW(fs_path(old_link).c_str(), fs_path(target).c_str(), nullptr));
    ScopedReplaceSeams seams(record(nullptr));
    _replace_locked(tmp, target);
    EXPECT_EQ(testing::read_bytes(target), "new plot");
    const DWORD attributes = GetFileAttributesW(fs_path(old_link).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "the read-only attribute is cleared";
}

}  // namespace
}  // namespace trimlet::crop
