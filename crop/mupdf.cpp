#include "crop/mupdf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crop/files.h"
#include "crop/texts.h"

namespace trimlet::crop {

namespace {

// MuPDF prints warnings and errors to stderr by default; a damaged plot must not fill the
// watcher's console, and every error that matters reaches us as an exception anyway.
void quiet(void*, const char*) {}

}  // namespace

// Every block carries its size in a header, so that a free knows what it gives back.
struct Context::Allocator {
    std::size_t limit = 0;
    std::size_t used = 0;
    std::size_t peak = 0;
    bool refused = false;

    static constexpr std::size_t HEADER = alignof(std::max_align_t);

    static Allocator& of(void* user) { return *static_cast<Allocator*>(user); }
    static char* block_of(void* p) { return static_cast<char*>(p) - HEADER; }
    static std::size_t size_of(void* p) {
        std::size_t n;
        std::memcpy(&n, block_of(p), sizeof n);
        return n;
    }

    bool fits(std::size_t more) {
        if (more > limit - used) {
            refused = true;
            return false;
        }
        return true;
    }
    void* placed(void* block, std::size_t size) {
        std::memcpy(block, &size, sizeof size);
        used += size;
        peak = std::max(peak, used);
        return static_cast<char*>(block) + HEADER;
    }

    static void* malloc_cb(void* user, std::size_t size) {
        Allocator& a = of(user);
        if (!a.fits(size)) return nullptr;
        void* block = std::malloc(size + HEADER);
        return block ? a.placed(block, size) : nullptr;
    }
    static void free_cb(void* user, void* p) {
        if (!p) return;
        of(user).used -= size_of(p);
        std::free(block_of(p));
    }
    static void* realloc_cb(void* user, void* p, std::size_t size) {
        if (!p) return malloc_cb(user, size);
        if (size == 0) {
            free_cb(user, p);
            return nullptr;
        }
        Allocator& a = of(user);
        const std::size_t old = size_of(p);
        if (size > old && !a.fits(size - old)) return nullptr;
        void* block = std::realloc(block_of(p), size + HEADER);
        if (!block) return nullptr;  // the old block stays valid and counted
        a.used -= old;
        return a.placed(block, size);
    }
};

Context::Context(std::size_t store_bytes, std::size_t memory_limit)
    : alloc_(std::make_unique<Allocator>()) {
    alloc_->limit = memory_limit;
    const fz_alloc_context callbacks{alloc_.get(), Allocator::malloc_cb, Allocator::realloc_cb,
                                     Allocator::free_cb};
    ctx_ = fz_new_context(&callbacks, nullptr, store_bytes);
    if (!ctx_) throw CropError(texts::CONTEXT_FAILED);
    fz_set_warning_callback(ctx_, quiet, nullptr);
    fz_set_error_callback(ctx_, quiet, nullptr);
}

Context::~Context() { fz_drop_context(ctx_); }

bool Context::memory_refused() const noexcept { return alloc_->refused; }
std::size_t Context::peak_bytes() const noexcept { return alloc_->peak; }
std::size_t Context::memory_limit() const noexcept { return alloc_->limit; }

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

// ---- Watchdog ---------------------------------------------------------------------------------

Watchdog::Watchdog(const std::atomic<bool>* cancel) : cancel_(cancel), thread_([this] { run(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Watchdog::start(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    cookie_ = fz_cookie{};
    reason_.store(0);
    timed_ = seconds > 0;
    if (timed_)
        deadline_ = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
}

void Watchdog::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    timed_ = false;
}

Watchdog::Reason Watchdog::why() const noexcept {
    const int r = reason_.load();
    if (r == 0 && cancel_ && cancel_->load()) return Reason::cancelled;
    return static_cast<Reason>(r);
}

void Watchdog::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        wake_.wait_for(lock, WATCH_INTERVAL);
        if (quit_) break;
        Reason r = Reason::none;
        if (cancel_ && cancel_->load())
            r = Reason::cancelled;
        else if (timed_ && std::chrono::steady_clock::now() >= deadline_)
            r = Reason::over_budget;
        if (r == Reason::none) continue;
        int expected = 0;
        reason_.compare_exchange_strong(expected, static_cast<int>(r));
        // MuPDF reads the flag as a plain int between operators.
        std::atomic_ref<int>(cookie_.abort).store(1);
    }
}

// ---- PageLoader -------------------------------------------------------------------------------

namespace {

// Deeper trees are left to MuPDF's lookup; real ones are a few levels deep.
constexpr int PAGE_TREE_MAX_DEPTH = 64;

bool is_pages_node(fz_context* c, pdf_obj* kid) {
    // The same test as MuPDF's page lookup, so that both agree on what a page is.
    pdf_obj* type = pdf_dict_get(c, kid, PDF_NAME(Type));
    if (type) return pdf_name_eq(c, type, PDF_NAME(Pages));
    return pdf_dict_get(c, kid, PDF_NAME(Kids)) && !pdf_dict_get(c, kid, PDF_NAME(MediaBox));
}

// Walks the page tree depth first into `pages` (its capacity is the most pages accepted).
// Returns false when the walk does not give what MuPDF's lookup by index would: a node whose
// /Count differs from the pages below it, a cycle, a tree deeper than the limit, a page that
// is not an indirect dictionary, or more pages than expected. Plain C calls only.
bool walk_page_tree(fz_context* c, pdf_document* d, int* pages, int capacity, int* found) {
    struct Frame {
        pdf_obj* node;
        int next;   // next kid to visit
        int kids;   // number of kids
        int first;  // pages found before this node
        int num;    // object number, 0 for a direct node
    };
    std::array<Frame, PAGE_TREE_MAX_DEPTH> stack;
    int depth = 0, n = 0;
    pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Pages");
    if (!root) return false;
    stack[depth++] = {root, 0, pdf_array_len(c, pdf_dict_get(c, root, PDF_NAME(Kids))), 0,
                      pdf_to_num(c, root)};
    while (depth > 0) {
        Frame& top = stack[depth - 1];
        if (top.next == top.kids) {
            // The root's count is checked by the caller against pdf_count_pages.
            if (depth > 1 && pdf_dict_get_int(c, top.node, PDF_NAME(Count)) != n - top.first)
                return false;
            --depth;
            continue;
        }
        pdf_obj* kid = pdf_array_get(c, pdf_dict_get(c, top.node, PDF_NAME(Kids)), top.next++);
        if (is_pages_node(c, kid)) {
            const int num = pdf_to_num(c, kid);
            if (depth == PAGE_TREE_MAX_DEPTH) return false;
            for (int i = 0; i < depth; ++i)
                if (num != 0 && stack[i].num == num) return false;
            stack[depth++] = {kid, 0, pdf_array_len(c, pdf_dict_get(c, kid, PDF_NAME(Kids))), n,
                              num};
            continue;
        }
        if (!pdf_is_indirect(c, kid) || !pdf_is_dict(c, kid) || n == capacity) return false;
        pages[n++] = pdf_to_num(c, kid);
    }
    *found = n;
    return true;
}

}  // namespace

std::optional<std::vector<int>> page_object_numbers(Context& ctx, Document& doc) {
    fz_context* c = ctx.raw();
    pdf_document* d = doc.get();
    int count = 0, objects = 0;
    ctx.guarded([&]() noexcept {
        count = pdf_count_pages(c, d);
        objects = pdf_xref_len(c, d);
    });
    // Every page is an object of its own: a count beyond the objects is a false claim.
    if (count <= 0 || count >= objects) return std::nullopt;
    std::vector<int> pages(static_cast<std::size_t>(count));
    bool ok = false;
    int found = 0;
    ctx.guarded([&]() noexcept { ok = walk_page_tree(c, d, pages.data(), count, &found); });
    if (!ok || found != count) return std::nullopt;
    return pages;
}

PageLoader::PageLoader(Context& ctx, Document& doc) noexcept : ctx_(ctx), doc_(doc) {
    fz_context* c = ctx.raw();
    pdf_document* d = doc.get();
    try {
        bool free_map = false;
        ctx.guarded([&]() noexcept {
            free_map = d->page_map_nesting == 0 && !d->fwd_page_map && !d->rev_page_map;
        });
        if (!free_map) return;
        std::optional<std::vector<int>> pages = page_object_numbers(ctx, doc);
        if (!pages) return;
        objects_ = std::move(*pages);
        const int count = static_cast<int>(objects_.size());
        // MuPDF's own page map, filled from the walk; pdf_drop_page_tree frees it.
        int* fwd = nullptr;
        pdf_rev_page_map* rev = nullptr;
        ctx.guarded([&]() noexcept { fwd = fz_malloc_array(c, count, int); });
        try {
            ctx.guarded([&]() noexcept { rev = fz_malloc_array(c, count, pdf_rev_page_map); });
        } catch (...) {
            ctx.attempt([&]() noexcept { fz_free(c, fwd); });
            throw;
        }
        for (int i = 0; i < count; ++i) {
            fwd[i] = objects_[static_cast<std::size_t>(i)];
            rev[i].page = i;
            rev[i].object = fwd[i];
        }
        std::sort(rev, rev + count, [](const pdf_rev_page_map& a, const pdf_rev_page_map& b) {
            return a.object < b.object;
        });
        d->fwd_page_map = fwd;
        d->rev_page_map = rev;
        d->map_page_count = count;
        d->page_map_nesting = 1;
        installed_ = true;
        // With the map in place MuPDF's lookup hands out a new reference to the page object,
        // which page loading keeps without dropping: find out whether this MuPDF does that.
        ctx.guarded([&]() noexcept {
            pdf_obj* a = pdf_lookup_page_obj(c, d, 0);
            const int r1 = pdf_obj_refs(c, a);
            pdf_obj* b = pdf_lookup_page_obj(c, d, 0);
            const int r2 = pdf_obj_refs(c, b);
            lookup_keeps_ = a == b && r2 == r1 + 1;
            if (lookup_keeps_) {
                pdf_drop_obj(c, a);
                pdf_drop_obj(c, b);
            }
        });
    } catch (...) {
        // MuPDF's lookup serves; only the speed is lost.
    }
}

PageLoader::~PageLoader() {
    if (!installed_) return;
    fz_context* c = ctx_.raw();
    pdf_document* d = doc_.get();
    if (d) ctx_.attempt([&]() noexcept { pdf_drop_page_tree(c, d); });
}

Page PageLoader::load(int index) {
    if (!installed_ || index < 0 || static_cast<std::size_t>(index) >= objects_.size())
        return load_page(ctx_, doc_, index);
    fz_context* c = ctx_.raw();
    pdf_document* d = doc_.get();
    pdf_obj* obj = nullptr;
    int before = 0;
    const int num = objects_[static_cast<std::size_t>(index)];
    ctx_.guarded([&]() noexcept {
        obj = pdf_load_object(c, d, num);
        before = pdf_obj_refs(c, obj);
    });
    pdf_page* raw = nullptr;
    try {
        ctx_.guarded([&]() noexcept {
            raw = pdf_load_page(c, d, index);
            // The page keeps its object once; a second new reference is the lookup's surplus.
            if (lookup_keeps_ && raw->obj == obj && pdf_obj_refs(c, obj) - before == 2)
                pdf_drop_obj(c, obj);
        });
    } catch (...) {
        ctx_.attempt([&]() noexcept { pdf_drop_obj(c, obj); });
        throw;
    }
    ctx_.attempt([&]() noexcept { pdf_drop_obj(c, obj); });
    return Page(ctx_, raw);
}

}  // namespace trimlet::crop
