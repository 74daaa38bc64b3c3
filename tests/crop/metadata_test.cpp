// The marker keyword: how keywords change, which fields are written back, and how a file is
// recognised as already cropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crop/crop.h"
#include "crop/engine.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;

TEST(MarkedKeywords, AddsTheMarkerOnlyWhereItIsMissing) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", "OstrelTrimlet"},
        {"plan, level 2", "plan, level 2 OstrelTrimlet"},
        {"   plan", "plan OstrelTrimlet"},   // blanks at the start are trimmed
        {"plan  ", "plan   OstrelTrimlet"},  // blanks at the end stay before the space
        {"  ", "OstrelTrimlet"},
        {"xOstrelTrimletx", "xOstrelTrimletx"},            // inside a longer word counts
        {"  OstrelTrimlet  ", "  OstrelTrimlet  "},        // present: unchanged, not even trimmed
        {"ostreltrimlet", "ostreltrimlet OstrelTrimlet"},  // other letter case does not count
        {"OSTRELTRIMLET", "OSTRELTRIMLET OstrelTrimlet"},
    };
    // The marker test is case-sensitive and matches anywhere in the text. The brackets in the
    // failure message make leading and trailing blanks visible.
    for (const Case& c : cases) EXPECT_EQ(marked_keywords(c.in), c.out) << "[" << c.in << "]";
}

// _md_clean always returns the same nine fields in a fixed order, whatever the input. Keys outside
// those nine, such as format and encryption, are dropped, and missing ones become empty strings.
// Even an empty map gives nine entries.
TEST(MdClean, GivesExactlyTheNineFieldsInOrder) {
    const MetadataMap md = {{"keywords", "k"},
                            {"title", "t"},
                            {"format", "PDF 1.7"},
                            {"encryption", "None"},
                            {"trapped", "True"}};
    const Metadata clean = _md_clean(md);
    const Metadata expected = {{"title", "t"},       {"author", ""},  {"subject", ""},
                               {"keywords", "k"},    {"creator", ""}, {"producer", ""},
                               {"creationDate", ""}, {"modDate", ""}, {"trapped", "True"}};
    EXPECT_EQ(clean, expected);
    EXPECT_EQ(_md_clean({}).size(), 9u);
}

class Marker : public ::testing::Test {
protected:
    TempDir dir;
};

// After a crop, Keywords gains the marker after one space. The other fields come back byte for
// byte, including the non-ASCII bytes of the title.
TEST_F(Marker, KeywordsGainTheMarkerAndTheOtherFieldsStay) {
    DocSpec doc = testing::one_page(page_with_box(612, 792, 100, 100, 300, 300));
    doc.info = {{"Keywords", "plan, level 2"},
                {"Title", "Grundri\xc3\x9f Erdgescho\xc3\x9f"},  // non-ASCII survives
                {"Author", "A. Architect"},
                {"Producer", "CAD plotter 7"},
                {"CreationDate", "D:20240101120000Z"}};
    const std::string src = dir.file("in.pdf"), out = dir.file("out.pdf");
    write_pdf(doc, src);
    crop_pdf(src, out, 10);
    const auto info = read_pdf(out).info;
    EXPECT_EQ(info.at("Keywords"), "plan, level 2 OstrelTrimlet");
    EXPECT_EQ(info.at("Title"), "Grundri\xc3\x9f Erdgescho\xc3\x9f");
    EXPECT_EQ(info.at("Author"), "A. Architect");
    EXPECT_EQ(info.at("Producer"), "CAD plotter 7");
    EXPECT_EQ(info.at("CreationDate"), "D:20240101120000Z");
}

// Keywords that already hold the marker are copied with their surrounding blanks intact. The page
// is still cropped, so the marker alone does not stop crop_pdf.
TEST_F(Marker, MarkedKeywordsAreLeftAsTheyAre) {
    DocSpec doc = testing::one_page(page_with_box(612, 792, 100, 100, 300, 300));
    doc.info = {{"Keywords", " done OstrelTrimlet "}};
    const std::string src = dir.file("in.pdf"), out = dir.file("out.pdf");
    write_pdf(doc, src);
    EXPECT_EQ(crop_pdf(src, out, 10).cropped, 1);
    EXPECT_EQ(read_pdf(out).info.at("Keywords"), " done OstrelTrimlet ");
}

// Files whose information dictionary is missing, indirect or inside the trailer; stamped in
// memory before anything else changed (the first new object of an opened file starts a new
// trailer), and through a whole crop.
TEST_F(Marker, StampedWhereverTheInformationDictionaryIs) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string keywords;  // after stamping
    };
    // The information dictionary becomes object 5, after the four objects of one_page_objects, and
    // the IndirectInfo trailer points to it.
    std::vector<std::string> with_info = testing::one_page_objects();
    with_info.push_back("<</Title(Old title)/Keywords(a b)>>");
    const std::vector<Case> cases = {
        {"NoInfo", testing::handmade_pdf(testing::one_page_objects(), "/Root 1 0 R"),
         "OstrelTrimlet"},
        {"IndirectInfo", testing::handmade_pdf(with_info, "/Root 1 0 R/Info 5 0 R"),
         "a b OstrelTrimlet"},
        {"DirectInfo",
         testing::handmade_pdf(testing::one_page_objects(),
                               "/Root 1 0 R/Info<</Title(Old title)/Keywords(a b)>>"),
         "a b OstrelTrimlet"},
    };
    // For each case, the source must not yet count as cropped. The marker is then stamped in
    // memory and read back under the lowercase key. Finally, a whole crop must produce an output
    // that already_cropped recognises, with the same keywords.
    for (const Case& c : cases) {
        const std::string src = dir.file(std::string(c.name) + ".pdf");
        const std::string out = dir.file(std::string(c.name) + "_out.pdf");
        testing::write_bytes(src, c.bytes);
        EXPECT_FALSE(already_cropped(src)) << c.name;
        {
            Context ctx;
            Document doc = open_pdf(ctx, src);
            stamp_marker(ctx, doc);
            const MetadataMap md = read_metadata(ctx, doc);
            ASSERT_TRUE(md.count("keywords")) << c.name;
            EXPECT_EQ(md.at("keywords"), c.keywords) << c.name;
        }
        EXPECT_EQ(crop_pdf(src, out, 10).total, 1) << c.name;
        EXPECT_TRUE(already_cropped(out)) << c.name;
        const auto info = read_pdf(out).info;
        EXPECT_EQ(info.at("Keywords"), c.keywords) << c.name;
        // The title is checked only in the cases whose bytes carry one.
        if (c.bytes.find("Old title") != std::string::npos) {
            EXPECT_EQ(info.at("Title"), "Old title") << c.name;
        }
    }
}

// already_cropped must return a plain answer for every case instead of throwing. NotAPdf holds the
// marker text yet gives false, so a byte search through the file would not be enough. A marked
// file cut to a third of its length gives false as well.
TEST_F(Marker, AlreadyCroppedReadsTheKeywordsAndNeverFails) {
    struct Case {
        const char* name;
        std::string bytes;  // empty: the file is not created
        bool expected;
    };
    // Every call rewrites kw.pdf and returns its bytes, so each case keeps its own copy before the
    // next call overwrites the file.
    auto pdf_with_keywords = [&](const std::string& kw) {
        DocSpec doc = testing::one_page(PageSpec{});
        doc.info = {{"Keywords", kw}};
        const std::string p = dir.file("kw.pdf");
        write_pdf(doc, p);
        return testing::read_bytes(p);
    };
    const std::string marked = pdf_with_keywords("plan OstrelTrimlet");
    const std::vector<Case> cases = {
        {"Marked", marked, true},
        {"MarkerInsideAWord", pdf_with_keywords("xxOstrelTrimletyy"), true},
        {"Unmarked", pdf_with_keywords("plan, level 2"), false},
        {"OtherLetterCase", pdf_with_keywords("ostreltrimlet"), false},
        {"NoKeywords", testing::handmade_pdf(testing::one_page_objects(), "/Root 1 0 R"), false},
        {"NotAPdf", "OstrelTrimlet is not a PDF\n", false},
        {"EmptyFile", "", false},
        {"Truncated", marked.substr(0, marked.size() / 3), false},
        {"Missing", "", false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".pdf");
        // The Missing case is picked out by name, so no file is created for it, while EmptyFile
        // gets a file of zero length.
        if (std::string(c.name) != "Missing") testing::write_bytes(path, c.bytes);
        EXPECT_EQ(already_cropped(path), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace trimlet::crop
