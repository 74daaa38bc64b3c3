// Hostile pages from tiny files: a crop takes bounded time and memory whatever the page holds,
// gives way to a stop request at once, and fails with a clear message, leaving the source as
// it was, when a page is beyond its limits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "crop/crop.h"
#include "crop/engine.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Timed on the steady clock, so a change to the system clock during a run cannot shorten or
// stretch the measured seconds.
double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// When cropped is true, error stays empty; when it is false, error holds the CropError's what()
// text.
struct Outcome {
    bool cropped = false;  // crop_pdf returned
    std::string error;     // its message otherwise
};

// Only CropError is turned into an Outcome, so a test can compare the message; any other exception
// thrown by crop_pdf passes through to the caller.
Outcome try_crop(const std::string& src, const std::string& out,
                 const std::atomic<bool>* cancel = nullptr) {
    try {
        crop_pdf(src, out, 10, cancel);
        return {true, {}};
    } catch (const CropError& e) {
        return {false, e.what()};
    }
}

// The budget object lives for the whole test, so both runs below measure under the same 0.5 second
// page budget.
TEST(Limits, PageOverTheTimeBudgetFailsTheFileAndWritesNothing) {
    TempDir dir;
    const std::string src = dir.file("plot.pdf");
    write_pdf(testing::one_page(exponential_forms(40)), src);
    const std::string before = testing::read_bytes(src);
    ScopedPageTimeBudget budget(0.5);

    // The same failure is checked twice: once writing a separate output and once overwriting the
    // source in place. After each run the source bytes must be unchanged and the folder must hold
    // only the source, so no partial output or leftover file may remain.
    for (const std::string& out : {dir.file("plot_cropped.pdf"), src}) {
        const auto t0 = Clock::now();
        const Outcome o = try_crop(src, out);
        EXPECT_LT(seconds_since(t0), 5.0) << out;
        EXPECT_FALSE(o.cropped);
        EXPECT_EQ(o.error,
                  "plot.pdf: page 1 is too complex to measure within the time limit - not cropped");
        EXPECT_EQ(testing::read_bytes(src), before);
        EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"});
    }
}

TEST(Limits, PagesWithinTheBudgetAreMeasuredWhole) {
    // 2^12 copies of one square: slow enough to be watched, far within the budget.
    TempDir dir;
    const std::string src = dir.file("plot.pdf"), out = dir.file("out.pdf");
    write_pdf(testing::one_page(exponential_forms(12)), src);
    // The expected crop box is the content widened by the margin of 10 on every side: the copies
    // span (100, 100) to (300, 400) in user space, giving 90, 90, 310, 410.
    const CropResult r = crop_pdf(src, out, 10);
    EXPECT_EQ(r.cropped, 1);
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.pages.size(), 1u);
    testing::expect_box_near(*info.pages[0].crop, Box{90, 90, 310, 410}, 0.01, "crop box");
}

// The stopper thread raises the flag after 300 ms and records when it did. The crop must then
// throw CropCancelled, not return, within one second of that moment. It overwrites the source,
// which must stay as it was with nothing else left in the folder.
TEST(Limits, StopRequestEndsAHostilePageWithinASecond) {
    TempDir dir;
    const std::string src = dir.file("plot.pdf");
    write_pdf(testing::one_page(exponential_forms(40)), src);
    const std::string before = testing::read_bytes(src);
    std::atomic<bool> cancel{false};
    Clock::time_point asked{};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        asked = Clock::now();
        cancel = true;
    });
    try {
        crop_pdf(src, src, 10, &cancel);
        ADD_FAILURE() << "the crop was not stopped";
    } catch (const CropCancelled&) {
    }
    // Timed from the moment the flag was raised to the moment the exception was caught, not from
    // the start of the crop.
    const double late = seconds_since(asked);
    stopper.join();
    EXPECT_LT(late, 1.0);
    EXPECT_EQ(testing::read_bytes(src), before);
    EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"});
}

// ---- rotation ---------------------------------------------------------------------------------

TEST(Limits, RotationOfTheSmallestIntIsNormalisedWithoutOverflow) {
    // Runs once with the rotation on the page itself and once with inherit_boxes set.
    for (const bool inherited : {false, true}) {
        TempDir dir;
        PageSpec p = page_with_box(612, 792, 100, 150, 300, 400);
        p.rotate = INT_MIN;
        p.inherit_boxes = inherited;
        const std::string src = dir.file("plot.pdf"), out = dir.file("out.pdf");
        write_pdf(testing::one_page(p), src);
        const CropResult r = crop_pdf(src, out, 10);
        EXPECT_EQ(r.cropped, 1) << inherited;
        const PdfInfo info = read_pdf(out);
        ASSERT_EQ(info.pages.size(), 1u);
        // -2147483648 = 232 (mod 360), nearest to 270: measured unrotated, turned back.
        EXPECT_EQ(info.pages[0].rotate, 270) << inherited;
        // user_box turns the page-space crop (90, 140, 310, 410) on the 792-high page into user
        // space (90, 382, 310, 652).
        testing::expect_box_near(*info.pages[0].crop,
                                 testing::user_box(0, 0, 792, 90, 140, 310, 410), 0.01,
                                 inherited ? "inherited" : "own");
    }
}

}  // namespace
}  // namespace trimlet::crop
