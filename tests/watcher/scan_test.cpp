// The scan pass driven pass by pass: a fake clock and a fake engine, real files in a
// temporary folder.
#include "watcher/scan.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "test_util.h"
#include "tests/support/system.h"
#include "tests/support/pdf_maker.h"
#include "watcher/fs.h"
#include "watcher/interrupt.h"

namespace trimlet::watcher {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// ---- Naming ---------------------------------------------------------------------------------

struct NameCase {
    // Source path in "/" form, output mode, expected output path, and whether is_our_output counts
    // the source as the watcher's own output.
    const char* src;
    const char* mode;
    const char* output;
    bool ours;
};

class Naming : public ::testing::TestWithParam<NameCase> {};

// The table's paths written with "/", taken with this platform's separator.
std::string native(const char* path) {
    std::string s = path;
    for (char& c : s) {
        // Only '/' is replaced, so where PATH_SEP is '/' the table is used as written.
        if (c == '/') c = PATH_SEP;
    }
    return s;
}

TEST_P(Naming, OutputPathAndOwnOutput) {
    const std::string src = native(GetParam().src);
    EXPECT_EQ(output_path_for(src, GetParam().mode), native(GetParam().output));
    EXPECT_EQ(is_our_output(src, GetParam().mode), GetParam().ours);
}

// Rules the table fixes: suffix puts _cropped before the extension and keeps its case; "same"
// returns the source itself; modes are case-sensitive, so "Same" and the unknown "copy" name like
// suffix; a leading dot starts no extension, so .pdf becomes .pdf_cropped; only suffix mode treats
// a _cropped name, in any case, as its own output.
INSTANTIATE_TEST_SUITE_P(
    Paths, Naming,
    ::testing::Values(
        NameCase{"/p/plan.pdf", "suffix", "/p/plan_cropped.pdf", false},
        NameCase{"/p/PLAN.PDF", "suffix", "/p/PLAN_cropped.PDF", false},
        NameCase{"/p/plan.pdf", "subfolder", "/p/Cropped/plan.pdf", false},
        NameCase{"/p/plan.pdf", "same", "/p/plan.pdf", false},
        NameCase{"/p/plan.pdf", "copy", "/p/plan_cropped.pdf", false},
        NameCase{"/p/plan.pdf", "Same", "/p/plan_cropped.pdf", false},
        NameCase{"/p/a.b.pdf", "suffix", "/p/a.b_cropped.pdf", false},
        NameCase{"/p/.pdf", "suffix", "/p/.pdf_cropped", false},
        NameCase{"/p/..pdf", "suffix", "/p/..pdf_cropped", false},
        NameCase{"/p/noext", "suffix", "/p/noext_cropped", false},
        NameCase{"/x.pdf", "suffix", "/x_cropped.pdf", false},
        NameCase{"/x.pdf", "subfolder", "/Cropped/x.pdf", false},
        NameCase{"rel.pdf", "suffix", "rel_cropped.pdf", false},
        NameCase{"/p/plan_cropped.pdf", "suffix", "/p/plan_cropped_cropped.pdf", true},
        NameCase{"/p/PLAN_CROPPED.Pdf", "suffix", "/p/PLAN_CROPPED_cropped.Pdf", true},
        NameCase{"/p/plan_cropped.pdf", "copy", "/p/plan_cropped_cropped.pdf", false},
        NameCase{"/p/plan_cropped.pdf", "subfolder", "/p/Cropped/plan_cropped.pdf", false},
        NameCase{"/p/plan_cropped.pdf", "same", "/p/plan_cropped.pdf", false}));

// ---- Fakes ----------------------------------------------------------------------------------

class FakeClock final : public Clock {
public:
    // Starts at the real wall clock, so file times set from _wall_clock compare sensibly with the
    // scan's idea of now.
    double t = _wall_clock();
    std::vector<double> sleeps;
    double now() override { return t; }
    // Records each pause and moves time on instead of waiting; a negative pause throws, so a
    // wrongly computed wait fails the test.
    void sleep(double s) override {
        if (s < 0) throw std::invalid_argument("negative");
        sleeps.push_back(s);
        t += s;
    }
};

// Writes every output with the marker, unless a scripted step for the source says otherwise.
class FakeCropper final : public Cropper {
public:
    using Step = std::function<crop::CropResult(const std::string& src, const std::string& out)>;
    // Per-source queue of steps, taken front first; once a source's queue is empty its crops fall
    // back to the default write.
    std::map<std::string, std::deque<Step>> script;
    // Paths that already_cropped reports, standing in for the marker a real crop leaves in the
    // file.
    std::set<std::string> marked;
    std::vector<std::string> calls;
    std::vector<double> margins;
    // Runs before the step, inside the crop; tests use it to move the fake clock or request a stop
    // mid-pass.
    std::function<void(const std::string&)> on_call;

    crop::CropResult crop_pdf(const std::string& src, const std::string& out,
                              double margin) override {
        calls.push_back(src);
        margins.push_back(margin);
        if (on_call) on_call(src);
        // operator[] makes an empty queue for a source never scripted, which simply means the
        // default write.
        auto& steps = script[src];
        if (!steps.empty()) {
            Step step = steps.front();
            steps.pop_front();
            return step(src, out);
        }
        return write(src, out, {1, 1});
    }
    bool already_cropped(const std::string& path) override { return marked.count(path) > 0; }

    // Writes to a side file and renames it onto out, so out appears in one step, then marks it;
    // the result handed in, {1, 1} by default, is what the scan logs as 1/1 page(s).
    crop::CropResult write(const std::string&, const std::string& out, crop::CropResult r) {
        const fs::path tmp = out + ".fake";
        testing::write_file(tmp, "cropped");
        fs::rename(tmp, out);
        marked.insert(out);
        return r;
    }
};

// Throws FileLocked with the same text as LOCKED_MESSAGE, so the logged line can be compared
// whole.
FakeCropper::Step locked_step() {
    return [](const std::string&, const std::string&) -> crop::CropResult {
        throw crop::FileLocked(
            "plan.pdf is locked by another program (is it open in a PDF viewer?) - "
            "close it and re-plot. [Permission denied]");
    };
}
// The lambda captures the pointer, not the text, so msg must outlive the step; the tests pass
// string literals.
FakeCropper::Step failing_step(const char* msg) {
    return [msg](const std::string&, const std::string&) -> crop::CropResult {
        throw crop::CropError(msg);
    };
}

const char* const LOCKED_MESSAGE =
    "plan.pdf is locked by another program (is it open in a PDF viewer?) - close it and re-plot. "
    "[Permission denied]";

class Scan : public ::testing::Test {
protected:
    // The stop flag is cleared on both sides, since a stop request still set would make the next
    // pass throw Interrupted, here or in a later test.
    void SetUp() override {
        clear_stop();
        fs::create_directories(folder());
        // Margin 14 in suffix mode with opening after each crop, the values the log and margin
        // checks below expect; tests change fields before their first pass.
        project = Project{"Plans", folder(), 14, "suffix", true};
    }
    void TearDown() override { clear_stop(); }

    std::string folder() const { return _from_path(dir.path() / "in"); }
    std::string at(const std::string& name) const { return join_path(folder(), name); }

    // A file of size bytes; its modification time set when given (seconds from now).
    std::string put(const std::string& name, std::size_t size, std::optional<double> age = 100.0) {
        const std::string path = at(name);
        testing::write_file(path, std::string(size, 'x'));
        // The age counts back from the wall clock: put(name, 10) leaves a file 100 s old, and an
        // empty age keeps the time of the write.
        if (age) _set_mtime(path, _wall_clock() - *age);
        return path;
    }

    // Every pass hands over the locked map, so lock counts and cool-downs carry from pass to pass;
    // tests that call scan_folder without it get no such memory.
    void pass() { scan_folder(project, seen, processed, &locked, tools); }
    void passes(int n) {
        for (int i = 0; i < n; ++i) pass();
    }

    TempDir dir;
    Project project;
    FakeClock clock;
    FakeCropper cropper;
    SeenMap seen;
    ProcessedMap processed;
    LockedMap locked;
    std::vector<std::string> logs;
    std::vector<std::string> opened;
    // Log lines and opened paths are collected in order for the expectations.
    ScanTools tools{clock, cropper, [this](std::string_view m) { logs.emplace_back(m); },
                    [this](const std::string& p) { opened.push_back(p); }};
};

TEST_F(Scan, NewPdfIsCroppedOnTheSecondPassAtTheSameSizeThenLeftAlone) {
    const std::string src = put("plan.pdf", 100);
    pass();
    EXPECT_TRUE(cropper.calls.empty()) << "first sight only records it";
    pass();
    ASSERT_EQ(cropper.calls, std::vector<std::string>{src});
    EXPECT_EQ(cropper.margins.at(0), 14);
    EXPECT_EQ(logs, std::vector<std::string>{
                        "  [Plans] cropped 1/1 page(s) (0.0s)  ->  plan_cropped.pdf"});
    EXPECT_EQ(opened, std::vector<std::string>{at("plan_cropped.pdf")});
    // Source and output are both recorded with the output's time, so later passes skip the source
    // as processed and the output as our own name.
    const double out_mtime = _stat(at("plan_cropped.pdf"))->mtime;
    EXPECT_EQ(processed.at(src), out_mtime);
    EXPECT_EQ(processed.at(at("plan_cropped.pdf")), out_mtime);
    passes(3);
    EXPECT_EQ(cropper.calls.size(), 1u) << "processed, and its output is our own";
}

// A link to a PDF counts as that PDF: its target's size and time tell when it has arrived. A
// link that leads nowhere is passed over.
TEST_F(Scan, APdfReachedThroughALinkCountsWithItsTargetsSizeAndTime) {
    const fs::path target = dir / "elsewhere" / "plan.pdf";
    testing::write_file(target, std::string(100, 'x'));
    _set_mtime(target, _wall_clock() - 100);
    if (!trimlet::testing::make_file_symlink(target, _to_path(at("linked.pdf"))) ||
        !trimlet::testing::make_file_symlink(dir / "nowhere.pdf", _to_path(at("dangling.pdf"))))
        GTEST_SKIP() << "this system makes no symbolic links (fs_win_test covers Windows links)";
    pass();
    // The link is recorded under its own path with the target's numbers, and it is the link's path
    // that the second pass crops.
    ASSERT_EQ(seen.count(at("linked.pdf")), 1u);
    EXPECT_EQ(seen.at(at("linked.pdf")).size, 100u);
    EXPECT_EQ(seen.at(at("linked.pdf")).mtime, _stat(_from_path(target))->mtime);
    EXPECT_EQ(seen.count(at("dangling.pdf")), 0u);
    pass();
    EXPECT_EQ(cropper.calls, std::vector<std::string>{at("linked.pdf")});
}

TEST_F(Scan, CropTimeIsMeasuredAroundTheCropAlone) {
    put("plan.pdf", 100);
    // The clock moves 2.25 s between the readings taken around the crop, and the log shows it to
    // one decimal as 2.2s.
    cropper.on_call = [&](const std::string&) { clock.t += 2.25; };
    passes(2);
    EXPECT_EQ(logs.at(0), "  [Plans] cropped 1/1 page(s) (2.2s)  ->  plan_cropped.pdf");
}

TEST_F(Scan, GrowingOrEmptyFilesWaitForTwoEqualNonZeroSizes) {
    // Zero bytes never counts as arrived, however many passes agree; then 10 and 20 bytes differ,
    // and only the third pass at 20 matches the one before.
    const std::string src = put("plan.pdf", 0);
    passes(3);
    EXPECT_TRUE(cropper.calls.empty()) << "an empty file is never cropped";
    put("plan.pdf", 10);
    pass();
    put("plan.pdf", 20);
    pass();
    EXPECT_TRUE(cropper.calls.empty()) << "still growing";
    pass();
    EXPECT_EQ(cropper.calls, std::vector<std::string>{src});
}

TEST_F(Scan, BaselineMakesPdfsPresentAtStartCountAsObservedOnce) {
    const std::string src = put("plan.pdf", 100);
    put("other.txt", 5);
    // The baseline records only the PDF, as a first sighting, so one pass is enough to crop it.
    record_baseline(project, seen);
    EXPECT_EQ(seen.size(), 1u);
    pass();
    EXPECT_EQ(cropper.calls, std::vector<std::string>{src});
}

TEST_F(Scan, MarkerOnTheFileOrOnANewEnoughOutputMarksItProcessed) {
    const std::string marked = put("marked.pdf", 100);
    const std::string done = put("done.pdf", 100, 100);
    const std::string stale = put("stale.pdf", 100, 100);
    // done_cropped.pdf is 50 s old against a 100 s source, so its marker counts; stale_cropped.pdf
    // is 200 s old, older than its source, so that source is cropped anyway.
    put("done_cropped.pdf", 50, 50);    // newer than its source
    put("stale_cropped.pdf", 50, 200);  // older than its source
    cropper.marked = {marked, at("done_cropped.pdf"), at("stale_cropped.pdf")};
    passes(2);
    EXPECT_EQ(cropper.calls, std::vector<std::string>{stale});
    // A source skipped for a marker is still recorded, with its own modification time.
    EXPECT_EQ(processed.at(marked), _stat(marked)->mtime);
    EXPECT_EQ(processed.at(done), _stat(done)->mtime);
}

TEST_F(Scan, OtherModeOutputsAreKeptFromCroppingByTheirMarker) {
    project.output = "copy";
    const std::string src = put("plan.pdf", 100);
    passes(2);
    ASSERT_EQ(cropper.calls, std::vector<std::string>{src});
    // In copy mode plan_cropped.pdf is not ours by name, so only the marker the fake wrote keeps
    // it from being cropped in the next passes.
    EXPECT_TRUE(fs::exists(at("plan_cropped.pdf")));
    passes(3);
    EXPECT_EQ(cropper.calls.size(), 1u);
}

TEST_F(Scan, OnlyPdfFilesOfTheFolderItselfAreScanned) {
    const std::string upper = put("UPPER.PDF", 10);
    const std::string mixed = put("Mixed.Pdf", 10);
    put("notes.txt", 10);
    put("Cropped/inside.pdf", 10);
    put("sub/deeper.pdf", 10);
    // A folder named like a PDF is skipped, PDFs in subfolders are not reached, and
    // theirs_CROPPED.PDF is our own output in suffix mode, leaving the two top-level PDFs with odd
    // extension case.
    fs::create_directory(at("folder.pdf"));
    put("theirs_CROPPED.PDF", 10);
    passes(2);
    std::set<std::string> called(cropper.calls.begin(), cropper.calls.end());
    EXPECT_EQ(called, (std::set<std::string>{upper, mixed}));
}

TEST_F(Scan, StaleTemporariesGoBeforeAnyPdfIsHandled) {
    const std::string src = put("plan.pdf", 10);
    record_baseline(project, seen);
    struct Temp {
        const char* name;
        double age;
        bool removed;
    };
    // Removed are names running .pdf, anything, .tmp in any case and over 60 s old; notes.tmp has
    // no .pdf, plan.pdf.tmpx does not end in .tmp, and 59.5 s is too young.
    const std::vector<Temp> temps{{"plan.pdf.123.tmp", 61, true}, {"PLAN.PDF.9.TMP", 600, true},
                                  {"x.pdfy.tmp", 61, true},       {"plan.pdf.7.tmp", 59.5, false},
                                  {"notes.tmp", 600, false},      {"plan.pdf.tmpx", 600, false}};
    const double now = clock.t;
    // Ages count back from the fake clock, which is what the scan compares a temporary's time
    // with.
    for (const auto& t : temps) put(t.name, 3), _set_mtime(at(t.name), now - t.age);
    bool gone_before_crop = false;
    // Checked when the first crop starts, which shows removal comes first in the pass.
    cropper.on_call = [&](const std::string&) {
        gone_before_crop = !fs::exists(at("plan.pdf.123.tmp"));
    };
    pass();
    for (const auto& t : temps) EXPECT_EQ(!fs::exists(at(t.name)), t.removed) << t.name;
    EXPECT_TRUE(gone_before_crop);
    EXPECT_EQ(cropper.calls, std::vector<std::string>{src});
}

TEST_F(Scan, TemporaryAtExactlySixtySecondsStays) {
    put("plan.pdf.5.tmp", 3);
    _set_mtime(at("plan.pdf.5.tmp"), 1000.0);
    // The clock is set from the time read back, so the sixty seconds are measured from what the
    // file system stored.
    clock.t = _stat(at("plan.pdf.5.tmp"))->mtime + 60;
    pass();
    EXPECT_TRUE(fs::exists(at("plan.pdf.5.tmp")));
    // Sixty seconds exactly keeps it and 60.01 removes it: only a temporary strictly older than 60
    // s goes.
    clock.t += 0.01;
    pass();
    EXPECT_FALSE(fs::exists(at("plan.pdf.5.tmp")));
}

TEST_F(Scan, FailingCropIsTriedThreeTimesThenMarkedUntilTheFileChanges) {
    const std::string src = put("plan.pdf", 100);
    cropper.script[src] = {failing_step("bad xref"), failing_step("bad xref"),
                           failing_step("broken file")};
    // All three attempts happen within the second pass, each failure followed by a 1 s pause, and
    // only the last error is logged.
    passes(2);
    EXPECT_EQ(cropper.calls.size(), 3u);
    EXPECT_EQ(clock.sleeps, (std::vector<double>{1.0, 1.0, 1.0})) << "a pause after every failure";
    EXPECT_EQ(logs, std::vector<std::string>{"  [Plans] ERROR on plan.pdf: broken file"});
    // The failed file is recorded with its own time, so it waits until that time changes.
    EXPECT_EQ(processed.at(src), _stat(src)->mtime);
    passes(3);
    EXPECT_EQ(cropper.calls.size(), 3u) << "not tried again while unchanged";
    _set_mtime(src, _wall_clock() + 50);  // rewritten, same size
    pass();
    EXPECT_EQ(cropper.calls.size(), 4u) << "a newer file of the stored size goes at once";
    EXPECT_EQ(logs.back(), "  [Plans] cropped 1/1 page(s) (0.0s)  ->  plan_cropped.pdf");
}

TEST_F(Scan, FileStillArrivingIsWaitedForNotFailed) {
    project.output = "same";
    const std::string src = put("plan.pdf", 100);
    // SourceChanged on the first try, SourceIncomplete on the second; each ends the file's turn
    // without a pause or another attempt in that pass.
    cropper.script[src] = {
        [](const std::string&, const std::string&) -> crop::CropResult {
            throw crop::SourceChanged("plan.pdf changed while it was being cropped");
        },
        [](const std::string&, const std::string&) -> crop::CropResult {
            throw crop::SourceIncomplete("plan.pdf has no end-of-file marker yet");
        }};
    passes(2);
    ASSERT_EQ(cropper.calls.size(), 1u);
    EXPECT_TRUE(clock.sleeps.empty()) << "no further attempt on a file that is moving";
    EXPECT_TRUE(logs.empty()) << "a file that changed under the crop is no failure";
    // The file leaves processed too, so it must again be seen on two passes at one size.
    EXPECT_FALSE(processed.count(src));
    EXPECT_FALSE(seen.count(src)) << "observed afresh";

    passes(2);
    ASSERT_EQ(cropper.calls.size(), 2u) << "two agreeing passes again, then the next try";
    EXPECT_EQ(logs, std::vector<std::string>{"  [Plans] plan.pdf has no end-of-file marker yet"});
    EXPECT_TRUE(clock.sleeps.empty());
    passes(3);
    EXPECT_EQ(cropper.calls.size(), 2u) << "an incomplete file waits until it changes";
    EXPECT_EQ(logs.size(), 1u) << "and says so once";

    // Growing to 180 bytes is the change an incomplete file waits for; two passes at the new size
    // then crop it in place.
    put("plan.pdf", 180);  // the rest arrives
    passes(2);
    EXPECT_EQ(cropper.calls.size(), 3u);
    EXPECT_EQ(logs.back(), "  [Plans] cropped 1/1 page(s) (0.0s)  ->  plan.pdf");
}

TEST_F(Scan, OneFailureThenSuccessLogsOnlyTheSuccess) {
    const std::string src = put("plan.pdf", 100);
    cropper.script[src] = {failing_step("transient")};
    passes(2);
    EXPECT_EQ(cropper.calls.size(), 2u);
    EXPECT_EQ(clock.sleeps, std::vector<double>{1.0});
    EXPECT_EQ(logs, std::vector<std::string>{
                        "  [Plans] cropped 1/1 page(s) (0.0s)  ->  plan_cropped.pdf"});
}

TEST_F(Scan, NothingToCropIsLoggedAndNotOpened) {
    const std::string src = put("plan.pdf", 100);
    // A result of {0, 3} counts as nothing cropped: logged as left unchanged and not opened, yet
    // the output is still recorded.
    cropper.script[src] = {[&](const std::string& s, const std::string& o) {
        return cropper.write(s, o, {0, 3});
    }};
    passes(2);
    EXPECT_EQ(logs,
              std::vector<std::string>{"  [Plans] nothing to crop in plan.pdf - left unchanged"});
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(processed.count(at("plan_cropped.pdf")));
}

TEST_F(Scan, OpensOnlyWhenTheProjectAsks) {
    project.open_after = false;
    put("plan.pdf", 100);
    passes(2);
    // The crop is still logged; only the opening is left out.
    EXPECT_EQ(logs.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

TEST_F(Scan, SubfolderModeWritesIntoCroppedAndRecordsTheOutput) {
    project.output = "subfolder";
    const std::string src = put("plan.pdf", 100);
    passes(2);
    const std::string out = join_path(at("Cropped"), "plan.pdf");
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(logs.at(0), "  [Plans] cropped 1/1 page(s) (0.0s)  ->  plan.pdf");
    // Source and output share one recorded time.
    EXPECT_EQ(processed.at(out), processed.at(src));
}

TEST_F(Scan, SameModeTakesTheReplacedFilesTimeAsProcessed) {
    project.output = "same";
    const std::string src = put("plan.pdf", 100);
    passes(2);
    EXPECT_EQ(processed.at(src), _stat(src)->mtime);
    // In same mode output and source are one path, so one entry.
    EXPECT_EQ(processed.size(), 1u);
    passes(3);
    EXPECT_EQ(cropper.calls.size(), 1u);
    // After a restart the marker alone keeps it.
    SeenMap seen2;
    ProcessedMap processed2;
    record_baseline(project, seen2);
    scan_folder(project, seen2, processed2, tools);
    EXPECT_EQ(cropper.calls.size(), 1u);
}

TEST_F(Scan, LockedTargetCoolsDownRetriesAndGivesUpAtTwenty) {
    project.output = "same";
    const std::string src = put("plan.pdf", 100);
    // More locked steps than the test uses, so every attempt is refused until the script is
    // cleared.
    for (int i = 0; i < 25; ++i) cropper.script[src].push_back(locked_step());
    passes(2);
    ASSERT_EQ(cropper.calls.size(), 1u);
    EXPECT_TRUE(clock.sleeps.empty()) << "a locked failure makes no further attempt";
    EXPECT_EQ(logs, std::vector<std::string>{std::string("  [Plans] ") + LOCKED_MESSAGE +
                                             "  (will retry)"});
    // The count starts at 1 and the file leaves seen; the cool-down runs from this moment.
    EXPECT_EQ(locked.at(src).count, 1);
    EXPECT_FALSE(seen.count(src)) << "observed afresh after the cool-down";

    // At 29.9 s the file is still ignored; at exactly 30 s it is observed, and the pass after that
    // tries again.
    clock.t += 29.9;
    pass();
    EXPECT_FALSE(seen.count(src)) << "still cooling down";
    clock.t += 0.1;  // exactly 30 s
    pass();
    EXPECT_EQ(cropper.calls.size(), 1u) << "one pass to observe";
    pass();
    EXPECT_EQ(cropper.calls.size(), 2u);
    EXPECT_EQ(logs.size(), 1u) << "counts 2 to 19 log nothing";

    // Each round is 30 s of cool-down and two passes, one to observe and one to try: 18 rounds
    // take the calls from 2 to 20, when the scan gives up and records the file as processed.
    for (int count = 3; count <= 20; ++count) {
        clock.t += 30;
        passes(2);
    }
    EXPECT_EQ(cropper.calls.size(), 20u);
    EXPECT_EQ(logs.back(), "  [Plans] giving up on plan.pdf - still locked after 20 attempts");
    EXPECT_EQ(processed.at(src), _stat(src)->mtime);
    clock.t += 30;
    passes(3);
    EXPECT_EQ(cropper.calls.size(), 20u) << "given up until the file changes";

    // A newer time after giving up buys one attempt, and the count goes on from 20 instead of
    // starting again.
    _set_mtime(src, _wall_clock() + 10);
    clock.t += 30;
    passes(2);
    EXPECT_EQ(cropper.calls.size(), 21u) << "one attempt per change";
    EXPECT_EQ(logs.back(), "  [Plans] giving up on plan.pdf - still locked after 21 attempts");

    // With the script empty the next attempt succeeds and the file's count is removed.
    cropper.script[src].clear();
    _set_mtime(src, _wall_clock() + 20);
    clock.t += 30;
    passes(2);
    EXPECT_EQ(cropper.calls.size(), 22u);
    EXPECT_FALSE(locked.count(src)) << "a success clears the count";
}

TEST_F(Scan, WithoutALockedMapCountsDoNotCarryOver) {
    project.output = "same";
    const std::string src = put("plan.pdf", 100);
    cropper.script[src] = {locked_step(), locked_step()};
    record_baseline(project, seen);
    // Without the map each lock failure starts at count 1 with no cool-down: the next scan
    // observes and the one after retries.
    scan_folder(project, seen, processed, tools);
    scan_folder(project, seen, processed, tools);  // observes afresh
    scan_folder(project, seen, processed, tools);
    ASSERT_EQ(cropper.calls.size(), 2u) << "no cool-down without a map that remembers";
    EXPECT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[1].find("(will retry)"), std::string::npos) << "count starts at 1 again";
}

TEST_F(Scan, InterruptDuringACropRecordsNothingForTheFile) {
    const std::string src = put("plan.pdf", 100);
    cropper.script[src] = {
        [](const std::string&, const std::string&) -> crop::CropResult { throw Interrupted{}; }};
    pass();
    // Interrupted passes straight out of the scan, with no log, no pause and no entry in any map.
    EXPECT_THROW(pass(), Interrupted);
    EXPECT_TRUE(processed.empty());
    EXPECT_TRUE(locked.empty());
    EXPECT_TRUE(logs.empty());
    EXPECT_TRUE(clock.sleeps.empty()) << "not counted as a failed attempt";
    // The file is still in seen, so one pass takes it up again.
    pass();
    EXPECT_EQ(cropper.calls.size(), 2u) << "taken up again on the next run";
}

TEST_F(Scan, StopRequestEndsThePassBeforeTheNextFile) {
    put("a.pdf", 10);
    put("b.pdf", 10);
    record_baseline(project, seen);
    // The stop is requested during the first crop; the pass throws before the other PDF, whichever
    // of the two came first.
    cropper.on_call = [](const std::string&) { request_stop(); };
    EXPECT_THROW(pass(), Interrupted);
    EXPECT_EQ(cropper.calls.size(), 1u);
}

TEST_F(Scan, MissingFolderIsQuietAndTriedAgain) {
    project.folder = (dir.path() / "later").string();
    passes(2);
    EXPECT_TRUE(logs.empty());
    fs::create_directories(project.folder);
    // _to_path turns the UTF-8 join result into a native path for writing.
    testing::write_file(_to_path(join_path(project.folder, "plan.pdf")), "1234");
    passes(2);
    EXPECT_EQ(cropper.calls.size(), 1u) << "two passes each, having no baseline";
}

TEST_F(Scan, TwoProjectsOnOneFolderShareTheMapsAndCropOnce) {
    Project second = project;
    second.name = "Second";
    second.margin_pt = 3;
    put("plan.pdf", 100);
    // Both projects share seen, processed and locked: the first scan observes, the second
    // project's scan sees the same size and crops with its own margin 3 and name, and the shared
    // processed map stops both afterwards.
    scan_folder(project, seen, processed, &locked, tools);
    scan_folder(second, seen, processed, &locked, tools);
    ASSERT_EQ(cropper.calls.size(), 1u);
    EXPECT_EQ(cropper.margins.at(0), 3);
    EXPECT_EQ(logs.at(0).rfind("  [Second] cropped", 0), 0u) << logs.at(0);
    scan_folder(project, seen, processed, &locked, tools);
    scan_folder(second, seen, processed, &locked, tools);
    EXPECT_EQ(cropper.calls.size(), 1u);
}

// The real engine behind the seam: a stop request turns into Interrupted and writes nothing.
TEST(EngineCropper, StopRequestCancelsTheCropAndWritesNothing) {
    TempDir dir;
    const std::string src = (dir / "plan.pdf").string(), out = (dir / "plan_cropped.pdf").string();
    trimlet::pdfmaker::DocSpec doc;
    for (int i = 0; i < 3; ++i)
        doc.pages.push_back(trimlet::pdfmaker::page_with_box(612, 792, 100, 100, 300, 300));
    trimlet::pdfmaker::write_pdf(doc, src);
    EngineCropper engine;
    // A stop requested before the crop makes the engine throw Interrupted without writing or
    // marking anything.
    request_stop();
    EXPECT_THROW(engine.crop_pdf(src, out, 14), Interrupted);
    clear_stop();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(engine.already_cropped(src));
    // Once the flag is cleared the same source crops fully, 3 of 3 pages, and the output carries
    // the marker.
    const auto r = engine.crop_pdf(src, out, 14);
    EXPECT_EQ(r.cropped, 3);
    EXPECT_EQ(r.total, 3);
    EXPECT_TRUE(engine.already_cropped(out));
}

// A plotter that pauses longer than two polls while writing, with the file open all along: in
// mode "same" the half-written plot must never be swapped for a crop of it.
TEST_F(Scan, APlotPausedWhileArrivingIsNotReplacedUntilItIsWhole) {
    project.output = "same";
    EngineCropper engine;
    // Same clock, log and open as the fake tools but the real engine, so the file's real state
    // decides each outcome.
    ScanTools real{clock, engine, tools.log, tools.open};
    trimlet::pdfmaker::DocSpec doc;
    for (int i = 0; i < 3; ++i)
        doc.pages.push_back(trimlet::pdfmaker::page_with_box(612, 792, 100, 100, 300, 300));
    const std::string whole_path = (dir.path() / "whole.pdf").string();
    trimlet::pdfmaker::write_pdf(doc, whole_path);
    std::string whole;
    {
        std::ifstream in(whole_path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string src = at("plan.pdf");
    // Half of a whole three-page PDF, so the file lacks its ending.
    const std::string first_half = whole.substr(0, whole.size() / 2);
    {
        std::ofstream writer(src, std::ios::binary);
        writer << first_half << std::flush;
        // Four scans while the writer holds the file open: the engine's refusal is logged once
        // with (will retry) and the file is left untouched.
        for (int i = 0; i < 4; ++i) scan_folder(project, seen, processed, &locked, real);
        std::ifstream in(src, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                  first_half)
            << "left as the plotter wrote it";
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find("[still open for writing by another program]  (will retry)"),
                  std::string::npos)
            << logs[0];
    }
    // Closed half-way (a copy that failed, a writer that reopens the file to go on).
    clock.t += 30;
    // The 30 s covers the cool-down the open-file refusal started; with the writer closed, the
    // half file is reported once as lacking its end-of-file marker.
    for (int i = 0; i < 4; ++i) scan_folder(project, seen, processed, &locked, real);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(
        logs[1],
        "  [Plans] plan.pdf has no end-of-file marker yet - waiting for it to finish arriving");
    std::ofstream(src, std::ios::binary | std::ios::app) << whole.substr(first_half.size());
    // With the rest appended and the time moved on, size and time both change, ending the wait,
    // and two scans crop the whole plot in place.
    _set_mtime(src, _wall_clock() + 5);
    for (int i = 0; i < 2; ++i) scan_folder(project, seen, processed, &locked, real);
    EXPECT_EQ(logs.back(), "  [Plans] cropped 3/3 page(s) (0.0s)  ->  plan.pdf");
    EXPECT_TRUE(engine.already_cropped(src));
}

}  // namespace
}  // namespace trimlet::watcher
