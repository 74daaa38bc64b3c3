#include "crop/mupdf.h"

#include <cstdio>
#include <string>

#include "crop/files.h"
#include "crop/texts.h"

namespace trimlet::crop {

namespace {

// MuPDF prints warnings and errors to stderr by default; a damaged plot must not fill the
// watcher's console, and every error that matters reaches us as an exception anyway.
void quiet(void*, const char*) {}

}  // namespace

Context::Context(std::size_t store_bytes) {
    ctx_ = fz_new_context(nullptr, nullptr, store_bytes);
    if (!ctx_) throw CropError(texts::CONTEXT_FAILED);
    fz_set_warning_callback(ctx_, quiet, nullptr);
    fz_set_error_callback(ctx_, quiet, nullptr);
}

Context::~Context() { fz_drop_context(ctx_); }

// The one fz_try of the engine. Nothing with a destructor lives in this frame.
void Context::run_guarded(void (*fn)(void*) noexcept, void* arg) {
    fz_try(ctx_) { fn(arg); }
    // MuPDF's try stack is already popped here; the message is copied into the exception
    // before MuPDF is used again (it lives in the context's buffer).
    fz_catch(ctx_) { throw MupdfError(fz_caught(ctx_), fz_caught_message(ctx_)); }
}

bool Context::run_attempt(void (*fn)(void*) noexcept, void* arg) noexcept {
    try {
        run_guarded(fn, arg);
        return true;
    } catch (...) {
        return false;
    }
}

Document open_pdf(Context& ctx, const std::string& path) {
    fz_context* c = ctx.raw();
    pdf_document* raw = nullptr;
    ctx.guarded([&]() noexcept { raw = pdf_open_document(c, path.c_str()); });
    Document doc(ctx, raw);
    int needs = 0;
    ctx.guarded([&]() noexcept { needs = pdf_needs_password(c, doc.get()); });
    if (needs) throw CropError(format_message(texts::PASSWORD_PROTECTED, file_name(path)));
    return doc;
}

Page load_page(Context& ctx, Document& doc, int index) {
    fz_context* c = ctx.raw();
    pdf_page* raw = nullptr;
    ctx.guarded([&]() noexcept { raw = pdf_load_page(c, doc.get(), index); });
    return Page(ctx, raw);
}

}  // namespace trimlet::crop
