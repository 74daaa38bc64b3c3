// Measuring a page: path boxes (fills by their geometry, strokes widened by the pen), text
// blocks, and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "crop/engine.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;

// stroke_box leaves the given rectangle where it is and widens it by half the pen width on each
// axis, as the matrix maps that width. For example, scale(4, 1) with width 2 turns the half-width
// of 1 into 4 along x and 1 along y. Adding a quarter turn swaps the two, so the widening becomes
// 1 along x and 4 along y.
TEST(StrokeBox, WidensByHalfTheLineWidthAsTheMatrixStretchesIt) {
    struct Case {
        const char* name;
        fz_matrix ctm;
        double width;
        double hx, hy;
    };
    // hx and hy are the widening expected along x and y. A width of 0 still widens by 0.01, while
    // a width of 0.03 keeps its own half-width of 0.015.
    const Case cases[] = {
        {"Identity", fz_identity, 2.0, 1.0, 1.0},
        {"PageFlip", fz_make_matrix(1, 0, 0, -1, 0, 792), 2.0, 1.0, 1.0},
        {"UniformScale", fz_scale(3, 3), 2.0, 3.0, 3.0},
        {"StretchedAlongX", fz_scale(4, 1), 2.0, 4.0, 1.0},
        {"QuarterTurnSwapsTheAxes", fz_concat(fz_scale(4, 1), fz_rotate(90)), 2.0, 1.0, 4.0},
        {"HairlineStillHasArea", fz_identity, 0.0, 0.01, 0.01},
        {"ThinLineKeepsItsWidth", fz_identity, 0.03, 0.015, 0.015},
    };
    for (const Case& c : cases) {
        const Rectangle r = stroke_box({100, 200, 300, 200}, c.ctm, c.width);
        EXPECT_NEAR(r.x0, 100 - c.hx, 1e-5) << c.name;
        EXPECT_NEAR(r.x1, 300 + c.hx, 1e-5) << c.name;
        EXPECT_NEAR(r.y0, 200 - c.hy, 1e-5) << c.name;
        EXPECT_NEAR(r.y1, 200 + c.hy, 1e-5) << c.name;
    }
}

// Opens page 0 of a fixture and measures it.
class Measure : public ::testing::Test {
protected:
    // Each call rewrites m.pdf in the fixture's folder and opens it with a fresh Context; nullopt
    // means the page measured as empty.
    std::optional<Rectangle> measure(const PageSpec& page) {
        const std::string path = dir.file("m.pdf");
        write_pdf(testing::one_page(page), path);
        Context ctx;
        Document doc = open_pdf(ctx, path);
        Page p = load_page(ctx, doc, 0);
        return content_rect(ctx, p);
    }
    TempDir dir;
};

// Because this is a void helper, a failing ASSERT_TRUE returns only from the helper, and the
// calling test carries on.
void expect_rect_near(const std::optional<Rectangle>& r, const Rectangle& e, double tol) {
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->x0, e.x0, tol);
    EXPECT_NEAR(r->y0, e.y0, tol);
    EXPECT_NEAR(r->x1, e.x1, tol);
    EXPECT_NEAR(r->y1, e.y1, tol);
}

// An expected value of nullopt means the page must measure as having no content at all.
struct PathCase {
    const char* name;
    Shape shape;
    std::string raw;  // extra operators in user space (Letter page)
    std::optional<Rectangle> expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class MeasurePaths : public Measure, public ::testing::WithParamInterface<PathCase> {};

// A Shape with no points (Shape{}) is not added, so raw-only cases put only their raw operators on
// the page. Presence is compared first, and the corners only when a box is expected.
TEST_P(MeasurePaths, BoxOfEachKindOfPath) {
    const PathCase& c = GetParam();
    PageSpec p;
    if (!c.shape.points.empty()) p.shapes.push_back(c.shape);
    p.raw_content = c.raw;
    const std::optional<Rectangle> got = measure(p);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (c.expected) expect_rect_near(got, *c.expected, 1e-3);
}

// Shape coordinates come back exactly as given, while raw operators are in user space and come
// back flipped. For example, the line from 50 to 150 at y 100 under a scale of 2 runs from 100 to
// 300 at user y 200, which is y 592 on the 792-high page. Its 2-point pen then gives 99..301 by
// 591..593. The half-width of 0.25 for a 0.5 pen gives 35.75..36.25. A box reaching past the 612 x
// 792 page is not clipped to it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MeasurePaths,
    ::testing::Values(
        PathCase{"FilledRectangleByItsGeometry", Shape::rect(100, 150, 300, 400).filled(), "",
                 Rectangle{100, 150, 300, 400}},
        // MuPDF's own stroked bounds would allow for miter joins: up to 10 line widths.
        PathCase{"StrokedRectangleGrowsByHalfItsWidthOnly", Shape::rect(100, 150, 300, 400, 2.0),
                 "", Rectangle{99, 149, 301, 401}},
        PathCase{"HorizontalBorderLineHasHeight", Shape::line(36, 36, 576, 36, 0.5), "",
                 Rectangle{35.75, 35.75, 576.25, 36.25}},
        PathCase{"VerticalHairlineIsWidenedALittle", Shape::line(50, 100, 50, 700, 0.0), "",
                 Rectangle{49.99, 99.99, 50.01, 700.01}},
        PathCase{"WhiteBackgroundCountsLikeInk", Shape::rect(0, 0, 612, 792).filled(WHITE), "",
                 Rectangle{0, 0, 612, 792}},
        PathCase{"FilledLineHasNoArea", Shape::line(100, 100, 400, 100).filled(), "", std::nullopt},
        // Line width 1 under a scale of 2: the pen is 2 points wide on the page.
        PathCase{"LineWidthFollowsTheMatrix", Shape{},
                 "q 2 0 0 2 0 0 cm 1 w 50 100 m 150 100 l S Q", Rectangle{99, 591, 301, 593}},
        PathCase{"ClipPathIsNoContent", Shape{}, "q 100 100 200 200 re W n Q", std::nullopt},
        PathCase{"PathBeyondThePageIsKept", Shape::rect(500, 700, 800, 900).filled(), "",
                 Rectangle{500, 700, 800, 900}}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A page with no content measures as nullopt rather than as an empty or zero-sized rectangle.
TEST_F(Measure, NothingOnABlankPage) { EXPECT_FALSE(measure(PageSpec{}).has_value()); }

// The image holds a dark block, yet the vector measure ignores images and reports nothing.
TEST_F(Measure, AnImageAloneIsNoVectorContent) {
    PageSpec p;
    p.image = testing::scan_with_block(61, 79, 10, 10, 40, 40);
    EXPECT_FALSE(measure(p).has_value());
}

// The expected result is the union of the square and the text block's own box as MuPDF reports it.
// The two ASSERT_GT checks make sure the text lies beyond the square on both axes. That way the
// union takes its lower corner from the square (100, 100) and its upper corner from the text.
TEST_F(Measure, TextBlocksJoinThePathBoxes) {
    PageSpec p;
    p.shapes.push_back(Shape::rect(100, 100, 200, 200).filled());
    p.shapes.push_back(Shape::label(300, 500, "GROUND FLOOR PLAN", 20));
    const std::string path = dir.file("t.pdf");
    write_pdf(testing::one_page(p), path);

    // The text block as MuPDF's structured text reports it on its own.
    Context ctx;
    Document doc = open_pdf(ctx, path);
    Page page = load_page(ctx, doc, 0);
    fz_context* c = ctx.raw();
    fz_stext_page* raw = nullptr;
    // The MuPDF call runs inside guarded, and the page it returns is handed to StextPage, which
    // the test then reads.
    ctx.guarded([&]() noexcept { raw = fz_new_stext_page_from_page(c, &page->super, nullptr); });
    StextPage text(ctx, raw);
    ASSERT_NE(text->first_block, nullptr);
    const fz_rect tb = text->first_block->bbox;
    ASSERT_GT(tb.x1, 300);
    ASSERT_GT(tb.y1, 480);

    expect_rect_near(content_rect(ctx, page), Rectangle{100, 100, tb.x1, tb.y1}, 1e-3);
}

// The scan is dark over its whole area, yet the result stays within a few points of the stamp's
// text. This shows the image does not widen the box around text.
TEST_F(Measure, TextOnAScanIsMeasuredWithoutTheImage) {
    PageSpec p;
    p.image = testing::scan_with_block(61, 79, 0, 0, 61, 79);  // all dark
    p.shapes.push_back(Shape::label(400, 700, "STAMP", 10));
    const std::optional<Rectangle> r = measure(p);
    ASSERT_TRUE(r.has_value());
    EXPECT_GT(r->x0, 399);
    EXPECT_GT(r->y0, 680);
    EXPECT_LT(r->x1, 450);
    EXPECT_LT(r->y1, 705);
}

}  // namespace
}  // namespace trimlet::crop

namespace trimlet::crop {
namespace {

// Rendering in bands or tiles must find what one rendering of the whole page finds.
TEST(RasterBands, BandSizeDoesNotChangeTheResult) {
    // The three pages cover a box, thin lines and text near the page edges, and a scan.
    TempDir dir;
    std::vector<PageSpec> pages;
    pages.push_back(page_with_box(612, 792, 123.4, 201.7, 380.2, 633.9));
    {
        PageSpec p;  // thin lines and text near the edges
        p.shapes = {Shape::line(3, 400, 3, 410, 0.3), Shape::line(100, 789, 500, 789, 0.2),
                    Shape::label(500, 20, "TOP RIGHT", 8)};
        pages.push_back(p);
    }
    {
        PageSpec p;  // a scan: the image is cut at every band border
        p.image = testing::scan_with_block(300, 390, 40, 57, 260, 333);
        pages.push_back(p);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string path = dir.file("p" + std::to_string(i) + ".pdf");
        write_pdf(testing::one_page(pages[i]), path);
        Context ctx;
        Document doc = open_pdf(ctx, path);
        Page page = load_page(ctx, doc, 0);
        // The reference run uses a 1 GiB band, far above the size of the whole page. At 100 dpi a
        // Letter page is 850 x 1100 pixels, about 2.8 MB at three bytes per pixel, so it fits in
        // one band.
        const auto whole = raster_content_rect_in_bands(ctx, page, 100, 245, std::size_t(1) << 30);
        ASSERT_TRUE(whole.has_value()) << i;
        // 612 points at 100 dpi make 850 pixels, at three bytes each.
        const std::size_t row = 850 * 3;  // one row of a Letter page at 100 dpi
        // Below one row the rows are cut into tiles as well.
        for (std::size_t band : {row / 7, row / 2, row, row * 7, row * 64, row * 333}) {
            // The band sizes run from a seventh of a row up to 333 rows. A seventh or half of a
            // row forces tiles within rows. 7, 64 and 333 rows split the 1100 rows into 158, 18
            // and 4 bands, and each split must give exactly the reference box.
            EXPECT_EQ(raster_content_rect_in_bands(ctx, page, 100, 245, band), whole)
                << "page " << i << ", tiles of " << band << " bytes";
        }
        // The entry point without a band size must agree with the banded result as well.
        EXPECT_EQ(raster_content_rect(ctx, page), whole) << i;
    }
}

TEST(RasterBands, BlankPageHasNoContentInAnyBand) {
    TempDir dir;
    write_pdf(testing::one_page(PageSpec{}), dir.file("blank.pdf"));
    Context ctx;
    Document doc = open_pdf(ctx, dir.file("blank.pdf"));
    Page page = load_page(ctx, doc, 0);
    // The band here is five rows, so the blank page is scanned in many bands, and none of them may
    // report content.
    EXPECT_FALSE(raster_content_rect_in_bands(ctx, page, 100, 245, 850 * 3 * 5).has_value());
}

}  // namespace
}  // namespace trimlet::crop
