// The retried one-step replace of an overwrite. Waits go through the sleep seam, so no test
// really waits; refusals come from the file system where it can give them (an immutable file
// refuses even root, a read-only folder refuses everyone else) and from the replace seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crop/crop.h"
#include "crop/engine.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using testing::TempDir;

const std::string LOCKED_TEXT =
    "plan.pdf is locked by another program (is it open in a PDF viewer?) - close it and re-plot. [";

// Sets or clears the file's immutable flag; false where the file system or the process's rights
// do not allow it.
bool set_immutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Makes a file immutable for its lifetime, when the platform lets it.
class Immutable {
public:
    explicit Immutable(std::string path)
        : path_(std::move(path)), on_(set_immutable(path_, true)) {}
    ~Immutable() {
        if (on_) set_immutable(path_, false);
    }
    bool on() const { return on_; }

private:
    std::string path_;
    bool on_;
};

class ReplaceLocked : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_bytes(target, "old plot");
        testing::write_bytes(tmp, "new plot");
    }

    // Seams that record every wait and every attempt; `outcome` decides each attempt (nothing:
    // do the real replace).
    ReplaceSeams record(std::function<std::optional<platform::OsFailure>(int attempt)> outcome) {
        return ReplaceSeams{[this](double s) { waits.push_back(s); },
                            [this, outcome](const std::string& from, const std::string& to) {
                                ++attempts;
                                if (outcome) {
                                    if (auto f = outcome(attempts)) return f;
                                }
                                return platform::replace_file(from, to);
                            },
                            {}};
    }

    TempDir dir;
    std::string target = dir.file("plan.pdf");
    std::string tmp = dir.file("plan.pdf.4242.tmp");
    std::vector<double> waits;
    int attempts = 0;
};

const platform::OsFailure REFUSED{true, "Permission denied"};

TEST_F(ReplaceLocked, WaitsLongerAfterEachRefusalThenGivesUp) {
    ScopedReplaceSeams seams(record([](int) { return REFUSED; }));
    try {
        _replace_locked(tmp, target);
        FAIL() << "expected FileLocked";
    } catch (const FileLocked& e) {
        EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + "Permission denied]");
    }
    EXPECT_EQ(attempts, 6);
    EXPECT_EQ(waits, (std::vector<double>{0.6, 1.2, 2.4, 4.8, 8.0, 8.0}));
    EXPECT_EQ(testing::read_bytes(target), "old plot");
    EXPECT_FALSE(std::filesystem::exists(tmp)) << "the temporary file is deleted on giving up";
}

TEST_F(ReplaceLocked, SucceedsOnceAShortHoldEnds) {
    ScopedReplaceSeams seams(
        record([](int attempt) { return attempt <= 2 ? std::optional(REFUSED) : std::nullopt; }));
    _replace_locked(tmp, target);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(waits, (std::vector<double>{0.6, 1.2}));
    EXPECT_EQ(testing::read_bytes(target), "new plot");
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

TEST_F(ReplaceLocked, AnotherFailureStopsAtOnce) {
    ScopedReplaceSeams seams(record([](int) {
        return platform::OsFailure{false, "No space left on device"};
    }));
    EXPECT_THROW(
        {
            try {
                _replace_locked(tmp, target);
            } catch (const FileLocked& e) {
                EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + "No space left on device]");
                throw;
            }
        },
        FileLocked);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(testing::read_bytes(target), "old plot");
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

TEST_F(ReplaceLocked, MissingTemporaryFileIsNotARefusal) {
    std::filesystem::remove(tmp);
    ScopedReplaceSeams seams(record(nullptr));  // the real rename: ENOENT
    try {
        _replace_locked(tmp, target);
        FAIL() << "expected FileLocked";
    } catch (const FileLocked& e) {
        EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + std::strerror(ENOENT) + "]");
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(waits.empty());
}

TEST_F(ReplaceLocked, NoAttemptsStillEndsInFileLocked) {
    ScopedReplaceSeams seams(record(nullptr));
    EXPECT_THROW(_replace_locked(tmp, target, 0), FileLocked);
    EXPECT_EQ(attempts, 0);
    EXPECT_FALSE(std::filesystem::exists(tmp));
    EXPECT_EQ(testing::read_bytes(target), "old plot");
}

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

TEST_F(ReplaceLocked, ImmutableTargetIsRefusedEvenToRoot) {
    Immutable hold(target);
    // Where this file system or process cannot make files immutable, the refusal is injected;
    // otherwise the real rename gives EPERM.
    ScopedReplaceSeams seams(record(
        hold.on() ? nullptr : std::function<std::optional<platform::OsFailure>(int)>([](int) {
            return platform::OsFailure{true, std::strerror(EPERM)};
        })));
    try {
        _replace_locked(tmp, target);
        FAIL() << "expected FileLocked";
    } catch (const FileLocked& e) {
        EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + std::strerror(EPERM) + "]");
    }
    EXPECT_EQ(attempts, 6);
    EXPECT_EQ(waits.size(), 6u);
    EXPECT_EQ(testing::read_bytes(target), "old plot");
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

TEST_F(ReplaceLocked, ReadOnlyFolderRefusesAccess) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions (see ImmutableTarget)";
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

TEST(PlatformReplace, TellsRefusalsFromOtherFailures) {
    TempDir dir;
    const std::string target = dir.file("t.pdf"), from = dir.file("f.tmp");
    testing::write_bytes(target, "t");
    const auto missing = platform::replace_file(from, target);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->refused);
    EXPECT_EQ(missing->text, std::strerror(ENOENT));

    testing::write_bytes(from, "f");
    Immutable hold(target);
    if (!hold.on()) GTEST_SKIP() << "cannot make files immutable here";
    const auto refused = platform::replace_file(from, target);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->refused);
}

// crop_pdf's overwrite and the locked target.
class OverwriteLocked : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(OverwriteLocked, SourceStaysAndNoTemporaryFileRemains) {
    const std::string src = dir.file("plan.pdf");
    pdfmaker::write_pdf(testing::one_page(pdfmaker::page_with_box(612, 792, 100, 100, 300, 300)),
                        src);
    const std::string before = testing::read_bytes(src);
    std::vector<double> waits;
    ScopedReplaceSeams seams(ReplaceSeams{
        [&](double s) { waits.push_back(s); },
        [](const std::string&, const std::string&) { return std::optional(REFUSED); }, {}});
    try {
        crop_pdf(src, src, 10);
        FAIL() << "expected FileLocked";
    } catch (const FileLocked& e) {
        EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + "Permission denied]");
    }
    EXPECT_EQ(waits.size(), 6u);
    EXPECT_EQ(testing::read_bytes(src), before);
    EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plan.pdf"});
}

TEST_F(OverwriteLocked, AStraightSaveNeverReportsALock) {
    const std::string src = dir.file("plan.pdf");
    pdfmaker::write_pdf(testing::one_page(pdfmaker::page_with_box(612, 792, 100, 100, 300, 300)),
                        src);
    const std::string out = dir.file("plan_cropped.pdf");
    testing::write_bytes(out, "an older output");
    Immutable hold(out);
    // Without an immutable file, a folder that is not empty in the output's place makes the
    // save fail (MuPDF removes what stands at the output path before it writes).
    const std::string target = hold.on() ? out : dir.file("Cropped");
    if (!hold.on()) {
        std::filesystem::create_directories(target);
        testing::write_bytes(target + "/keep.txt", "x");
    }
    try {
        crop_pdf(src, target, 10);
        FAIL() << "expected a failure";
    } catch (const FileLocked&) {
        FAIL() << "FileLocked belongs to the overwrite only";
    } catch (const CropError& e) {
        EXPECT_STRNE(e.what(), "");
    }
}

}  // namespace
}  // namespace trimlet::crop
