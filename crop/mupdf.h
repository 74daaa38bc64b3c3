// RAII handles over MuPDF for the crop engine. Everything here lives inside one call of the
// engine and one thread: a Context owns one fz_context, and every handle made from it must be
// dropped before the Context itself (declare the Context first).
//
// MuPDF reports failures with setjmp/longjmp. The only fz_try of the engine sits in
// Context::guarded: its callable must be noexcept and hold plain C calls only, because a
// longjmp skips C++ destructors. Failures come out as MupdfError carrying MuPDF's message.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "crop/crop.h"

namespace trimlet::crop {

// A failure reported by MuPDF; code is one of the FZ_ERROR_* values.
class MupdfError : public CropError {
public:
    MupdfError(int code, const std::string& message) : CropError(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Owns one fz_context with a small resource store and silent warning/error printing.
class Context {
public:
    // store_bytes caps MuPDF's cache of decoded images, fonts and the like.
    explicit Context(std::size_t store_bytes = DEFAULT_STORE);  // throws CropError
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    fz_context* raw() const noexcept { return ctx_; }

    // Runs c_calls inside the one fz_try; throws MupdfError when MuPDF throws.
    template <class F>
    void guarded(F&& c_calls) {
        static_assert(std::is_nothrow_invocable_v<F&>,
                      "the callable passed to guarded() must be noexcept (plain C calls only)");
        run_guarded(&invoke<std::remove_reference_t<F>>, &c_calls);
    }

    // Like guarded, but reports failure as false instead of throwing; the message is dropped.
    template <class F>
    bool attempt(F&& c_calls) noexcept {
        static_assert(std::is_nothrow_invocable_v<F&>,
                      "the callable passed to attempt() must be noexcept (plain C calls only)");
        return run_attempt(&invoke<std::remove_reference_t<F>>, &c_calls);
    }

    static constexpr std::size_t DEFAULT_STORE = 64u << 20;

private:
    template <class F>
    static void invoke(void* f) noexcept {
        (*static_cast<F*>(f))();
    }
    void run_guarded(void (*fn)(void*) noexcept, void* arg);
    bool run_attempt(void (*fn)(void*) noexcept, void* arg) noexcept;

    fz_context* ctx_ = nullptr;
};

// A move-only owner of one MuPDF object of type T, released with Drop(ctx, p).
template <class T, void (*Drop)(fz_context*, T*)>
class Handle {
public:
    Handle() = default;
    Handle(Context& ctx, T* p) noexcept : ctx_(ctx.raw()), p_(p) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : ctx_(o.ctx_), p_(std::exchange(o.p_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            ctx_ = o.ctx_;
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Drops the object now (MuPDF's drop functions never throw).
    void reset() noexcept {
        if (p_) Drop(ctx_, std::exchange(p_, nullptr));
    }

private:
    fz_context* ctx_ = nullptr;
    T* p_ = nullptr;
};

namespace detail {
inline void drop_pdf_document(fz_context* ctx, pdf_document* d) { pdf_drop_document(ctx, d); }
inline void drop_pdf_page(fz_context* ctx, pdf_page* p) { fz_drop_page(ctx, &p->super); }
inline void drop_pixmap(fz_context* ctx, fz_pixmap* p) { fz_drop_pixmap(ctx, p); }
inline void drop_stext_page(fz_context* ctx, fz_stext_page* p) { fz_drop_stext_page(ctx, p); }
inline void drop_device(fz_context* ctx, fz_device* d) { fz_drop_device(ctx, d); }
}  // namespace detail

using Document = Handle<pdf_document, detail::drop_pdf_document>;
using Page = Handle<pdf_page, detail::drop_pdf_page>;
using Pixmap = Handle<fz_pixmap, detail::drop_pixmap>;
using StextPage = Handle<fz_stext_page, detail::drop_stext_page>;
using Device = Handle<fz_device, detail::drop_device>;

// Opens a PDF for reading. Throws MupdfError when MuPDF cannot open or repair it, CropError
// with the password message (naming the file) when it needs a password.
Document open_pdf(Context& ctx, const std::string& path);

// Loads page `index` (from 0). Throws MupdfError.
Page load_page(Context& ctx, Document& doc, int index);

}  // namespace trimlet::crop
