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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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

// Owns one fz_context with a small resource store, silent warning/error printing and an
// allocator that refuses to hold more than a fixed number of bytes at once: a tiny hostile
// file (nested clips, millions of saved states, a huge page) then fails with MuPDF's
// out-of-memory error instead of taking the machine's memory.
class Context {
public:
    // store_bytes caps MuPDF's cache of decoded images, fonts and the like; memory_limit caps
    // everything MuPDF allocates through this context (the store included).
    explicit Context(std::size_t store_bytes = DEFAULT_STORE,
                     std::size_t memory_limit = MEMORY_LIMIT);  // throws CropError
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
    static constexpr std::size_t MEMORY_LIMIT = std::size_t{1} << 30;

    // True once the allocator has refused a request for going over the limit. MuPDF retries
    // after emptying its caches and sometimes carries on without what it asked for, so the
    // engine treats any refusal as a failure of the file: what was measured may be incomplete.
    bool memory_refused() const noexcept;
    // The most bytes held at once so far, and the limit.
    std::size_t peak_bytes() const noexcept;
    std::size_t memory_limit() const noexcept;

    struct Allocator;  // the bookkeeping behind the allocator callbacks (mupdf.cpp)

private:
    template <class F>
    static void invoke(void* f) noexcept {
        (*static_cast<F*>(f))();
    }
    void run_guarded(void (*fn)(void*) noexcept, void* arg);
    bool run_attempt(void (*fn)(void*) noexcept, void* arg) noexcept;

    std::unique_ptr<Allocator> alloc_;  // outlives ctx_
    fz_context* ctx_ = nullptr;
};

// Stops a running interpretation or rendering from outside. MuPDF's interpreter looks at its
// cookie's abort flag between operators; a watchdog thread raises that flag once the caller's
// cancel flag becomes true (checked every WATCH_INTERVAL) or once the current step has run
// longer than its time budget. The callers look at why() afterwards and fail accordingly:
// MuPDF itself ends an aborted page quietly, as if it were complete.
class Watchdog {
public:
    enum class Reason { none, cancelled, over_budget };

    explicit Watchdog(const std::atomic<bool>* cancel = nullptr);
    ~Watchdog();  // stops and joins the thread
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts a step with a fresh cookie and `seconds` to run; <= 0: no time budget.
    void start(double seconds);
    // Ends the step: no deadline until the next start (the cancel flag still counts).
    void finish();
    fz_cookie* cookie() noexcept { return &cookie_; }
    // Why the cookie was aborted, if it was; a cancel request counts even when it came after
    // the step ended.
    Reason why() const noexcept;

    static constexpr std::chrono::milliseconds WATCH_INTERVAL{50};

private:
    void run();

    const std::atomic<bool>* cancel_;
    fz_cookie cookie_{};
    std::atomic<int> reason_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool timed_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    std::thread thread_;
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

// Loads page `index` (from 0). Throws MupdfError. Each call walks the page tree from its root.
Page load_page(Context& ctx, Document& doc, int index);

// The object numbers of the document's pages in page order, from one walk of its page tree;
// nothing when the tree holds what a straight walk does not explain (see PageLoader), which
// MuPDF's lookup by index then has to answer. Throws MupdfError.
std::optional<std::vector<int>> page_object_numbers(Context& ctx, Document& doc);

// Loads the pages of one document by index in constant time each: the page tree is walked once
// and MuPDF is handed the page objects in order. A tree that a straight walk does not explain
// (counts that disagree with the pages found, cycles, pages that are not separate objects) is
// left to MuPDF's own lookup. Construct after the Document and drop before it; only one
// PageLoader per document at a time, and nothing else may load MuPDF's page map meanwhile.
class PageLoader {
public:
    PageLoader(Context& ctx, Document& doc) noexcept;
    ~PageLoader();
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    Page load(int index);  // throws MupdfError
    bool indexed() const noexcept { return installed_; }

private:
    Context& ctx_;
    Document& doc_;
    std::vector<int> objects_;  // object number of each page, in order
    bool installed_ = false;
    bool lookup_keeps_ = false;  // MuPDF's map lookup returns a reference that nobody drops
};

}  // namespace trimlet::crop
