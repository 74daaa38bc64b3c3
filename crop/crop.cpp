// crop_pdf: every page's crop box set to its drawing plus a margin, the marker stamped, and the
// result saved beside the source or swapped in for it.
#include "crop/crop.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "crop/engine.h"
#include "crop/files.h"
#include "crop/texts.h"

namespace trimlet::crop {

namespace {

void check_cancel(const std::atomic<bool>* cancel, const std::string& src) {
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw CropCancelled(format_message(texts::CANCELLED, file_name(src)));
}

[[noreturn]] void throw_out_of_memory(Context& ctx, const std::string& src) {
    throw CropError(format_message(texts::OUT_OF_MEMORY, file_name(src),
                                   std::to_string(ctx.memory_limit() >> 20)));
}

// The page's rotation as MuPDF reports it: 0, 90, 180 or 270.
int page_rotation(Context& ctx, Page& page) {
    fz_context* c = ctx.raw();
    pdf_obj* obj = page->obj;
    int r = 0;
    ctx.guarded(
        [&]() noexcept { r = pdf_to_int(c, pdf_dict_get_inheritable(c, obj, PDF_NAME(Rotate))); });
    // The remainder first: any int, INT_MIN included, then lies in (-360, 360).
    r %= 360;
    if (r < 0) r += 360;
    r = 90 * ((r + 45) / 90);
    return r >= 360 ? 0 : r;
}

void set_rotation(Context& ctx, Page& page, int r) {
    fz_context* c = ctx.raw();
    pdf_obj* obj = page->obj;
    ctx.guarded([&]() noexcept { pdf_dict_put_int(c, obj, PDF_NAME(Rotate), r); });
}

// Writes the page's own CropBox equal to its media box (inherited or not; a missing or empty
// media box is the Letter page MuPDF shows for it), and returns the page rectangle.
Rectangle reset_crop_box(Context& ctx, Page& page) {
    fz_context* c = ctx.raw();
    pdf_page* p = page.get();
    fz_rect bounds{};
    ctx.guarded([&]() noexcept {
        fz_rect media = pdf_to_rect(c, pdf_dict_get_inheritable(c, p->obj, PDF_NAME(MediaBox)));
        if (fz_is_empty_rect(media)) media = fz_make_rect(0, 0, 612, 792);
        pdf_dict_put_rect(c, p->obj, PDF_NAME(CropBox), media);
        bounds = fz_bound_page(c, &p->super);
    });
    return {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
}

// Stores a page-space rectangle as the page's CropBox: MuPDF's page transform (rotation 0,
// crop box = media box) maps PDF user space to page space, so its inverse maps back.
void set_crop_box(Context& ctx, Page& page, const Rectangle& crop) {
    fz_context* c = ctx.raw();
    pdf_page* p = page.get();
    const fz_rect area = fz_make_rect(static_cast<float>(crop.x0), static_cast<float>(crop.y0),
                                      static_cast<float>(crop.x1), static_cast<float>(crop.y1));
    ctx.guarded([&]() noexcept {
        fz_rect media;
        fz_matrix ctm;
        pdf_page_transform(c, p, &media, &ctm);
        const fz_rect user = fz_transform_rect(area, fz_invert_matrix(ctm));
        pdf_dict_put_rect(c, p->obj, PDF_NAME(CropBox), user);
    });
}

// Fails the file when the watchdog stopped the page's measuring, or when MuPDF was refused
// memory while measuring it (what was measured may then be incomplete).
void check_measured(Context& ctx, Watchdog& watchdog, const std::string& src, int index) {
    switch (watchdog.why()) {
        case Watchdog::Reason::cancelled:
            throw CropCancelled(format_message(texts::CANCELLED, file_name(src)));
        case Watchdog::Reason::over_budget:
            throw CropError(
                format_message(texts::TOO_COMPLEX, file_name(src), std::to_string(index + 1)));
        case Watchdog::Reason::none:
            break;
    }
    if (ctx.memory_refused()) throw_out_of_memory(ctx, src);
}

// Measures the page within the time budget: vector paths and text, else rendered pixels.
std::optional<Rectangle> measure_page(Context& ctx, Page& page, Watchdog& watchdog,
                                      const std::string& src, int index) {
    watchdog.start(page_time_budget());
    std::optional<Rectangle> content = content_rect(ctx, page, watchdog.cookie());
    check_measured(ctx, watchdog, src, index);
    try {
        if (!content)
            content = raster_content_rect(ctx, page, RASTER_DPI, RASTER_WHITE, watchdog.cookie());
    } catch (const PageTooLarge&) {
        throw CropError(
            format_message(texts::PAGE_TOO_LARGE, file_name(src), std::to_string(index + 1)));
    } catch (const MupdfError&) {
        check_measured(ctx, watchdog, src, index);
        throw;
    }
    watchdog.finish();
    check_measured(ctx, watchdog, src, index);
    return content;
}

// Measures and crops one page; true when its crop box was set to the drawing. Records what the
// page now carries, for the check of the saved result.
bool crop_page(Context& ctx, PageLoader& pages, int index, double margin, Watchdog& watchdog,
               const std::string& src, Expectation& expected) {
    Page page = pages.load(index);
    const int r = page_rotation(ctx, page);
    if (r != 0) set_rotation(ctx, page, 0);
    const Rectangle bounds = reset_crop_box(ctx, page);

    const std::optional<Rectangle> content = measure_page(ctx, page, watchdog, src, index);
    const std::optional<Rectangle> crop =
        content ? page_crop(*content, bounds, margin) : std::nullopt;
    if (crop) set_crop_box(ctx, page, *crop);
    if (r != 0) set_rotation(ctx, page, r);
    expected.pages.push_back(page_expectation(ctx, page->obj));
    return crop.has_value();
}

void save(Context& ctx, Document& doc, const std::string& path) {
    save_pdf(ctx, doc, path);
    replace_seams().saved(path);
}

// The source as the crop found it: its stamp and, for an overwrite, the file behind its name.
struct Source {
    std::string path;
    std::optional<FileStamp> stamp;
    std::optional<platform::FileFacts> facts;  // overwrite only
};

// What must hold before a source may be overwritten at all; cheap tests, made before the work.
Source examine_source(const std::string& src, bool overwrite) {
    Source s{src, stamp_of(src), std::nullopt};
    if (!overwrite) return s;
    s.facts = platform::file_facts(src);
    if (!s.facts) return s;  // not a readable file: opening it fails with MuPDF's own message
    const std::string name = file_name(src);
    if (s.facts->links > 1) throw CropError(format_message(texts::HARD_LINKS, name));
    if (platform::open_for_writing(s.facts->real_path) == platform::Writers::some)
        throw FileLocked(format_message(texts::FILE_LOCKED, name, texts::STILL_WRITING));
    if (lacks_end_marker(src)) throw SourceIncomplete(format_message(texts::INCOMPLETE, name));
    return s;
}

// A result made from a source that changed meanwhile stands for no state of it.
void ensure_unchanged(const Source& s) {
    if (stamp_of(s.path) != s.stamp)
        throw SourceChanged(format_message(texts::CHANGED, file_name(s.path)));
}

// Writes the result into a file beside `target`, closes the document (which holds the source
// open), checks the result and that the source stayed as it was read; returns the file. It is
// readable by its owner only until the caller gives it its final access. Nothing remains on
// failure.
std::string save_checked(Context& ctx, Document& doc, const Source& source,
                         const std::string& target, const Expectation& expected) {
    const std::string tmp = temporary_path_for(target);
    if (const auto err = platform::create_private_file(tmp))
        throw CropError(format_message(texts::TEMP_FAILED, tmp, *err));
    try {
        save(ctx, doc, tmp);
        if (const auto err = platform::sync_file(tmp))
            throw CropError(format_message(texts::SYNC_FAILED, tmp, *err));
        doc.reset();
        verify_output(tmp, file_name(source.path), expected);
        ensure_unchanged(source);
    } catch (...) {
        platform::remove_file(tmp);
        throw;
    }
    return tmp;
}

// A copy of the plot: written and checked under a temporary name, then renamed into place, so
// that out_path never holds a partial or unchecked result, not even after a crash. An older
// output stays as it was until the new one takes its place. The copy grants what the plot
// grants, and its owner may write it.
void save_copy(Context& ctx, Document& doc, const Source& source, const std::string& out_path,
               const Expectation& expected) {
    create_parent_folders(out_path);
    const std::string tmp = save_checked(ctx, doc, source, out_path, expected);
    platform::FileKeep access;
    access.mode = 0644;
    if (const auto facts = platform::file_facts(source.path)) access.mode = facts->keep.mode;
    access.mode |= 0200;
    platform::apply_keep(tmp, access);
    if (const auto err = platform::replace_file(tmp, out_path)) {
        platform::remove_file(tmp);
        throw CropError(format_message(texts::OUTPUT_FAILED, out_path, err->text));
    }
    platform::sync_parent_folder(out_path);
}

// Saves to "<file>.<pid>.tmp" beside the file the source's name leads to (links followed),
// flushes it, closes the document (which holds the source open), checks the result, gives it
// the source's permissions and owner and swaps it in. The source must not have changed and no
// other program may be writing it at that moment.
void save_replacing(Context& ctx, Document& doc, const Source& source,
                    const Expectation& expected) {
    const std::string name = file_name(source.path);
    if (!source.facts) throw CropError(format_message(texts::CHANGED, name));
    const std::string& target = source.facts->real_path;
    const std::string tmp = save_checked(ctx, doc, source, target, expected);
    if (platform::open_for_writing(target) == platform::Writers::some) {
        platform::remove_file(tmp);
        throw FileLocked(format_message(texts::FILE_LOCKED, name, texts::STILL_WRITING));
    }
    platform::apply_keep(tmp, source.facts->keep);
    _replace_locked(tmp, target, REPLACE_ATTEMPTS);
}

double budget_in_force = PAGE_TIME_BUDGET;

}  // namespace

double page_time_budget() noexcept { return budget_in_force; }

ScopedPageTimeBudget::ScopedPageTimeBudget(double seconds) : saved_(budget_in_force) {
    budget_in_force = seconds;
}

ScopedPageTimeBudget::~ScopedPageTimeBudget() { budget_in_force = saved_; }

std::optional<Rectangle> page_crop(const Rectangle& content, const Rectangle& page, double margin) {
    const Rectangle crop = Rectangle{content.x0 - margin, content.y0 - margin, content.x1 + margin,
                                     content.y1 + margin}
                               .ordered()
                               .clipped(page);
    const double w = page.width(), h = page.height();
    if (crop.empty()) return std::nullopt;
    if (crop.width() < MIN_CROP_SIDE) return std::nullopt;
    if (crop.height() < MIN_CROP_SIDE) return std::nullopt;
    if (w * h > 0 && crop.width() * crop.height() < MIN_CROP_AREA * w * h) return std::nullopt;
    if (crop.width() >= w - FULL_PAGE_TOLERANCE && crop.height() >= h - FULL_PAGE_TOLERANCE)
        return std::nullopt;
    return crop;
}

CropResult crop_pdf(const std::string& src_path, const std::string& out_path, double margin_pt,
                    const std::atomic<bool>* cancel) {
    // Another spelling of the source's own path is an overwrite too: a straight save would
    // truncate the file that the open document still reads from.
    const bool overwrite = out_path == src_path || same_file(src_path, out_path);
    const Source source = examine_source(src_path, overwrite);

    Context ctx;
    Document doc = open_pdf(ctx, src_path);
    const Soundness soundness = load_every_object(ctx, doc, src_path, cancel);
    CropResult result;
    Expectation expected;
    {
        fz_context* c = ctx.raw();
        pdf_document* d = doc.get();
        ctx.guarded([&]() noexcept {
            result.total = pdf_count_pages(c, d);
            expected.encrypted = d->crypt != nullptr;
        });
    }
    if (expected.encrypted && soundness.repaired)
        throw CropError(format_message(texts::ENCRYPTED_AND_DAMAGED, file_name(src_path)));
    if (soundness.lost_objects)
        throw CropError(format_message(texts::LOSSY_REPAIR, file_name(src_path)));
    if (result.total <= 0) throw CropError(format_message(texts::NO_PAGES, file_name(src_path)));
    expected.pages.reserve(static_cast<std::size_t>(result.total));
    try {
        Watchdog watchdog(cancel);
        PageLoader pages(ctx, doc);
        for (int i = 0; i < result.total; ++i) {
            check_cancel(cancel, src_path);
            if (crop_page(ctx, pages, i, margin_pt, watchdog, src_path, expected)) ++result.cropped;
        }
    } catch (const MupdfError&) {
        if (ctx.memory_refused()) throw_out_of_memory(ctx, src_path);
        throw;
    }
    stamp_marker(ctx, doc);
    check_cancel(cancel, src_path);

    try {
        if (overwrite)
            save_replacing(ctx, doc, source, expected);
        else
            save_copy(ctx, doc, source, out_path, expected);
    } catch (const MupdfError&) {
        if (ctx.memory_refused()) throw_out_of_memory(ctx, src_path);
        throw;
    }
    return result;
}

}  // namespace trimlet::crop
