// What a crop promises the owner of a plot: the result is read back and checked before it counts
// or replaces anything; a damaged, still arriving or changing source is left exactly as it was;
// an overwrite keeps the file's access, its links and its names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "crop/crop.h"
#include "crop/engine.h"
#include "crop/files.h"
#include "crop/texts.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

namespace fs = std::filesystem;
using namespace trimlet::pdfmaker;
using testing::TempDir;

// Replaces only the first occurrence of `from`; when there is none, the string comes back
// unchanged.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// A content stream drawing a filled box (user space).
std::string box_stream(int x, int y, int w, int h) {
    // Sets black fill, adds the rectangle and fills it.
    const std::string ops = "0 0 0 rg " + std::to_string(x) + " " + std::to_string(y) + " " +
                            std::to_string(w) + " " + std::to_string(h) + " re f";
    // /Length is the byte count of `ops`, so the stream header matches its content.
    return "<</Length " + std::to_string(ops.size()) + ">>\nstream\n" + ops + "\nendstream";
}

// Catalog (with an outline dictionary only the catalog refers to), page tree, three Letter
// pages and their content streams: objects 1 to 9.
std::vector<std::string> three_page_objects() {
    // Object numbers are positions in this list: pages 3, 4 and 5 draw with streams 6, 7 and 8,
    // and object 9 is reachable only from the catalog.
    return {"<</Type/Catalog/Pages 2 0 R/Outlines 9 0 R>>",
            "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 6 0 R/Resources<<>>>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 7 0 R/Resources<<>>>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 8 0 R/Resources<<>>>>",
            box_stream(100, 100, 200, 300),
            box_stream(120, 150, 250, 200),
            box_stream(80, 60, 300, 400),
            "<</Type/Outlines/Count 0>>"};
}

// The file with the cross-reference entry of object `num` moved by `delta` bytes.
std::string with_xref_entry_moved(const std::string& pdf, int num, int delta) {
    std::string out = pdf;
    const std::size_t table = out.find("xref\n");
    // The first newline after "xref" ends that line and the next ends the "0 N" subsection header,
    // so `line` lands on entry 0. Each entry is 20 bytes, so entry num starts 20 * num later.
    std::size_t line = out.find("\n", out.find("\n", table) + 1) + 1;  // entry 0
    for (int i = 0; i < num; ++i) line += 20;
    // The first ten characters of an entry are its byte offset. For num 8 and delta 3, the table
    // points three bytes past the third page's content stream.
    const long offset = std::stol(out.substr(line, 10)) + delta;
    char field[24];
    // Zero-padding to ten digits keeps the entry at 20 bytes, so no other offset in the file
    // moves.
    std::snprintf(field, sizeof field, "%010ld", offset);
    out.replace(line, 10, field);
    return out;
}

// The file with its last startxref pointing at the wrong place.
std::string with_wrong_startxref(const std::string& pdf) {
    // The + 10 skips "startxref\n". The offset digits up to the next newline are replaced by "9",
    // pointing the reader at the wrong place.
    const std::size_t at = pdf.rfind("startxref\n") + 10;
    const std::size_t end = pdf.find('\n', at);
    return pdf.substr(0, at) + "9" + pdf.substr(end);
}

std::string written(const DocSpec& doc) {
    TempDir dir;
    write_pdf(doc, dir.file("x.pdf"));
    return testing::read_bytes(dir.file("x.pdf"));
}

// Only an owner password is set, so anyone can open the file, while it stays encrypted.
DocSpec encrypted_for_anyone(DocSpec::Encryption how) {
    DocSpec doc = testing::one_page(page_with_box(612, 792, 100, 100, 300, 300));
    doc.encryption = how;
    doc.owner_password = "owner";
    return doc;
}

enum class Mode { Copy, Overwrite };

// A damaged source and what must come of it: cropped (every page, checked), or refused with the
// given text and nothing changed.
struct DamageCase {
    const char* name;
    std::string bytes;
    int pages;
    std::optional<std::string> copy_refusal;       // refused in the _cropped mode too
    std::optional<std::string> overwrite_refusal;  // refused when overwriting
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Both files are built once at namespace scope, with trailer /Root 1 0 R.
const std::string THREE = testing::handmade_pdf(three_page_objects(), "/Root 1 0 R");
const std::string ONE = testing::handmade_pdf(testing::one_page_objects(), "/Root 1 0 R");

class Damaged : public ::testing::TestWithParam<std::tuple<DamageCase, Mode>> {
protected:
    TempDir dir;
};

// On the refusal path the message must match exactly, the source must keep its bytes, and the
// folder must hold only plot.pdf, meaning no output or temporary file. Otherwise every page must
// be counted as cropped.
TEST_P(Damaged, IsCroppedWholeOrLeftAsItWas) {
    const auto& [c, mode] = GetParam();
    const std::string src = dir.file("plot.pdf");
    const std::string out = mode == Mode::Overwrite ? src : dir.file("plot_cropped.pdf");
    testing::write_bytes(src, c.bytes);
    const std::optional<std::string> refusal =
        mode == Mode::Overwrite ? c.overwrite_refusal : c.copy_refusal;
    if (refusal) {
        try {
            crop_pdf(src, out, 10);
            FAIL() << "expected the crop to be refused";
        } catch (const CropError& e) {
            EXPECT_EQ(std::string(e.what()), *refusal);
        }
        EXPECT_EQ(testing::read_bytes(src), c.bytes) << "the source is untouched";
        EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"});
        return;
    }
    const CropResult r = crop_pdf(src, out, 10);
    EXPECT_EQ(r.total, c.pages);
    EXPECT_EQ(r.cropped, c.pages);
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.pages.size(), static_cast<std::size_t>(c.pages));
    for (const PageInfo& p : info.pages) {
        ASSERT_TRUE(p.crop.has_value());
        // The widest box among the three-page file's pages is 300 pt, 320 pt with the 10 pt
        // margin, well under 512.
        EXPECT_LT(p.crop->x1 - p.crop->x0, 612 - 100) << "each page carries its crop box";
    }
    EXPECT_TRUE(already_cropped(out));
}

std::string name_of(const ::testing::TestParamInfo<std::tuple<DamageCase, Mode>>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == Mode::Overwrite ? "_Overwrite" : "_Copy");
}

const std::string LOSSY =
    "plot.pdf is damaged (objects that its table lists cannot be found) - left unchanged";
const std::string ENCRYPTED_DAMAGED =
    "plot.pdf is encrypted and damaged - cropping it would break its encryption; left unchanged";
const std::string INCOMPLETE =
    "plot.pdf has no end-of-file marker yet - waiting for it to finish "
    "arriving";

// Truncated, cut five bytes before "xref", has no end marker. A copy is cropped anyway, while an
// overwrite is refused as still arriving.
INSTANTIATE_TEST_SUITE_P(
    Files, Damaged,
    ::testing::Combine(
        ::testing::Values(
            // The page's content stream carries another object number in its header: MuPDF's
            // rebuild cannot place it, and a result would show a blank page.
            DamageCase{"ObjectUnderAnotherNumber", replaced(ONE, "4 0 obj", "7 0 obj"), 1, LOSSY,
                       LOSSY},
            // The same with the page tree itself: a result would have no pages.
            DamageCase{"PageTreeUnderAnotherNumber", replaced(ONE, "2 0 obj", "7 0 obj"), 1, LOSSY,
                       LOSSY},
            // The table is a few bytes off for the last page's content: the rebuild finds every
            // object, and the crop boxes of the pages before it must survive it.
            DamageCase{"LastPageContentOffByThree", with_xref_entry_moved(THREE, 8, 3), 3,
                       std::nullopt, std::nullopt},
            // An object that only the catalog refers to is first read by the save.
            DamageCase{"CatalogOnlyObjectOffByThree", with_xref_entry_moved(THREE, 9, 3), 3,
                       std::nullopt, std::nullopt},
            DamageCase{
                "Rc4ForAnyoneWithWrongStartxref",
                with_wrong_startxref(written(encrypted_for_anyone(DocSpec::Encryption::rc4_40))), 1,
                ENCRYPTED_DAMAGED, ENCRYPTED_DAMAGED},
            DamageCase{
                "Aes256ForAnyoneWithWrongStartxref",
                with_wrong_startxref(written(encrypted_for_anyone(DocSpec::Encryption::aes_256))),
                1, ENCRYPTED_DAMAGED, ENCRYPTED_DAMAGED},
            DamageCase{"Truncated", ONE.substr(0, ONE.find("xref") - 5), 1, std::nullopt,
                       INCOMPLETE}),
        ::testing::Values(Mode::Copy, Mode::Overwrite)),
    name_of);

// Junk after %%EOF (padding, an error page) does not mean the file is still arriving. An object
// header or xref appended after it means an update is being written.
TEST(EndMarker, TellsAPlotStillArrivingFromJunkAfterItsEnd) {
    struct Case {
        const char* name;
        std::string tail;  // what follows a complete file's "%%EOF\n"
        bool arriving;
    };
    const std::vector<Case> cases = {
        {"Complete", "", false},
        {"PaddedWithSpacesAndNuls", std::string(3000, ' ') + std::string(5000, '\0'), false},
        {"ErrorPageAfterTheEnd", "\r\n<html><body>proxy error 502</body></html>\r\n", false},
        {"UpdateBeingAppended", "5 0 obj\n<</Type/Page", true},
        {"UpdateCutInItsFirstHeader", "\n12 0 o", true},
        {"UpdateTableBeingAppended", "xref\n0 6\n", true},
        {"JunkThenAnUpdate", "garbage\n5 0 obj\n<<>>\nendobj\n", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        testing::write_bytes(dir.file("p.pdf"), ONE + c.tail);
        EXPECT_EQ(lacks_end_marker(dir.file("p.pdf")), c.arriving) << c.name;
    }
    // Dropping the last three bytes cuts inside the marker itself.
    testing::write_bytes(dir.file("p.pdf"), ONE.substr(0, ONE.size() - 3));
    EXPECT_TRUE(lacks_end_marker(dir.file("p.pdf"))) << "cut inside the marker";
    // 70 KiB of spaces after the marker is a tail the search does not reach, so the file is
    // treated as still arriving.
    testing::write_bytes(dir.file("p.pdf"), ONE + std::string(70 * 1024, ' '));
    EXPECT_TRUE(lacks_end_marker(dir.file("p.pdf"))) << "no marker within reach: not risked";
    EXPECT_FALSE(lacks_end_marker(dir.file("missing.pdf"))) << "left to the opening to report";
    testing::write_bytes(dir.file("p.pdf"), "AutoCAD DXF, not a PDF at all");
    EXPECT_FALSE(lacks_end_marker(dir.file("p.pdf"))) << "left to the opening to report";
}

// Each encryption kind is overwritten in place. The result is read with the owner password and
// must still carry /Encrypt.
TEST(Encrypted, ForAnyoneIsCroppedAndKeepsItsEncryption) {
    for (auto how : {DocSpec::Encryption::rc4_40, DocSpec::Encryption::aes_256}) {
        TempDir dir;
        const std::string src = dir.file("plot.pdf");
        write_pdf(encrypted_for_anyone(how), src);
        EXPECT_EQ(crop_pdf(src, src, 10).cropped, 1);
        const PdfInfo info = read_pdf(src, "owner");
        ASSERT_EQ(info.pages.size(), 1u);
        EXPECT_TRUE(already_cropped(src));
        EXPECT_NE(testing::read_bytes(src).find("/Encrypt"), std::string::npos)
            << "still encrypted, so the owner's password still guards its permissions";
    }
}

// ---- Checking the result ----------------------------------------------------------------------

class Checked : public ::testing::Test {
protected:
    // Three Letter pages, each with a box at (100, 100) of 300 x 300. `before` keeps the source
    // bytes for every later comparison.
    void SetUp() override {
        DocSpec doc;
        for (int i = 0; i < 3; ++i)
            doc.pages.push_back(page_with_box(612, 792, 100, 100, 300, 300));
        write_pdf(doc, src);
        before = testing::read_bytes(src);
    }
    TempDir dir;
    std::string src = dir.file("plot.pdf");
    std::string before;
};

// A result spoiled between the save and the check: the check finds it and nothing counts.
TEST_F(Checked, ASpoiledResultIsDiscarded) {
    struct Spoil {
        const char* name;
        std::function<void(const std::string& path)> spoil;
        const char* finding;
    };
    const std::vector<Spoil> spoils = {
        {"Emptied", [](const std::string& p) { testing::write_bytes(p, ""); },
         "it cannot be opened: "},
        {"OnePageShort",
         [](const std::string& p) {
             DocSpec two;
             for (int i = 0; i < 2; ++i) two.pages.push_back(page_with_box(612, 792, 0, 0, 9, 9));
             // The spoil carries MARKER so it looks cropped; the check must still catch the
             // missing page.
             two.info["Keywords"] = MARKER;
             write_pdf(two, p);
         },
         "it has 2 page(s) instead of 3"},
        {"Uncropped", [this](const std::string& p) { testing::write_bytes(p, before); },
         "page 1 lost its crop box or rotation"},
        {"LockedWithAPassword",
         [](const std::string& p) {
             DocSpec locked;
             // A user password means the result cannot be opened without it.
             for (int i = 0; i < 3; ++i) locked.pages.push_back(PageSpec{});
             locked.user_password = "secret";
             write_pdf(locked, p);
         },
         "it needs a password"},
    };
    for (const Spoil& s : spoils) {
        for (const bool overwrite : {false, true}) {
            const std::string out = overwrite ? src : dir.file("plot_cropped.pdf");
            // Only the third seam is set. Per the comment above, it spoils the result after the
            // save and before the check.
            ScopedReplaceSeams seams(ReplaceSeams{{}, {}, s.spoil});
            try {
                crop_pdf(src, out, 10);
                FAIL() << s.name << ": expected the check to fail";
            } catch (const CropError& e) {
                const std::string what = e.what();
                // rfind(prefix, 0) == 0 tests that the message starts with the prefix.
                EXPECT_EQ(what.rfind("the cropped result of plot.pdf failed its check (" +
                                         std::string(s.finding),
                                     0),
                          0u)
                    << s.name << ": " << what;
                EXPECT_NE(what.find(") - discarded, the original is unchanged"), std::string::npos)
                    << what;
            }
            EXPECT_EQ(testing::read_bytes(src), before) << s.name;
            EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"})
                << s.name << ": no output, no temporary file";
        }
    }
}

// The seam appends to the source while the result is saved, so both modes must throw
// SourceChanged. The appended bytes stay, and the source is reset at the end of each round so the
// next round starts from the original.
TEST_F(Checked, ASourceChangedDuringTheCropIsNeitherReplacedNorCopied) {
    for (const bool overwrite : {false, true}) {
        const std::string out = overwrite ? src : dir.file("plot_cropped.pdf");
        // The plotter appends to the source while the result is being saved.
        ScopedReplaceSeams seams(
            ReplaceSeams{{}, {}, [this](const std::string&) {
                             std::ofstream(src, std::ios::app | std::ios::binary) << "\n% more";
                         }});
        EXPECT_THROW(crop_pdf(src, out, 10), SourceChanged);
        EXPECT_EQ(testing::read_bytes(src), before + "\n% more");
        EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"});
        testing::write_bytes(src, before);
    }
}

// The inner block keeps `writer` open, which blocks an overwrite but not a copy. Once the block
// closes it, the overwrite succeeds.
TEST_F(Checked, ASourceStillOpenForWritingIsNotReplaced) {
    {
        std::ofstream writer(src, std::ios::app | std::ios::binary);
        ASSERT_TRUE(writer.is_open());
        try {
            crop_pdf(src, src, 10);
            FAIL() << "expected FileLocked";
        } catch (const FileLocked& e) {
            EXPECT_EQ(std::string(e.what()),
                      "plot.pdf is locked by another program (is it open in a PDF viewer?) - "
                      "close it and re-plot. [still open for writing by another program]");
        }
        EXPECT_EQ(testing::read_bytes(src), before);
        EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"});
        EXPECT_EQ(crop_pdf(src, dir.file("plot_cropped.pdf"), 10).cropped, 3)
            << "a copy may be made meanwhile";
    }
    EXPECT_EQ(crop_pdf(src, src, 10).cropped, 3) << "once the writer has closed it";
}

// ---- What an overwrite keeps -------------------------------------------------------------------

bool read_only(const std::string& path) {
    // Only the owner's write bit is consulted.
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// A plot with all write bits removed is overwritten and stays read-only. The second half checks
// that a refused replace also leaves it read-only and unchanged; owner write is given back at the
// end.
TEST_F(Checked, AReadOnlyPlotStaysReadOnly) {
    fs::permissions(src, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(crop_pdf(src, src, 10).cropped, 3);
    EXPECT_TRUE(already_cropped(src));
    EXPECT_TRUE(read_only(src));

    // A replace that gives up hands the target back as it found it.
    testing::write_bytes(src, before);
    fs::permissions(src, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const platform::OsFailure refused{true, "Access is denied."};
    ScopedReplaceSeams seams(
        ReplaceSeams{[](double) {},
                     [&](const std::string&, const std::string&) { return std::optional(refused); },
                     {}});
    EXPECT_THROW(crop_pdf(src, src, 10), FileLocked);
    EXPECT_EQ(testing::read_bytes(src), before);
    EXPECT_TRUE(read_only(src));
    fs::permissions(src, fs::perms::owner_write, fs::perm_options::add);
}

// With a second hard link, an overwrite is refused and both names still lead to one unchanged
// file. A copy to plot_cropped.pdf is still allowed.
TEST_F(Checked, AHardLinkedPlotIsNotPartedFromItsOtherName) {
    const std::string other = dir.file("other name.pdf");
    fs::create_hard_link(src, other);
    try {
        crop_pdf(src, src, 10);
        FAIL() << "expected a refusal";
    } catch (const CropError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "plot.pdf has other names (hard links) that an overwrite would part from it - "
                  "left unchanged; crop it into a _cropped copy or the Cropped sub-folder instead");
    }
    EXPECT_EQ(testing::read_bytes(src), before);
    EXPECT_TRUE(fs::equivalent(src, other)) << "still one file";
    EXPECT_EQ(crop_pdf(src, dir.file("plot_cropped.pdf"), 10).cropped, 3)
        << "a copy leaves the names alone";
}

// The source becomes a symbolic link into archive/, and the test is skipped where links cannot be
// made. The crop must write through the link, leaving it a link, and leave no temporary file
// beside the real file.
TEST_F(Checked, ALinkedPlotStaysALinkAndItsFileIsCropped) {
    const fs::path elsewhere = dir.path() / "archive";
    fs::create_directories(elsewhere);
    const std::string real = (elsewhere / "plot.pdf").string();
    fs::rename(src, real);
    try {
        fs::create_symlink(real, src);
    } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << "no symbolic links here: " << e.what();
    }
    EXPECT_EQ(crop_pdf(src, src, 10).cropped, 3);
    EXPECT_TRUE(fs::is_symlink(src)) << "the link is not replaced by a file";
    EXPECT_TRUE(already_cropped(real)) << "the file it leads to is cropped";
    EXPECT_EQ(testing::entries(elsewhere), std::vector<std::string>{"plot.pdf"})
        << "the temporary file went beside the real file and is gone";
}

}  // namespace
}  // namespace trimlet::crop
