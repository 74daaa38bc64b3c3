// crop_pdf end to end on fixture PDFs: the crop box written for each kind of page, the pages
// left alone, the output paths, the overwrite, the marker and cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <ostream>
#include <string>

#include "crop/crop.h"
#include "crop/files.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;
using testing::user_box;

// US Letter in points.
constexpr double LW = 612, LH = 792;  // Letter

// One page in, one page out: what crop_pdf leaves in the file.
struct PageCase {
    const char* name;
    PageSpec page;
    double margin;
    // Page-space crop expected; nothing: the page is left with crop box = media box.
    std::optional<Box> crop;
    // Looser only for the raster cases, whose edges come from rendered pixels.
    double tolerance = 0.01;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// Changes a copy so that a case can be built inline from a base page.
PageSpec with(PageSpec p, auto&& change) {
    change(p);
    return p;
}

PageSpec box_page(double x0, double y0, double x1, double y1) {
    return page_with_box(LW, LH, x0, y0, x1, y1);
}

// Four strokes at inset from each edge. With inset 36 and width 2, each stroke reaches 1 pt
// outward, giving 35 to 612 - 35 = 577 and 35 to 792 - 35 = 757.
PageSpec border_page(double inset, double width) {
    PageSpec p;
    p.shapes = {Shape::line(inset, inset, LW - inset, inset, width),
                Shape::line(LW - inset, inset, LW - inset, LH - inset, width),
                Shape::line(LW - inset, LH - inset, inset, LH - inset, width),
                Shape::line(inset, LH - inset, inset, inset, width)};
    return p;
}

// A scan of Letter at 1 pixel per point with a dark block over page-space (x0, y0)-(x1, y1).
PageSpec scan_page(int x0, int y0, int x1, int y1, std::uint8_t paper = 255) {
    PageSpec p;
    // paper is the grey level of the blank scan; 255 is white.
    p.image = testing::scan_with_block(612, 792, x0, y0, x1, y1, paper);
    return p;
}

class CropPage : public ::testing::TestWithParam<PageCase> {
protected:
    TempDir dir;
};

TEST_P(CropPage, WritesTheExpectedCropBox) {
    const PageCase& c = GetParam();
    const std::string src = dir.file("in.pdf"), out = dir.file("out.pdf");
    write_pdf(testing::one_page(c.page), src);
    // Kept to prove the source bytes are unchanged after the crop.
    const std::string before = testing::read_bytes(src);

    const CropResult r = crop_pdf(src, out, c.margin);

    EXPECT_EQ(r.total, 1);
    // A page counts as cropped only when the case expects a crop box.
    EXPECT_EQ(r.cropped, c.crop ? 1 : 0);
    EXPECT_EQ(testing::read_bytes(src), before) << "the source must stay untouched";
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.pages.size(), 1u);
    const PageInfo& pg = info.pages[0];
    EXPECT_EQ(pg.rotate, c.page.rotate) << "the rotation comes back as it was";
    ASSERT_TRUE(pg.crop.has_value()) << "every page leaves with a crop box";
    // The media box is placed by the page's origin, so the offset cases check it too.
    const Box media{c.page.origin_x, c.page.origin_y, c.page.origin_x + c.page.width,
                    c.page.origin_y + c.page.height};
    testing::expect_box_near(pg.media, media, 1e-3, "media box unchanged");
    if (c.crop) {
        // The expected box is relative to the media box's lower-left corner, as OffsetMediaBox
        // shows. user_box gets the origin and height to compare it with the box written.
        testing::expect_box_near(*pg.crop,
                                 user_box(c.page.origin_x, c.page.origin_y, c.page.height,
                                          c.crop->x0, c.crop->y0, c.crop->x1, c.crop->y1),
                                 c.tolerance, "crop box");
    } else {
        testing::expect_box_near(*pg.crop, media, 1e-3, "skipped page: crop box = media box");
    }
    EXPECT_TRUE(already_cropped(out));
}

// Worked cases: box 100..300 with margin 10 gives 90..310. Margin -150 on x 100..300 gives
// 250..150, reordered to 150..250, and y 100..700 becomes 250..550. A drawing 0.6 pt in from both
// sides is cropped, while 0.4 pt is skipped. A box at 5..607 grown by margin 10 passes every edge,
// so it is skipped.
INSTANTIATE_TEST_SUITE_P(
    Pages, CropPage,
    ::testing::Values(
        PageCase{"FilledBoxPlusMargin", box_page(100, 150, 300, 400), 10, Box{90, 140, 310, 410}},
        PageCase{"BorderOfFourLinesIsKeptWhole", border_page(36, 2), 0, Box{35, 35, 577, 757}},
        PageCase{"HairlineBorderIsKept", border_page(40, 0), 0, Box{39.99, 39.99, 572.01, 752.01}},
        PageCase{"RotatedPageIsCroppedInItsUnrotatedSpace",
                 with(box_page(100, 150, 300, 400), [](PageSpec& p) { p.rotate = 90; }), 10,
                 Box{90, 140, 310, 410}},
        PageCase{"UpsideDownPage",
                 with(box_page(50, 60, 200, 300), [](PageSpec& p) { p.rotate = 180; }), 5,
                 Box{45, 55, 205, 305}},
        PageCase{"OffsetMediaBox",
                 with(box_page(100, 150, 300, 400),
                      [](PageSpec& p) {
                          // The media box moves to (1000, -500)..(1612, 292), yet the expected
                          // crop stays relative to it.
                          p.origin_x = 1000;
                          p.origin_y = -500;
                      }),
                 10, Box{90, 140, 310, 410}},
        PageCase{"InheritedBoxesAndRotation",
                 with(box_page(100, 150, 300, 400),
                      [](PageSpec& p) {
                          // With inherit_boxes, a crop box and rotation of 270 are set as well,
                          // and the expected crop still matches the plain box plus margin.
                          p.origin_x = 20;
                          p.origin_y = 30;
                          p.rotate = 270;
                          p.inherit_boxes = true;
                          p.crop_box = Box{20, 30, 200, 300};
                      }),
                 10, Box{90, 140, 310, 410}},
        PageCase{"OldCropBoxIsResetBeforeMeasuring",
                 with(box_page(100, 150, 500, 700),
                      [](PageSpec& p) {
                          // The old crop box cuts into the drawing. The expected crop is the whole
                          // drawing, so the old box is ignored when measuring.
                          p.crop_box = Box{0, 0, 200, 200};
                      }),
                 0, Box{100, 150, 500, 700}},
        PageCase{"SkippedPageLosesItsOldCropBox",
                 with(PageSpec{},
                      [](PageSpec& p) {
                          // A blank page with an old crop box. The test's else branch expects that
                          // box reset to the media box.
                          p.crop_box = Box{10, 10, 300, 300};
                      }),
                 10, std::nullopt},
        PageCase{"BlankPageIsSkipped", PageSpec{}, 10, std::nullopt},
        PageCase{"BlankRotatedPageKeepsItsRotation",
                 with(PageSpec{}, [](PageSpec& p) { p.rotate = 90; }), 10, std::nullopt},
        PageCase{"DrawingWithinTheMarginOfEveryEdgeIsSkipped", box_page(5, 5, 607, 787), 10,
                 std::nullopt},
        PageCase{"SixTenthsFreeEachSideIsCropped", box_page(0.6, 0, 611.4, 792), 0,
                 Box{0.6, 0, 611.4, 792}},
        PageCase{"FourTenthsFreeEachSideIsSkipped", box_page(0.4, 0, 611.6, 792), 0, std::nullopt},
        PageCase{"SmallMarkIsSkipped", box_page(300, 300, 320, 320), 14, std::nullopt},
        PageCase{"ContentOffThePageIsSkipped", box_page(700, 100, 900, 300), 5, std::nullopt},
        // A stray folio 290 pt below the page, a label beyond its right edge: no content.
        PageCase{"TextWhollyOutsideThePageIsNotContent",
                 with(box_page(100, 150, 300, 400),
                      [](PageSpec& p) {
                          // y = 792 + 290 = 1082 and x = 612 + 20 = 632 lie off the 612 by 792
                          // page, so the expected crop is the box plus margin alone.
                          p.shapes.push_back(Shape::label(300, LH + 290, "290", 10));
                          p.shapes.push_back(Shape::label(LW + 20, 500, "OCR TEXT", 10));
                      }),
                 10, Box{90, 140, 310, 410}},
        PageCase{"WhiteBackgroundMeasuresAsFullPage",
                 with(box_page(100, 100, 200, 200),
                      [](PageSpec& p) {
                          // Inserted first so it is drawn under the box. The page then measures as
                          // fully inked and is skipped.
                          p.shapes.insert(p.shapes.begin(),
                                          Shape::rect(0, 0, LW, LH).filled(WHITE));
                      }),
                 10, std::nullopt},
        PageCase{"NegativeMarginCrossingIsReordered", box_page(100, 100, 300, 700), -150,
                 Box{150, 250, 250, 550}},
        // The raster fallback: 100 dpi rendering, so edges are good to about a pixel (0.72 pt)
        // plus what JPEG does to a sharp edge.
        PageCase{"ScanIsMeasuredByItsPixels", scan_page(100, 200, 400, 600), 10,
                 Box{90, 190, 410, 610}, 2.5},
        // Edges on the JPEG's 8-pixel grid, so that no ringing darkens the grey paper.
        PageCase{"LightGreyPaperCountsAsPaper", scan_page(152, 152, 352, 504, 247), 0,
                 Box{152, 152, 352, 504}, 1.5},
        PageCase{
            "ScanWithAStampIsMeasuredByTheStampAlone",
            with(scan_page(100, 100, 500, 700),
                 [](PageSpec& p) { p.shapes.push_back(Shape::rect(400, 600, 580, 760).filled()); }),
            0, Box{400, 600, 580, 760}},
        PageCase{
            "ScanWithATinyStampIsSkipped",
            with(scan_page(100, 100, 500, 700),
                 [](PageSpec& p) { p.shapes.push_back(Shape::rect(500, 700, 520, 720).filled()); }),
            5, std::nullopt},
        PageCase{"BlankScanIsSkipped", scan_page(0, 0, 0, 0, 250), 10, std::nullopt}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

class CropPdf : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(CropPdf, CountsCroppedPagesOfAMixedSet) {
    DocSpec doc;
    // Page 0 is cropped, page 1 is blank, page 2's drawing fills the page, and page 3 is cropped:
    // 2 of 4.
    doc.pages = {box_page(100, 100, 300, 300), PageSpec{}, box_page(0, 0, LW, LH),
                 with(box_page(50, 50, 150, 400), [](PageSpec& p) { p.rotate = 90; })};
    const std::string src = dir.file("set.pdf"), out = dir.file("set_cropped.pdf");
    write_pdf(doc, src);
    const CropResult r = crop_pdf(src, out, 10);
    EXPECT_EQ(r.cropped, 2);
    EXPECT_EQ(r.total, 4);
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.pages.size(), 4u);
    EXPECT_EQ(info.pages[1].rotate, 0);
    // own_rotate is false: the file holds no rotate entry for this page.
    EXPECT_FALSE(info.pages[1].own_rotate) << "a rotation of 0 is not written";
    EXPECT_EQ(info.pages[3].rotate, 90);
    // Box 50..150 by 50..400 with margin 10 gives 40..160 by 40..410.
    testing::expect_box_near(*info.pages[3].crop, user_box(0, 0, LH, 40, 40, 160, 410), 0.01);
}

TEST_F(CropPdf, FileWithNothingToCropIsStillWrittenAndMarked) {
    DocSpec doc;
    // The second page's 1,2,3,4 crop box must come back equal to the media box.
    doc.pages = {PageSpec{}, with(PageSpec{}, [](PageSpec& p) { p.crop_box = Box{1, 2, 3, 4}; })};
    const std::string src = dir.file("blank.pdf"), out = dir.file("blank_cropped.pdf");
    write_pdf(doc, src);
    const CropResult r = crop_pdf(src, out, 10);
    EXPECT_EQ(r.cropped, 0);
    EXPECT_EQ(r.total, 2);
    // Even with nothing cropped, the output file exists and carries the marker.
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(already_cropped(out));
    for (const PageInfo& p : read_pdf(out).pages) testing::expect_box_near(*p.crop, p.media, 1e-3);
}

TEST_F(CropPdf, CreatesTheOutputFolderAndOverwritesAnOldOutput) {
    const std::string src = dir.file("plan.pdf");
    write_pdf(testing::one_page(box_page(100, 100, 300, 300)), src);
    // Two folder levels that do not yet exist.
    const std::string nested = (dir.path() / "Cropped" / "deeper" / "plan.pdf").string();
    EXPECT_EQ(crop_pdf(src, nested, 10).cropped, 1);
    EXPECT_TRUE(already_cropped(nested));

    const std::string old = dir.file("plan_cropped.pdf");
    // An existing unrelated file at the output path is replaced.
    testing::write_bytes(old, "an older, unrelated file");
    EXPECT_EQ(crop_pdf(src, old, 10).cropped, 1);
    EXPECT_TRUE(already_cropped(old));
}

TEST_F(CropPdf, OverwriteReplacesTheSourceAndLeavesNoTemporaryFile) {
    const std::string src = dir.file("plan.pdf");
    write_pdf(testing::one_page(box_page(100, 100, 300, 300)), src);
    const CropResult r = crop_pdf(src, src, 10);
    EXPECT_EQ(r.cropped, 1);
    EXPECT_TRUE(already_cropped(src));
    // Box 100..300 with margin 10 gives 90..310 on both axes.
    testing::expect_box_near(*read_pdf(src).pages[0].crop, user_box(0, 0, LH, 90, 90, 310, 310),
                             0.01);
    // Only plan.pdf remains, so no temporary file is left.
    EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plan.pdf"});
}

TEST_F(CropPdf, OverwriteOfAReadOnlySourceSucceeds) {
    const std::string src = dir.file("plan.pdf");
    write_pdf(testing::one_page(box_page(100, 100, 300, 300)), src);
    // Only read permission is left, yet an overwrite must still replace the file.
    std::filesystem::permissions(
        src, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(crop_pdf(src, src, 10).cropped, 1);
    EXPECT_TRUE(already_cropped(src));
    EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plan.pdf"});
}

TEST_F(CropPdf, AnotherSpellingOfTheSourceIsAnOverwriteToo) {
    // A straight save to the file MuPDF is still reading would truncate it under its feet.
    DocSpec doc;
    for (int i = 0; i < 30; ++i) doc.pages.push_back(box_page(100, 100, 300 + i, 300));
    const std::string src = dir.file("plan.pdf");
    write_pdf(doc, src);
    // The "." makes the text differ from src, as the assert below ensures, while naming the same
    // file.
    const std::string same = (dir.path() / "." / "plan.pdf").string();
    ASSERT_NE(same, src);
    const CropResult r = crop_pdf(src, same, 10);
    EXPECT_EQ(r.cropped, 30);
    EXPECT_EQ(read_pdf(src).pages.size(), 30u);
    EXPECT_TRUE(already_cropped(src));
    EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plan.pdf"});
}

// Folder and file names beyond ASCII, given as UTF-8 text, reach the file system whole (on
// Windows as UTF-16), for a straight save and for an overwrite.
TEST_F(CropPdf, NamesBeyondAsciiAreReadAndWrittenWhole) {
    // Turns a path into its UTF-8 bytes in a plain std::string, since u8string holds char8_t.
    const auto utf8 = [](const std::filesystem::path& p) {
        const std::u8string u = p.u8string();
        return std::string(u.begin(), u.end());
    };
    // The names are given as escaped UTF-8 bytes and reach the file system through fs_path.
    const std::filesystem::path folder = dir.path() / fs_path("Pl\xc3\xa4ne \xe6\xa5\xbc");
    std::filesystem::create_directories(folder);
    const std::string src = utf8(folder / fs_path("Grundri\xc3\x9f \xf0\x9f\x93\x90.pdf"));
    const std::string out = utf8(folder / fs_path("Grundri\xc3\x9f \xf0\x9f\x93\x90_cropped.pdf"));
    write_pdf(testing::one_page(box_page(100, 100, 300, 300)), src);
    EXPECT_EQ(crop_pdf(src, out, 10).cropped, 1);
    EXPECT_TRUE(already_cropped(out));
    // A straight save leaves the source unmarked.
    EXPECT_FALSE(already_cropped(src));
    EXPECT_EQ(crop_pdf(src, src, 10).cropped, 1);
    EXPECT_TRUE(already_cropped(src));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    // After both saves the folder holds exactly the source and its cropped copy.
    EXPECT_EQ(names, (std::vector<std::string>{file_name(src), file_name(out)}));
}

TEST_F(CropPdf, CancelledCropWritesNothing) {
    const std::string src = dir.file("plan.pdf");
    write_pdf(testing::one_page(box_page(100, 100, 300, 300)), src);
    const std::string before = testing::read_bytes(src);
    // Set before the call, so the crop stops before writing for both a separate output and an
    // overwrite.
    const std::atomic<bool> cancel{true};
    for (const std::string& out : {dir.file("plan_cropped.pdf"), src}) {
        EXPECT_THROW(crop_pdf(src, out, 10, &cancel), CropCancelled) << out;
        EXPECT_EQ(testing::read_bytes(src), before);
        EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plan.pdf"});
    }
    // A flag that stays false lets the crop finish normally.
    const std::atomic<bool> go_on{false};
    EXPECT_EQ(crop_pdf(src, dir.file("plan_cropped.pdf"), 10, &go_on).cropped, 1);
}

}  // namespace
}  // namespace trimlet::crop
