/*
 * Checks the Rectangle value type (emptiness, the infinite test, union, clipping and axis
 * ordering) and BoxUnion's accumulation of boxes. It then drives page_crop through a table of
 * content boxes, pages and margins that pins down when a page gets a crop box and when it is
 * skipped. In each table case, presence must match first; a present result is then compared edge
 * by edge with EXPECT_DOUBLE_EQ.
 */
#include "crop/rectangle.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "crop/engine.h"

namespace trimlet::crop {
namespace {

// A rectangle is empty when x1 <= x0 or y1 <= y0. Negative coordinates and a width of 0.001 still
// count as non-empty.
TEST(Rectangle, EmptyWhenEdgesMeetOrCross) {
    struct Case {
        Rectangle r;
        bool empty;
    };
    const std::vector<Case> cases = {
        {{0, 0, 10, 10}, false},       {{0, 0, 0, 10}, true}, {{0, 0, 10, 0}, true},
        {{5, 0, 4, 10}, true},         {{0, 5, 10, 4}, true}, {{-3, -3, -2, -2}, false},
        {{0, 0, 0.001, 0.001}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.empty(), c.empty)
            << c.r.x0 << "," << c.r.y0 << "," << c.r.x1 << "," << c.r.y1;
    }
}

// Only the exact edges of MuPDF's fz_infinite_rect count as infinite. A huge finite box does not,
// nor does a box that keeps three infinite edges but changes y1.
TEST(Rectangle, InfiniteIsMuPdfsInfiniteRectangleOnly) {
    const Rectangle inf{fz_infinite_rect.x0, fz_infinite_rect.y0, fz_infinite_rect.x1,
                        fz_infinite_rect.y1};
    EXPECT_TRUE(inf.infinite());
    EXPECT_FALSE((Rectangle{-1e9, -1e9, 1e9, 1e9}.infinite()));
    EXPECT_FALSE((Rectangle{inf.x0, inf.y0, inf.x1, 0}.infinite()));
}

// An empty operand on either side leaves the other rectangle unchanged. Non-empty operands take
// the outer edges: {10, 20, 30, 40} with {50, 5, 60, 25} gives {10, 5, 60, 40}.
TEST(Rectangle, UnionIgnoresEmptyOperands) {
    const Rectangle a{10, 20, 30, 40};
    EXPECT_EQ(a.united({50, 5, 60, 25}), (Rectangle{10, 5, 60, 40}));
    EXPECT_EQ(a.united({100, 100, 90, 200}), a);  // crossed edges: empty, adds nothing
    EXPECT_EQ((Rectangle{0, 0, 0, 0}).united(a), a);
}

// If the union started from a zero box at the origin, adding {100, 200, 150, 250} would stretch it
// to {0, 0, 150, 250}. Empty adds must also leave any() false.
TEST(Rectangle, BoxUnionStartsFromTheFirstBoxNotFromTheOrigin) {
    BoxUnion u;
    EXPECT_FALSE(u.any());
    u.add({0, 0, 0, 5});  // empty: no box yet
    EXPECT_FALSE(u.any());
    u.add({100, 200, 150, 250});
    ASSERT_TRUE(u.any());
    EXPECT_EQ(u.box(), (Rectangle{100, 200, 150, 250}));
    u.add({120, 180, 130, 190});
    EXPECT_EQ(u.box(), (Rectangle{100, 180, 150, 250}));
}

// Clipping keeps the overlap with the page. A box that only touches the page's right edge clips to
// zero width and is therefore empty.
TEST(Rectangle, ClipKeepsTheOverlapAndIsEmptyWithoutOne) {
    const Rectangle page{0, 0, 612, 792};
    EXPECT_EQ((Rectangle{-10, -10, 100, 900}).clipped(page), (Rectangle{0, 0, 100, 792}));
    EXPECT_TRUE((Rectangle{700, 10, 800, 20}).clipped(page).empty());
    EXPECT_TRUE((Rectangle{612, 10, 700, 20}).clipped(page).empty());  // touching edge only
}

// Each axis is swapped only when its own edges are reversed, so one axis can be fixed while the
// other stays as given.
TEST(Rectangle, OrderSwapsEachAxisOnItsOwn) {
    EXPECT_EQ((Rectangle{10, 20, 5, 30}).ordered(), (Rectangle{5, 20, 10, 30}));
    EXPECT_EQ((Rectangle{1, 9, 2, 3}).ordered(), (Rectangle{1, 3, 2, 9}));
    EXPECT_EQ((Rectangle{8, 9, 2, 3}).ordered(), (Rectangle{2, 3, 8, 9}));
    EXPECT_EQ((Rectangle{1, 2, 3, 4}).ordered(), (Rectangle{1, 2, 3, 4}));
}

// The crop decision for one page: margin, ordering, clip and the skip rules in their order.
struct CropCase {
    const char* name;
    Rectangle content;
    Rectangle page;
    // Added on every side of the content; a negative value narrows it.
    double margin;
    std::optional<Rectangle> crop;  // nothing: the page is skipped
};

void PrintTo(const CropCase& c, std::ostream* os) { *os << c.name; }

class PageCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(PageCrop, WidensClipsAndSkips) {
    const CropCase& c = GetParam();
    const std::optional<Rectangle> got = page_crop(c.content, c.page, c.margin);
    // ASSERT on presence first, so a nullopt is never dereferenced below.
    ASSERT_EQ(got.has_value(), c.crop.has_value());
    if (got) {
        EXPECT_DOUBLE_EQ(got->x0, c.crop->x0);
        EXPECT_DOUBLE_EQ(got->y0, c.crop->y0);
        EXPECT_DOUBLE_EQ(got->x1, c.crop->x1);
        EXPECT_DOUBLE_EQ(got->y1, c.crop->y1);
    }
}

// US Letter in points: 612 x 792.
constexpr Rectangle LETTER{0, 0, 612, 792};

// ClippedToThePage widens to {-5, 90, 310, 800} and clips to {0, 90, 310, 792}. In OneAxisNarrower
// the x axis loses 0.6 + 0.6 = 1.2 > 1 point, while ExactlyOnePointOff loses exactly 1 on both
// axes and is skipped, so cropping needs strictly more than one point. SmallMark grows to 48 x 48
// = 2304 below 0.02 * 612 * 792 = 9694.08. NegativeMarginCrossing yields x 250..150 and y
// 250..550, and the reversed x axis is reordered.
INSTANTIATE_TEST_SUITE_P(
    Rules, PageCrop,
    ::testing::Values(
        CropCase{
            "MarginWidensEverySide", {100, 100, 300, 400}, LETTER, 10, Rectangle{90, 90, 310, 410}},
        CropCase{"ClippedToThePage", {5, 100, 300, 790}, LETTER, 10, Rectangle{0, 90, 310, 792}},
        CropCase{"WithinMarginOfEveryEdgeIsFullPage", {5, 5, 607, 787}, LETTER, 10, std::nullopt},
        CropCase{"OneAxisNarrowerByMoreThanAPointCrops",
                 {0.6, 0, 611.4, 792},
                 LETTER,
                 0,
                 Rectangle{0.6, 0, 611.4, 792}},
        CropCase{"BothAxesWithinAPointSkips", {0.4, 0, 611.6, 792}, LETTER, 0, std::nullopt},
        CropCase{
            "ExactlyOnePointOffBothAxesSkips", {0.5, 0.5, 611.5, 791.5}, LETTER, 0, std::nullopt},
        CropCase{"SmallMarkBelowTwoPercentSkips", {100, 100, 120, 120}, LETTER, 14, std::nullopt},
        CropCase{"OutsideThePageSkips", {700, 100, 800, 200}, LETTER, 5, std::nullopt},
        CropCase{"NarrowerThanOnePointSkips", {100, 100, 100.5, 700}, LETTER, 0, std::nullopt},
        CropCase{"ExactlyOnePointWideIsKeptByTheWidthRule",
                 {0, 0, 1, 792},
                 {0, 0, 10, 792},
                 0,
                 Rectangle{0, 0, 1, 792}},
        CropCase{"LowerThanOnePointSkips", {100, 100, 500, 100.5}, LETTER, 0, std::nullopt},
        // 0.02 of 100 x 100 is 200: a 10 x 20 crop is exactly that and stays; 10 x 19.9 goes.
        CropCase{"ExactlyTwoPercentIsKept",
                 {0, 0, 10, 20},
                 {0, 0, 100, 100},
                 0,
                 Rectangle{0, 0, 10, 20}},
        CropCase{"JustBelowTwoPercentSkips", {0, 0, 10, 19.9}, {0, 0, 100, 100}, 0, std::nullopt},
        CropCase{"NegativeMarginNarrows",
                 {100, 100, 500, 700},
                 LETTER,
                 -50,
                 Rectangle{150, 150, 450, 650}},
        CropCase{"NegativeMarginCrossingEdgesIsReordered",
                 {100, 100, 300, 700},
                 LETTER,
                 -150,
                 Rectangle{150, 250, 250, 550}}),
    [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trimlet::crop
