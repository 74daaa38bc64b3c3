// Reading a document whole before it is changed, and reading a saved result back: a crop counts
// only once the file that was written shows every change that was made.
#include <cmath>
#include <string>
#include <vector>

#include "crop/engine.h"
#include "crop/files.h"
#include "crop/texts.h"

namespace trimlet::crop {

namespace {

bool near(float a, float b) noexcept { return std::fabs(a - b) <= 0.01f + 1e-6f * std::fabs(a); }

bool same_box(const fz_rect& a, const fz_rect& b) noexcept {
    return near(a.x0, b.x0) && near(a.y0, b.y0) && near(a.x1, b.x1) && near(a.y1, b.y1);
}

[[noreturn]] void fail(const std::string& name, const std::string& finding) {
    throw CropError(format_message(texts::NOT_VERIFIED, name, finding));
}

}  // namespace

Soundness load_every_object(Context& ctx, Document& doc, const std::string& src,
                            const std::atomic<bool>* cancel) {
    fz_context* c = ctx.raw();
    pdf_document* d = doc.get();
    int n = 0, repaired_at_open = 0;
    ctx.guarded([&]() noexcept {
        n = pdf_xref_len(c, d);
        repaired_at_open = pdf_was_repaired(c, d);
    });
    // The objects the file's own table says it holds, to tell a rebuild that finds them all from
    // one that loses some (an object whose header carries another number).
    std::vector<char> listed(static_cast<std::size_t>(n > 0 ? n : 0), 0);
    ctx.attempt([&]() noexcept {
        for (int i = 1; i < n; ++i) {
            const char type = pdf_get_xref_entry_no_null(c, d, i)->type;
            listed[static_cast<std::size_t>(i)] = type == 'n' || type == 'o';
        }
    });
    for (int i = 1; i < n; ++i) {
        if ((i & 1023) == 0 && cancel && cancel->load(std::memory_order_relaxed))
            throw CropCancelled(format_message(texts::CANCELLED, file_name(src)));
        // A rebuild renumbers and may lengthen the table: read its length again each time.
        ctx.attempt([&]() noexcept {
            pdf_drop_obj(c, pdf_load_object(c, d, i));
            n = pdf_xref_len(c, d);
        });
    }

    Soundness s;
    ctx.attempt([&]() noexcept { s.repaired = pdf_was_repaired(c, d); });
    if (s.repaired && !repaired_at_open) {
        ctx.attempt([&]() noexcept {
            const int now = pdf_xref_len(c, d);
            for (std::size_t i = 1; i < listed.size() && !s.lost_objects; ++i) {
                if (!listed[i]) continue;
                const char type = static_cast<int>(i) < now
                                      ? pdf_get_xref_entry_no_null(c, d, static_cast<int>(i))->type
                                      : 'f';
                s.lost_objects = type != 'n' && type != 'o';
            }
        });
    }
    return s;
}

PageExpectation page_expectation(Context& ctx, pdf_obj* page) {
    fz_context* c = ctx.raw();
    PageExpectation e;
    ctx.guarded([&]() noexcept {
        e.crop_box = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(CropBox)));
        e.rotate = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
    });
    return e;
}

void verify_output(const std::string& path, const std::string& name, const Expectation& expected) {
    Context ctx;
    fz_context* c = ctx.raw();
    pdf_document* raw = nullptr;
    try {
        ctx.guarded([&]() noexcept { raw = pdf_open_document(c, path.c_str()); });
    } catch (const MupdfError& e) {
        fail(name, format_message(texts::CHECK_UNREADABLE, e.what()));
    }
    Document doc(ctx, raw);
    int needs_password = 1, encrypted = 0;
    ctx.guarded([&]() noexcept {
        needs_password = pdf_needs_password(c, raw);
        encrypted = raw->crypt != nullptr;
    });
    if (needs_password) fail(name, texts::CHECK_PASSWORD);
    if ((encrypted != 0) != expected.encrypted) fail(name, texts::CHECK_ENCRYPTION);

    // The pages as the crop saw them: from one walk of the tree, or by MuPDF's lookup for a
    // tree the walk does not explain.
    std::optional<std::vector<int>> numbers;
    int count = 0;
    try {
        numbers = page_object_numbers(ctx, doc);
        ctx.guarded([&]() noexcept { count = pdf_count_pages(c, raw); });
    } catch (const MupdfError& e) {
        fail(name, format_message(texts::CHECK_UNREADABLE, e.what()));
    }
    if (count < 0 || static_cast<std::size_t>(count) != expected.pages.size())
        fail(name, format_message(texts::CHECK_PAGES, std::to_string(count),
                                  std::to_string(expected.pages.size())));
    for (int i = 0; i < count; ++i) {
        PageExpectation found;
        found.rotate = -1;
        ctx.attempt([&]() noexcept {
            pdf_obj* page = numbers
                                ? pdf_load_object(c, raw, (*numbers)[static_cast<std::size_t>(i)])
                                : pdf_keep_obj(c, pdf_lookup_page_obj(c, raw, i));
            found.crop_box = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(CropBox)));
            found.rotate = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
            pdf_drop_obj(c, page);
        });
        const PageExpectation& want = expected.pages[static_cast<std::size_t>(i)];
        if (!same_box(found.crop_box, want.crop_box) || found.rotate != want.rotate)
            fail(name, format_message(texts::CHECK_PAGE, std::to_string(i + 1)));
    }

    MetadataMap md;
    try {
        md = read_metadata(ctx, doc);
    } catch (const MupdfError& e) {
        fail(name, format_message(texts::CHECK_UNREADABLE, e.what()));
    }
    const auto kw = md.find("keywords");
    if (kw == md.end() || kw->second.find(MARKER) == std::string::npos)
        fail(name, texts::CHECK_MARKER);

    // A file MuPDF has just written never needs repair; one that does was not written whole.
    int repaired = 0;
    ctx.guarded([&]() noexcept { repaired = pdf_was_repaired(c, raw); });
    if (repaired) fail(name, texts::CHECK_REPAIRED);
}

}  // namespace trimlet::crop
