// The retried one-step replace of an overwrite. Waits go through the sleep seam, so no test
// really waits; refusals come from the file system where it can give them (a held file, see
// FileHold) and from the replace seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "crop/crop.h"
#include "crop/engine.h"
#include "file_hold.h"
#include "fixtures.h"
#include "replace_fixture.h"

namespace trimlet::crop {
namespace {

using testing::FileHold;
using testing::LOCKED_TEXT;
using testing::REFUSED;
using testing::ReplaceLocked;
using testing::TempDir;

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

// Attempts 1 and 2 are refused and the third, real replace succeeds. There are exactly two waits,
// one after each refusal and none before the first attempt.
TEST_F(ReplaceLocked, SucceedsOnceAShortHoldEnds) {
    ScopedReplaceSeams seams(
        record([](int attempt) { return attempt <= 2 ? std::optional(REFUSED) : std::nullopt; }));
    _replace_locked(tmp, target);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(waits, (std::vector<double>{0.6, 1.2}));
    EXPECT_EQ(testing::read_bytes(target), "new plot");
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

// A failure not marked as a refusal is neither retried nor waited for, yet it still surfaces as
// FileLocked carrying the system's text. The inner catch checks the text and rethrows, so
// EXPECT_THROW also checks the type.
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
    // Asking the system directly gives its own wording for a missing source, so the test needs no
    // platform-specific text.
    const auto missing = platform::replace_file(tmp, target);  // what the system says to it
    ASSERT_TRUE(missing);
    ScopedReplaceSeams seams(record(nullptr));  // the real replace
    try {
        _replace_locked(tmp, target);
        FAIL() << "expected FileLocked";
    } catch (const FileLocked& e) {
        EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + missing->text + "]");
    }
    // A missing temporary file is not a refusal, so it gets one attempt and no wait.
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(waits.empty());
}

// With zero attempts allowed, nothing is tried, yet the call still throws FileLocked. The
// temporary file is removed and the target is untouched.
TEST_F(ReplaceLocked, NoAttemptsStillEndsInFileLocked) {
    ScopedReplaceSeams seams(record(nullptr));
    EXPECT_THROW(_replace_locked(tmp, target, 0), FileLocked);
    EXPECT_EQ(attempts, 0);
    EXPECT_FALSE(std::filesystem::exists(tmp));
    EXPECT_EQ(testing::read_bytes(target), "old plot");
}

TEST_F(ReplaceLocked, HeldTargetIsRefusedAfterEveryWait) {
    FileHold hold(target);
    // Where this system or process cannot hold a file, the refusal is injected; otherwise the
    // real replace is refused, with the system's own words.
    std::string refusal = "held";
    // When the hold works, the test first proves the real replace is refused and classed as a
    // refusal. That refusal's text becomes the expected bracketed text.
    if (hold.on()) {
        const auto direct = platform::replace_file(tmp, target);
        ASSERT_TRUE(direct && direct->refused);
        refusal = direct->text;
    }
    // With a working hold, a null outcome lets every attempt hit the real, held file; otherwise
    // every attempt gets an injected refusal.
    ScopedReplaceSeams seams(record(
        hold.on() ? nullptr : std::function<std::optional<platform::OsFailure>(int)>([](int) {
            return platform::OsFailure{true, "held"};
        })));
    try {
        _replace_locked(tmp, target);
        FAIL() << "expected FileLocked";
    } catch (const FileLocked& e) {
        EXPECT_EQ(std::string(e.what()), LOCKED_TEXT + refusal + "]");
    }
    EXPECT_EQ(attempts, 6);
    EXPECT_EQ(waits.size(), 6u);
    EXPECT_EQ(testing::read_bytes(target), "old plot");
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

// A missing source must come back as a non-refusal with some text. A held target must come back as
// a refusal, and the target must keep its content.
TEST(PlatformReplace, TellsRefusalsFromOtherFailures) {
    TempDir dir;
    const std::string target = dir.file("t.pdf"), from = dir.file("f.tmp");
    testing::write_bytes(target, "t");
    const auto missing = platform::replace_file(from, target);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->refused);
    EXPECT_NE(missing->text, "");

    testing::write_bytes(from, "f");
    FileHold hold(target);
    if (!hold.on()) GTEST_SKIP() << "this system or process cannot hold a file";
    const auto refused = platform::replace_file(from, target);
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->refused);
    EXPECT_NE(refused->text, "");
    EXPECT_EQ(testing::read_bytes(target), "t");
}

// crop_pdf's overwrite and the locked target.
class OverwriteLocked : public ::testing::Test {
protected:
    TempDir dir;
};

// Overwriting the source with every replace refused gives six waits and then FileLocked. The
// source bytes are unchanged and the folder holds only plan.pdf, so the temporary result was
// deleted.
TEST_F(OverwriteLocked, SourceStaysAndNoTemporaryFileRemains) {
    const std::string src = dir.file("plan.pdf");
    pdfmaker::write_pdf(testing::one_page(pdfmaker::page_with_box(612, 792, 100, 100, 300, 300)),
                        src);
    const std::string before = testing::read_bytes(src);
    std::vector<double> waits;
    ScopedReplaceSeams seams(
        ReplaceSeams{[&](double s) { waits.push_back(s); },
                     [](const std::string&, const std::string&) { return std::optional(REFUSED); },
                     {}});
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

// The output is a different file from the source, so a failing save must surface as a plain
// CropError and never as FileLocked. The FileLocked handler is placed before the CropError one so
// that it is told apart.
TEST_F(OverwriteLocked, AStraightSaveNeverReportsALock) {
    const std::string src = dir.file("plan.pdf");
    pdfmaker::write_pdf(testing::one_page(pdfmaker::page_with_box(612, 792, 100, 100, 300, 300)),
                        src);
    const std::string out = dir.file("plan_cropped.pdf");
    testing::write_bytes(out, "an older output");
    FileHold hold(out);
    // Without a held file, a folder that is not empty in the output's place makes the save
    // fail (MuPDF removes what stands at the output path before it writes).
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
