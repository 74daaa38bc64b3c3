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

// Deeper page trees do not occur in real files; a loop in /Kids looks like an endless one.
constexpr int MAX_TREE_DEPTH = 64;

// Plain data for the walk, which runs inside MuPDF's error handling.
struct PageList {
    pdf_obj** items;
    int capacity;
    int found;
    long visits;
    long max_visits;
};

// Depth first through /Kids; every node without a /Kids array is a page. Raises a MuPDF error
// (a longjmp: no C++ objects live here) for a tree that is too deep, loops or outgrows its count.
void walk_pages(fz_context* c, pdf_obj* node, int depth, PageList* list) {
    if (depth > MAX_TREE_DEPTH || ++list->visits > list->max_visits)
        fz_throw(c, FZ_ERROR_GENERIC, "page tree loops or is too deep");
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    if (!pdf_is_array(c, kids)) {
        if (list->found >= list->capacity)
            fz_throw(c, FZ_ERROR_GENERIC, "page tree holds more pages than it counts");
        list->items[list->found++] = node;
        return;
    }
    const int n = pdf_array_len(c, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(c, kids, i);
        if (pdf_is_dict(c, kid)) walk_pages(c, kid, depth + 1, list);
    }
}

bool near(float a, float b) noexcept { return std::fabs(a - b) <= 0.01f + 1e-6f * std::fabs(a); }

bool same_box(const fz_rect& a, const fz_rect& b) noexcept {
    return near(a.x0, b.x0) && near(a.y0, b.y0) && near(a.x1, b.x1) && near(a.y1, b.y1);
}

[[noreturn]] void fail(const std::string& name, const std::string& finding) {
    throw CropError(format_message(texts::NOT_VERIFIED, name, finding));
}

}  // namespace

std::vector<pdf_obj*> page_objects(Context& ctx, Document& doc) {
    fz_context* c = ctx.raw();
    pdf_document* d = doc.get();
    int count = 0;
    ctx.guarded([&]() noexcept { count = pdf_count_pages(c, d); });
    std::vector<pdf_obj*> pages(static_cast<std::size_t>(count > 0 ? count : 0));
    PageList list{pages.data(), static_cast<int>(pages.size()), 0, 0,
                  4L * static_cast<long>(pages.size()) + 1024};
    ctx.guarded([&]() noexcept {
        pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Pages");
        if (pdf_is_dict(c, root)) walk_pages(c, root, 0, &list);
        if (list.found != list.capacity)
            fz_throw(c, FZ_ERROR_GENERIC, "page tree holds fewer pages than it counts");
    });
    return pages;
}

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

    std::vector<pdf_obj*> pages;
    try {
        pages = page_objects(ctx, doc);
    } catch (const MupdfError& e) {
        fail(name, format_message(texts::CHECK_UNREADABLE, e.what()));
    }
    if (pages.size() != expected.pages.size())
        fail(name, format_message(texts::CHECK_PAGES, std::to_string(pages.size()),
                                  std::to_string(expected.pages.size())));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageExpectation found = page_expectation(ctx, pages[i]);
        const PageExpectation& want = expected.pages[i];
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
