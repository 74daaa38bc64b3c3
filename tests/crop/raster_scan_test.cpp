// The edge-inward pixel scan must find exactly what a plain row-by-row walk over every pixel
// finds; a table of small pixel maps and a seeded sweep of random ones compare the two.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "crop/engine.h"
#include "tests/support/pdf_maker.h"

namespace trimlet::crop {

// Lets gtest print a PixelBox as {left, top, right, bottom} in failure messages, including boxes
// inside std::optional. It is declared in trimlet::crop, outside the anonymous namespace.
void PrintTo(const PixelBox& b, std::ostream* os) {
    *os << "{" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "}";
}

namespace {

// The definition: rows top to bottom, pixels left to right; content when any colour byte is
// below `white`; first and last content column of each row; first and last content row.
std::optional<PixelBox> row_by_row(int w, int h, std::ptrdiff_t stride,
                                   const std::vector<std::uint8_t>& s, int white) {
    // `any` records whether a content row has been seen yet. Until then `b` holds nothing
    // meaningful, so the first content row sets all four edges outright instead of taking min and
    // max against a default box.
    bool any = false;
    PixelBox b;
    for (int y = 0; y < h; ++y) {
        // -1 means no content in this row yet. `first` is set once, at the leftmost dark pixel;
        // `last` is overwritten at every dark pixel, so it ends at the rightmost one.
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            // Row y starts at y * stride, which exceeds w * 3 when rows are padded. Because x
            // stays below w, the padding bytes after each row are never read.
            const std::uint8_t* p = s.data() + y * stride + x * 3;
            // One dark channel is enough, and a byte equal to `white` counts as paper. With white
            // 245, (244, 250, 250) is content and (245, 245, 245) is not.
            if (p[0] < white || p[1] < white || p[2] < white) {
                if (first < 0) first = x;
                last = x;
            }
        }
        // A blank row neither opens nor widens the box. So `top` is the first content row and
        // `bottom` the last, whatever blank rows lie between.
        if (first < 0) continue;
        if (!any) {
            b = {first, y, last, y};
            any = true;
        } else {
            // Left and right are extremes over all content rows, so they may come from different
            // rows. `bottom` can simply become y because rows are walked downward.
            b.left = std::min(b.left, first);
            b.right = std::max(b.right, last);
            b.bottom = y;
        }
    }
    // A map without any content gives nullopt rather than a box.
    if (!any) return std::nullopt;
    return b;
}

// A pixel map of w x h, all 255, with `pad` extra bytes per row (set to 0: they must never
// count as content).
struct Map {
    int w, h, pad;
    std::vector<std::uint8_t> s;
    // Members are initialised in declaration order, so w, h and pad are already set when stride()
    // sizes `s` as stride * h bytes of 255.
    Map(int w_, int h_, int pad_ = 0) : w(w_), h(h_), pad(pad_), s(stride() * h_, 255) {
        // Padding bytes are set to 0, the darkest value, so a scan that strayed past w * 3 into
        // them would report content. BlankWithDarkRowPadding depends on this.
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < pad; ++k) s[y * stride() + w * 3 + k] = 0;
    }
    // Widens to ptrdiff_t before multiplying, so the row length is computed in the pointer-offset
    // type.
    std::ptrdiff_t stride() const { return static_cast<std::ptrdiff_t>(w) * 3 + pad; }
    // Returns *this, so calls chain as in Map(9, 6).dot(0, 0). Nothing checks bounds: x must be
    // below w and y below h.
    Map& set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = s.data() + y * stride() + x * 3;
        p[0] = r;
        p[1] = g;
        p[2] = b;
        return *this;
    }
    Map& dot(int x, int y) { return set(x, y, 0, 0, 0); }
};

// `expected` is the box the scan must return, or nullopt for a map with no content.
struct ScanCase {
    std::string name;
    Map map;
    int white;
    std::optional<PixelBox> expected;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class PixelScan : public ::testing::TestWithParam<ScanCase> {};

// The table entry is first checked against row_by_row, and ASSERT stops there. A wrong entry is
// reported as such instead of being blamed on scan_content_pixels.
TEST_P(PixelScan, MatchesTheRowByRowDefinition) {
    const ScanCase& c = GetParam();
    const auto reference = row_by_row(c.map.w, c.map.h, c.map.stride(), c.map.s, c.white);
    ASSERT_EQ(reference, c.expected) << "the table entry itself is wrong";
    EXPECT_EQ(scan_content_pixels(c.map.w, c.map.h, c.map.stride(), c.map.s.data(), c.white),
              c.expected);
}

std::vector<ScanCase> scan_cases() {
    std::vector<ScanCase> v;
    v.push_back({"Blank", Map(7, 5), 245, std::nullopt});
    v.push_back({"BlankWithDarkRowPadding", Map(9, 4, 5), 245, std::nullopt});
    v.push_back({"OnePixelTopLeft", Map(9, 6).dot(0, 0), 245, PixelBox{0, 0, 0, 0}});
    v.push_back({"OnePixelBottomRight", Map(9, 6).dot(8, 5), 245, PixelBox{8, 5, 8, 5}});
    v.push_back({"OnePixelInTheMiddle", Map(30, 40).dot(10, 20), 245, PixelBox{10, 20, 10, 20}});
    v.push_back(
        {"OnlyTheGreenByteIsDark", Map(11, 3).set(6, 1, 255, 100, 255), 245, PixelBox{6, 1, 6, 1}});
    v.push_back(
        {"OnlyTheBlueByteIsDark", Map(11, 3).set(10, 2, 255, 255, 0), 245, PixelBox{10, 2, 10, 2}});
    v.push_back({"JustBelowTheThresholdIsContent", Map(5, 5).set(2, 2, 244, 250, 250), 245,
                 PixelBox{2, 2, 2, 2}});
    v.push_back({"AtTheThresholdIsPaper", Map(5, 5).set(2, 2, 245, 245, 245), 245, std::nullopt});
    v.push_back({"LightGreyPaperIsPaper",
                 Map(17, 3).set(1, 1, 246, 250, 255).set(16, 2, 245, 245, 245), 245, std::nullopt});
    // The top row (1) spans only columns 9 to 10. Left 2 comes from row 5, right 18 from row 6 and
    // bottom 8 from the last dot, giving {2, 1, 18, 8}.
    v.push_back({"WidestRowIsNotTheTopRow",
                 Map(20, 10).dot(9, 1).dot(10, 1).dot(2, 5).dot(18, 6).dot(9, 8), 245,
                 PixelBox{2, 1, 18, 8}});
    // Each of the four edges comes from a different single dot, and two padding bytes per row are
    // dark.
    v.push_back({"EdgesFromMiddleRowsOnly",
                 Map(33, 9, 2).dot(16, 0).dot(0, 4).dot(32, 5).dot(16, 8), 245,
                 PixelBox{0, 0, 32, 8}});
    v.push_back({"SingleRow", Map(13, 1).dot(3, 0).dot(11, 0), 245, PixelBox{3, 0, 11, 0}});
    v.push_back({"SingleColumn", Map(1, 13).dot(0, 4).dot(0, 9), 245, PixelBox{0, 4, 0, 9}});
    // With white 100, (150, 150, 150) is paper. Only (90, 255, 255) at (4, 4) is content.
    v.push_back({"OtherThreshold", Map(6, 6).set(1, 1, 150, 150, 150).set(4, 4, 90, 255, 255), 100,
                 PixelBox{4, 4, 4, 4}});
    // 256 is above every byte value, so every pixel of the 3 x 2 map is content, giving {0, 0, 2,
    // 1}.
    v.push_back({"HighThresholdCountsEverything", Map(3, 2), 256, PixelBox{0, 0, 2, 1}});
    return v;
}

// Test names come from ScanCase::name, so every name in the table must be distinct and usable as a
// gtest name.
INSTANTIATE_TEST_SUITE_P(Maps, PixelScan, ::testing::ValuesIn(scan_cases()),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             return info.param.name;
                         });

TEST(PixelScan, RandomMapsAgreeWithTheDefinition) {
    // A fixed seed replays the same 3000 maps on every run, so the round printed on failure
    // reproduces the case.
    pdfmaker::Lcg rng(2024);
    for (int round = 0; round < 3000; ++round) {
        // Widths are 1 to 40 and heights 1 to 30. The next draw gives 0 to 5 padding bytes per
        // row.
        const int w = 1 + static_cast<int>(rng.next() % 40);
        const int h = 1 + static_cast<int>(rng.next() % 30);
        Map m(w, h, static_cast<int>(rng.next() % 6));
        const int dots = static_cast<int>(rng.next() % 5);
        for (int d = 0; d < dots; ++d) {
            const int x = static_cast<int>(rng.next() % w), y = static_cast<int>(rng.next() % h);
            const int channel = static_cast<int>(rng.next() % 3);
            // 235..255 straddles the usual threshold of 245, so some dots are content and others
            // paper.
            const std::uint8_t value =
                static_cast<std::uint8_t>(235 + rng.next() % 21);  // 235..255
            // Only one channel leaves 255, so each channel is tested for darkness on its own.
            std::uint8_t rgb[3] = {255, 255, 255};
            rgb[channel] = value;
            m.set(x, y, rgb[0], rgb[1], rgb[2]);
        }
        // Every seventh round draws a threshold from 100 + (0..156), i.e. 100 to 256; 256 makes
        // the whole map content.
        const int white = round % 7 == 0 ? 100 + static_cast<int>(rng.next() % 157) : 245;
        // ASSERT ends the sweep at the first disagreement, reporting that round's size and
        // threshold.
        ASSERT_EQ(scan_content_pixels(w, h, m.stride(), m.s.data(), white),
                  row_by_row(w, h, m.stride(), m.s, white))
            << "round " << round << " size " << w << "x" << h << " white " << white;
    }
}

TEST(PixelScan, PixelBoxToPageCoversTheLastPixelWhole) {
    // One content pixel in column 10, row 20 at 100 dpi.
    const Rectangle r = pixel_box_to_page({10, 20, 10, 20}, 100.0 / 72.0);
    EXPECT_NEAR(r.x0, 7.2, 1e-9);
    EXPECT_NEAR(r.y0, 14.4, 1e-9);
    EXPECT_NEAR(r.x1, 7.92, 1e-9);
    EXPECT_NEAR(r.y1, 15.12, 1e-9);
}

}  // namespace
}  // namespace trimlet::crop
