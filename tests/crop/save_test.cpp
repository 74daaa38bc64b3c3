// Loading pages by index through the walked page tree, and the save's merge of equal objects.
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

// The number of an indirect object, whether given as a reference or as the object itself.
int object_number(fz_context* c, pdf_obj* o) {
    // A reference carries its number itself; for a direct object MuPDF gives the number of the
    // indirect object it sits in, so both forms compare equal to a page's object number.
    return pdf_is_indirect(c, o) ? pdf_to_num(c, o) : pdf_obj_parent_num(c, o);
}

// The object number of each page as MuPDF's own lookup finds it; -1 where it finds none.
std::vector<int> looked_up_pages(Context& ctx, Document& doc) {
    fz_context* c = ctx.raw();
    int n = 0;
    ctx.guarded([&]() noexcept { n = pdf_count_pages(c, doc.get()); });
    // Every entry starts at -1, and each lookup runs on its own, so a page MuPDF cannot find
    // leaves only its own entry at -1 while the rest are still filled.
    std::vector<int> nums(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i)
        ctx.attempt([&]() noexcept {
            nums[static_cast<std::size_t>(i)] =
                object_number(c, pdf_lookup_page_obj(c, doc.get(), i));
        });
    return nums;
}

// One page tree for the parametrized test: its name, the raw PDF bytes, and the indexed() value
// PageLoader must report for it.
struct TreeCase {
    const char* name;
    std::string pdf;
    bool indexed;  // whether the walk explains the tree
};

// gtest prints a parameter through PrintTo; this shows the case name instead of the whole PDF in
// failure messages.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

// The PDF bytes written for doc; the temporary folder is gone once this returns, so only the bytes
// are kept.
std::string written(const DocSpec& doc) {
    TempDir dir;
    write_pdf(doc, dir.file("x.pdf"));
    return testing::read_bytes(dir.file("x.pdf"));
}

// The boxes shift one point per page, so no two pages are alike; with inherit_every_third the
// pages 0, 3 and so on up to 39 of 40, fourteen in all, get inherit_boxes.
DocSpec pages_with_boxes(int n, bool inherit_every_third) {
    DocSpec d;
    for (int i = 0; i < n; ++i) {
        PageSpec p = page_with_box(612, 792, 10 + i, 10, 200, 200);
        p.inherit_boxes = inherit_every_third && i % 3 == 0;
        d.pages.push_back(p);
    }
    return d;
}

// Root with two nodes of two pages each; `count` is what the first node claims.
std::string two_level_tree(int count) {
    const std::string content = "0 0 0 rg 100 100 200 300 re f";
    const std::string page = "<</Type/Page/MediaBox[0 0 612 792]/Contents 9 0 R/Resources<<>>";
    // The references assume objects numbered from 1 in list order: 1 the catalog, 2 the root, 3
    // and 4 the nodes, 5 to 8 the pages, 9 the content all pages share. The root claims count + 2,
    // so two_level_tree(3) gives a node claiming 3 and a root claiming 5 over four real pages.
    return testing::handmade_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>",
         "<</Type/Pages/Kids[3 0 R 4 0 R]/Count " + std::to_string(count + 2) + ">>",
         "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 6 0 R]/Count " + std::to_string(count) + ">>",
         "<</Type/Pages/Parent 2 0 R/Kids[7 0 R 8 0 R]/Count 2>>", page + "/Parent 3 0 R>>",
         page + "/Parent 3 0 R>>", page + "/Parent 4 0 R>>", page + "/Parent 4 0 R>>",
         "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"},
        "/Root 1 0 R");
}

class PageTree : public ::testing::TestWithParam<TreeCase> {};

// MuPDF's lookup is the yardstick: for each page the loader must give the same object, and must
// throw MupdfError where MuPDF found none.
TEST_P(PageTree, LoaderGivesThePagesThatMuPdfLooksUp) {
    const TreeCase& c = GetParam();
    TempDir dir;
    testing::write_bytes(dir.file("x.pdf"), c.pdf);
    Context ctx;
    Document doc = open_pdf(ctx, dir.file("x.pdf"));
    fz_context* f = ctx.raw();
    const std::vector<int> expected = looked_up_pages(ctx, doc);
    ASSERT_FALSE(expected.empty());
    auto refs_of = [&](int num) {
        int r = 0;
        ctx.guarded([&]() noexcept {
            pdf_obj* o = pdf_load_object(f, doc.get(), num);
            // Loading takes a reference of its own, so one is subtracted and the object dropped
            // again, leaving only the references held elsewhere.
            r = pdf_obj_refs(f, o) - 1;
            pdf_drop_obj(f, o);
        });
        return r;
    };
    std::vector<int> refs;
    for (int num : expected) refs.push_back(num < 0 ? 0 : refs_of(num));
    {
        PageLoader loader(ctx, doc);
        EXPECT_EQ(loader.indexed(), c.indexed);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] < 0) {
                EXPECT_THROW(loader.load(static_cast<int>(i)), MupdfError) << "page " << i;
                continue;
            }
            Page page = loader.load(static_cast<int>(i));
            EXPECT_EQ(object_number(f, page->obj), expected[i]) << "page " << i;
        }
    }
    // Every reference that loading took is given back once the pages are dropped.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] >= 0) {
            EXPECT_EQ(refs_of(expected[i]), refs[i]) << "page " << i;
        }
}

// Only the two cases whose node Count disagrees with its kids expect indexed() false; the pages
// must match MuPDF's in every case. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Trees, PageTree,
    ::testing::Values(TreeCase{"Flat", written(pages_with_boxes(40, false)), true},
                      TreeCase{"SomePagesUnderNodesOfTheirOwn", written(pages_with_boxes(40, true)),
                               true},
                      TreeCase{"TwoLevels", two_level_tree(2), true},
                      TreeCase{"NodeCountTooHighIsLeftToMuPdf", two_level_tree(3), false},
                      TreeCase{"NodeCountTooLowIsLeftToMuPdf", two_level_tree(1), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- merging equal objects ----------------------------------------------------------------------

// A page using two equal graphics-state dictionaries, two equal form streams and a third
// form that differs.
std::string page_with_duplicates() {
    const std::string form = "0 0 0 rg 100 100 200 300 re f";
    const std::string other = "0 0 0 rg 150 150 200 300 re f";
    const std::string content = "/G1 gs /G2 gs /X1 Do /X2 Do /X3 Do";
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
               "\nendstream";
    };
    const std::string form_dict = "/Type/XObject/Subtype/Form/BBox[0 0 612 792]";
    return testing::handmade_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</ExtGState"
         "<</G1 5 0 R/G2 6 0 R>>/XObject<</X1 7 0 R/X2 8 0 R/X3 9 0 R>>>>>>",
         stream("", content), "<</Type/ExtGState/LW 2/CA 1>>", "<</CA 1/LW 2/Type/ExtGState>>",
         stream(form_dict, form), stream(form_dict, form), stream(form_dict, other)},
        "/Root 1 0 R");
}

TEST(Save, EqualDictionariesAreMergedStreamsAreNot) {
    TempDir dir;
    const std::string src = dir.file("plot.pdf"), out = dir.file("out.pdf");
    testing::write_bytes(src, page_with_duplicates());
    const CropResult r = crop_pdf(src, out, 10);
    EXPECT_EQ(r.cropped, 1);

    Context ctx;
    Document doc = open_pdf(ctx, out);
    fz_context* c = ctx.raw();
    int g1 = 0, g2 = 0, x1 = 0, x2 = 0, x3 = 0;
    ctx.guarded([&]() noexcept {
        pdf_obj* res = pdf_dict_get(c, pdf_lookup_page_obj(c, doc.get(), 0), PDF_NAME(Resources));
        pdf_obj* gs = pdf_dict_get(c, res, PDF_NAME(ExtGState));
        pdf_obj* xo = pdf_dict_get(c, res, PDF_NAME(XObject));
        // pdf_to_num gives 0 for anything that is no reference, so the check on g1 below also
        // shows the entry is still a reference.
        g1 = pdf_to_num(c, pdf_dict_gets(c, gs, "G1"));
        g2 = pdf_to_num(c, pdf_dict_gets(c, gs, "G2"));
        x1 = pdf_to_num(c, pdf_dict_gets(c, xo, "X1"));
        x2 = pdf_to_num(c, pdf_dict_gets(c, xo, "X2"));
        x3 = pdf_to_num(c, pdf_dict_gets(c, xo, "X3"));
    });
    EXPECT_NE(g1, 0);
    EXPECT_EQ(g1, g2) << "equal dictionaries, entries in any order, become one object";
    EXPECT_NE(x1, x2) << "streams are never merged";
    EXPECT_NE(x1, x3);
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.pages.size(), 1u);
    // The first two forms draw 100,100 to 300,400 and the third 150,150 to 350,450; their union,
    // widened by the margin of 10, is 90,90 to 360,460.
    testing::expect_box_near(*info.pages[0].crop, Box{90, 90, 360, 460}, 0.01, "crop box");
}

TEST(Save, MergeReportsWhatItMerged) {
    TempDir dir;
    testing::write_bytes(dir.file("plot.pdf"), page_with_duplicates());
    Context ctx;
    Document doc = open_pdf(ctx, dir.file("plot.pdf"));
    // G2 into G1; the equal streams stay apart.
    EXPECT_EQ(merge_duplicate_objects(ctx, doc), 1);
}

}  // namespace
}  // namespace trimlet::crop
