// The banner's lines for one project: the margin rounded to a whole number (half to even)
// and in millimetres with one decimal, never shown as a negative zero.
#include <gtest/gtest.h>

#include <ostream>

#include "watcher/texts.h"

namespace trimlet::watcher {
namespace {

struct MarginCase {
    double margin_pt;
    const char* line;
};

void PrintTo(const MarginCase& c, std::ostream* os) { *os << c.margin_pt << " pt"; }

class BannerMargin : public ::testing::TestWithParam<MarginCase> {};

TEST_P(BannerMargin, RoundsToAWholeNumber) {
    Project p;
    p.name = "Plots";
    p.folder = "/plots";
    p.margin_pt = GetParam().margin_pt;
    p.output = "same";
    p.open_after = false;
    const auto lines = texts::banner_project(p, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  - Plots");
    EXPECT_EQ(lines[1], "      /plots");
    EXPECT_EQ(lines[2],
              std::string("      margin ") + GetParam().line + " | output: same | open: no");
}

INSTANTIATE_TEST_SUITE_P(
    Margins, BannerMargin,
    ::testing::Values(MarginCase{14, "14pt (~4.9mm)"}, MarginCase{6.5, "6pt (~2.3mm)"},
                      MarginCase{7.5, "8pt (~2.6mm)"}, MarginCase{0, "0pt (~0.0mm)"},
                      MarginCase{-0.0, "0pt (~0.0mm)"}, MarginCase{-0.1, "0pt (~0.0mm)"},
                      MarginCase{-0.5, "0pt (~-0.2mm)"}, MarginCase{-0.6, "-1pt (~-0.2mm)"},
                      MarginCase{-14, "-14pt (~-4.9mm)"}, MarginCase{72, "72pt (~25.4mm)"}));

TEST(BannerFolder, NotesAMissingFolder) {
    Project p;
    p.name = "Plots";
    p.folder = "/plots";
    EXPECT_EQ(texts::banner_project(p, false)[1], "      /plots  (folder not found yet)");
}

}  // namespace
}  // namespace trimlet::watcher
