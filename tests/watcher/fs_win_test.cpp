// The Windows side of the listing and of path naming. Wine makes no symbolic links (it accepts
// the call and makes nothing), so a listing's description of a link is handed to _described
// here as the system would give it.
#include <windows.h>

#include <gtest/gtest.h>

#include "test_util.h"
#include "watcher/fs.h"
#include "watcher/fs_win.h"
#include "watcher/scan.h"

namespace trimlet::watcher {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Turns Unix seconds into a FILETIME, which counts 100-nanosecond ticks from its own epoch:
// seconds times 1e7 plus the fixed offset between the two epochs, so 1700000000 gives
// 17000000000000000 ticks plus the offset, split into low and high 32-bit halves.
FILETIME filetime(double unix_seconds) {
    const unsigned long long t =
        static_cast<unsigned long long>(unix_seconds * 1e7) + 116444736000000000ULL;
    return FILETIME{static_cast<DWORD>(t & 0xffffffffULL), static_cast<DWORD>(t >> 32)};
}

// Each test gets a 1234-byte plan.pdf stamped with target_time and an empty folder, the real
// targets that link descriptions are checked against.
class Described : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_file(dir / "plan.pdf", std::string(1234, 'x'));
        _set_mtime(dir / "plan.pdf", target_time);
        fs::create_directories(dir / "folder");
    }
    std::wstring at(const char* name) const { return (dir / name).wstring(); }

    TempDir dir;
    // The quarter second checks that a target's fractional time comes through, to within 1e-6.
    const double target_time = 1600000000.25;
    const FILETIME link_time = filetime(1700000000);  // a link's own time, not its target's
};

TEST_F(Described, APlainEntryIsTakenAsTheListingGivesIt) {
    // No reparse bit, so size 99 and link_time come back as given, though the file on disk holds
    // 1234 bytes with another time.
    const auto st = _described(at("plan.pdf"), FILE_ATTRIBUTE_ARCHIVE, 0, 99, link_time);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->is_file);
    EXPECT_FALSE(st->is_dir);
    EXPECT_EQ(st->size, 99u) << "no second look at the file";
    EXPECT_NEAR(st->mtime, 1700000000, 1e-6);
}

TEST_F(Described, ALinkIsFollowedToItsTarget) {
    // With the reparse bit set, the passed size 0 and link_time are set aside and the target's own
    // size and time are read.
    const auto st = _described(
        at("plan.pdf"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 0, 0, link_time);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->is_file);
    EXPECT_EQ(st->size, 1234u) << "the target's size, not the link's 0";
    EXPECT_NEAR(st->mtime, target_time, 1e-6) << "the target's time, not the link's";
}

TEST_F(Described, ALinkToAFolderIsAFolderAndADanglingOneHasNoDescription) {
    const DWORD link = FILE_ATTRIBUTE_REPARSE_POINT;
    const auto folder = _described(at("folder"), link | FILE_ATTRIBUTE_DIRECTORY, 0, 0, link_time);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_dir);
    EXPECT_FALSE(folder->is_file);
    // gone.pdf does not exist, so a link entry for it yields an empty result, not one built from
    // the passed values.
    EXPECT_FALSE(_described(at("gone.pdf"), link, 0, 0, link_time));
}

TEST(WindowsListing, NamesBeyondAsciiComeBackAsUtf8) {
    TempDir dir;
    // Non-ASCII UTF-8 sequences of several lengths; the name goes out through _to_path and must
    // come back byte for byte.
    const std::string name = "Pl\xc3\xa4ne \xe6\xa5\xbc \xf0\x9f\x93\x90.pdf";
    testing::write_file(dir.path() / _to_path(name), "12345");
    // The filter accepts every name; the entry carries its stat from the listing, and _stat on the
    // joined UTF-8 path must reach the same 5-byte file.
    const auto entries = _list_dir(_from_path(dir.path()), [](std::string_view) { return true; });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, name);
    ASSERT_TRUE(entries[0].stat);
    EXPECT_EQ(entries[0].stat->size, 5u);
    const auto st = _stat(join_path(_from_path(dir.path()), name));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, 5u);
}

struct WindowsName {
    const char* src;
    const char* mode;
    const char* output;
    bool ours;
};

class WindowsNaming : public ::testing::TestWithParam<WindowsName> {};

// Drive letters, both separators and shares, as Windows paths come.
TEST_P(WindowsNaming, OutputPathAndOwnOutput) {
    EXPECT_EQ(output_path_for(GetParam().src, GetParam().mode), GetParam().output);
    EXPECT_EQ(is_our_output(GetParam().src, GetParam().mode), GetParam().ours);
}

// The parent is kept as written and the new part joined with a backslash, so C:/p/plan.pdf becomes
// C:/p\Cropped\plan.pdf; the dot in p.d is no extension.
INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsNaming,
    ::testing::Values(
        WindowsName{"C:\\p\\plan.pdf", "suffix", "C:\\p\\plan_cropped.pdf", false},
        WindowsName{"C:\\p\\plan.pdf", "subfolder", "C:\\p\\Cropped\\plan.pdf", false},
        WindowsName{"C:/p/plan.pdf", "subfolder", "C:/p\\Cropped\\plan.pdf", false},
        WindowsName{"C:\\p/plan.pdf", "suffix", "C:\\p\\plan_cropped.pdf", false},
        WindowsName{"C:\\x.pdf", "suffix", "C:\\x_cropped.pdf", false},
        WindowsName{"\\\\server\\plots\\A1.PDF", "subfolder", "\\\\server\\plots\\Cropped\\A1.PDF",
                    false},
        WindowsName{"C:\\p\\PLAN_CROPPED.PDF", "suffix", "C:\\p\\PLAN_CROPPED_cropped.PDF", true},
        WindowsName{"C:\\p.d\\plan", "suffix", "C:\\p.d\\plan_cropped", false}));

// A separator is added only when the folder does not already end in one.
TEST(WindowsNaming, JoinKeepsATrailingSeparatorOfEitherKind) {
    EXPECT_EQ(join_path("C:\\p\\", "a.pdf"), "C:\\p\\a.pdf");
    EXPECT_EQ(join_path("C:/p/", "a.pdf"), "C:/p/a.pdf");
    EXPECT_EQ(join_path("C:\\p", "a.pdf"), "C:\\p\\a.pdf");
}

}  // namespace
}  // namespace trimlet::watcher
