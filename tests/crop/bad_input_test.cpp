// Damaged, locked and odd sources: a clear failure with nothing written and the source as it
// was, or, where MuPDF can repair the file, a normal crop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "crop/crop.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;

// Straight writes to a separate plot_cropped.pdf. Overwrite passes the source path as the output
// too.
enum class Mode { Straight, Overwrite };

struct BadCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> message;  // the exact failure text; nothing: any MuPDF text
    // The text when overwriting, where it differs: a source that does not end like a complete
    // PDF is waited for before it is read at all.
    std::optional<std::string> overwrite_message = std::nullopt;
};

// gtest prints the parameter by its name instead of dumping the bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Replaces only the first match. When from is absent, s comes back unchanged.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// A valid one-page PDF that the damaged and repairable cases cut or edit.
const std::string GOOD = testing::handmade_pdf(testing::one_page_objects(), "/Root 1 0 R");

// Produces the bytes of a one-page PDF with a user password, for the PasswordProtected case.
std::string encrypted_pdf() {
    TempDir dir;
    DocSpec doc = testing::one_page(page_with_box(612, 792, 100, 100, 300, 300));
    doc.user_password = "secret";
    write_pdf(doc, dir.file("x.pdf"));
    return testing::read_bytes(dir.file("x.pdf"));
}

class Unreadable : public ::testing::TestWithParam<std::tuple<BadCase, Mode>> {
protected:
    TempDir dir;
};

TEST_P(Unreadable, FailsClearlyAndWritesNothing) {
    const auto& [c, mode] = GetParam();
    const std::string src = dir.file("plot.pdf");
    // In Overwrite mode the output path is the source itself.
    const std::string out = mode == Mode::Overwrite ? src : dir.file("plot_cropped.pdf");
    testing::write_bytes(src, c.bytes);
    try {
        crop_pdf(src, out, 10);
        FAIL() << "expected a failure";
    } catch (const CropError& e) {
        // A damaged file must not be reported as FileLocked.
        EXPECT_NE(typeid(e), typeid(FileLocked));
        EXPECT_STRNE(e.what(), "");
        // overwrite_message is used only in Overwrite mode and only when the case sets it.
        // Otherwise the straight message applies, and with neither, any non-empty text passes.
        const auto& message =
            mode == Mode::Overwrite && c.overwrite_message ? c.overwrite_message : c.message;
        if (message) {
            EXPECT_EQ(std::string(e.what()), *message);
        }
    }
    // Even on failure the source keeps its exact bytes, and the folder holds only plot.pdf, so
    // neither an output nor a temporary file remains.
    EXPECT_EQ(testing::read_bytes(src), c.bytes);
    EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"});
}

// The six cases times the two modes give twelve tests.
INSTANTIATE_TEST_SUITE_P(
    Files, Unreadable,
    ::testing::Combine(
        ::testing::Values(BadCase{"NotAPdf", "Dear plotter, this is a letter, not a drawing.\n",
                                  std::nullopt},
                          BadCase{"EmptyFile", "", std::nullopt},
                          BadCase{"TruncatedBeforeThePages", GOOD.substr(0, 60),
                                  "plot.pdf has no pages - nothing to crop",
                                  "plot.pdf has no end-of-file marker yet - waiting for it to "
                                  "finish arriving"},
                          BadCase{"NoPagesAtAll",
                                  testing::handmade_pdf({"<</Type/Catalog/Pages 2 0 R>>",
                                                         "<</Type/Pages/Kids[]/Count 0>>"},
                                                        "/Root 1 0 R"),
                                  "plot.pdf has no pages - nothing to crop"},
                          BadCase{"PasswordProtected", encrypted_pdf(),
                                  "plot.pdf is password-protected - cannot crop it"},
                          BadCase{"PageTreeClaimsMorePagesThanItHas",
                                  replaced(GOOD, "/Count 1", "/Count 999999999"), std::nullopt}),
        ::testing::Values(Mode::Straight, Mode::Overwrite)),
    [](const auto& info) {
        // Names read, for example, "EmptyFile_Overwrite".
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Mode::Overwrite ? "_Overwrite" : "_Straight");
    });

TEST(BadInput, MissingSourceFails) {
    TempDir dir;
    EXPECT_THROW(crop_pdf(dir.file("gone.pdf"), dir.file("out.pdf"), 10), CropError);
    // A failed open must not leave even an empty output behind.
    EXPECT_TRUE(testing::entries(dir.path()).empty());
}

TEST(BadInput, RepairableFilesAreCropped) {
    struct Case {
        const char* name;
        std::string bytes;
        int pages;
    };
    // The first "xref" is the table keyword, which comes before the one inside "startxref".
    const auto xref_at = GOOD.find("xref");
    const std::vector<Case> cases = {
        {"WrongStartXref", replaced(GOOD, "startxref\n" + std::to_string(xref_at), "startxref\n9"),
         1},
        {"NoCrossReferenceTable", GOOD.substr(0, xref_at), 1},
        {"GarbageAfterTheEnd", GOOD + std::string(3000, 'Z'), 1},
        {"TruncatedAfterThePages", GOOD.substr(0, xref_at - 5), 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string src = dir.file("in.pdf"), out = dir.file("out.pdf");
        testing::write_bytes(src, c.bytes);
        const CropResult r = crop_pdf(src, out, 10);
        EXPECT_EQ(r.total, c.pages) << c.name;
        EXPECT_EQ(r.cropped, c.pages) << c.name;
        // The marker shows a normal crop was written despite the damage.
        EXPECT_TRUE(already_cropped(out)) << c.name;
    }
}

TEST(BadInput, ManyPagesAreEachCroppedToTheirOwnDrawing) {
    // Every page has a box of its own: pages must not be mixed up or skipped.
    TempDir dir;
    // The box grows by i on pages 1 to 300, so a mixed-up or skipped page shows as a wrong box.
    DocSpec doc;
    const int n = 300;
    for (int i = 0; i < n; ++i)
        doc.pages.push_back(page_with_box(612, 792, 100, 100 + i, 300, 400 + i));
    const std::string src = dir.file("many.pdf"), out = dir.file("many_cropped.pdf");
    write_pdf(doc, src);
    // Margin 0, so each crop must match its page's box exactly.
    const CropResult r = crop_pdf(src, out, 0);
    EXPECT_EQ(r.cropped, n);
    EXPECT_EQ(r.total, n);
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.pages.size(), static_cast<std::size_t>(n));
    // Checks pages 0, 37, ... 296: nine samples across the set.
    for (int i = 0; i < n; i += 37)
        testing::expect_box_near(*info.pages[i].crop,
                                 testing::user_box(0, 0, 792, 100, 100 + i, 300, 400 + i), 0.01,
                                 "page " + std::to_string(i));
}

}  // namespace
}  // namespace trimlet::crop
