// Saving a full copy, with equal objects merged in time linear in the objects' total size.
//
// MuPDF's garbage collection level 3 does the same merge by comparing every object with every
// object before it, which costs seconds at ten thousand objects and minutes at forty thousand.
// Here objects are first sorted into buckets by a hash that equal objects share, and compared
// only within a bucket, with MuPDF's own comparison: the same merges as level 3 (each object
// is replaced by the lowest-numbered object equal to it; streams are never merged), at a cost
// that grows with the file. The references are then rewritten, and a save with level 2 drops
// the merged objects and renumbers the rest.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "crop/engine.h"

namespace trimlet::crop {

namespace {

// Objects nested deeper than this (direct arrays and dictionaries inside each other) are not
// walked: a file that holds one is saved without any merge.
constexpr int MAX_NESTING = 64;

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t bytes_hash(const char* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
    return mix(h ^ n);
}

// A hash on which pdf_objcmp's equal objects agree: references by number and generation,
// dictionaries whatever the order of their entries. False when nested too deeply. Plain C calls.
bool hash_of(fz_context* c, pdf_obj* o, int depth, std::uint64_t* out) {
    if (depth > MAX_NESTING) return false;
    std::uint64_t h = 0;
    // References first: the other tests would resolve them.
    if (o && pdf_is_indirect(c, o)) {
        h = mix(0x1000 + (static_cast<std::uint64_t>(pdf_to_num(c, o)) << 16) +
                static_cast<std::uint64_t>(pdf_to_gen(c, o)));
    } else if (!o || pdf_is_null(c, o)) {
        h = 1;
    } else if (pdf_is_bool(c, o)) {
        h = pdf_to_bool(c, o) ? 2 : 3;
    } else if (pdf_is_int(c, o)) {
        h = mix(0x2000 ^ static_cast<std::uint64_t>(pdf_to_int64(c, o)));
    } else if (pdf_is_real(c, o)) {
        // pdf_objcmp compares reals by value: 0 and -0 are one; NaN gets a hash of its own, so
        // it is never merged (MuPDF's comparison would take it for equal to anything).
        const float f = pdf_to_real(c, o);
        std::uint32_t bits = 0;
        const float v = f == 0 ? 0.0f : f;
        std::memcpy(&bits, &v, sizeof bits);
        h = std::isnan(f) ? mix(reinterpret_cast<std::uintptr_t>(o)) : mix(0x3000 ^ bits);
    } else if (pdf_is_name(c, o)) {
        const char* n = pdf_to_name(c, o);
        h = bytes_hash(n, std::strlen(n)) ^ 0x4000;
    } else if (pdf_is_string(c, o)) {
        h = bytes_hash(pdf_to_str_buf(c, o), pdf_to_str_len(c, o)) ^ 0x5000;
    } else if (pdf_is_array(c, o)) {
        h = 0x6000;
        const int n = pdf_array_len(c, o);
        for (int i = 0; i < n; ++i) {
            std::uint64_t e = 0;
            if (!hash_of(c, pdf_array_get(c, o, i), depth + 1, &e)) return false;
            h = mix(h * 31 + e);
        }
    } else if (pdf_is_dict(c, o)) {
        h = 0x7000 + static_cast<std::uint64_t>(pdf_dict_len(c, o));
        const int n = pdf_dict_len(c, o);
        for (int i = 0; i < n; ++i) {
            std::uint64_t k = 0, v = 0;
            if (!hash_of(c, pdf_dict_get_key(c, o, i), depth + 1, &k)) return false;
            if (!hash_of(c, pdf_dict_get_val(c, o, i), depth + 1, &v)) return false;
            h += mix(k * 0x9e3779b97f4a7c15ULL + v);  // order of entries does not matter
        }
        h = mix(h);
    } else {
        h = 9;
    }
    *out = h;
    return true;
}

// Points every reference to a merged object at the object that stands for it. Plain C calls.
void rewrite(fz_context* c, pdf_document* d, pdf_obj* o, const std::vector<int>& stands_for,
             int depth) {
    if (!o || depth > MAX_NESTING || pdf_is_indirect(c, o)) return;
    auto target = [&](pdf_obj* v) -> int {
        if (!pdf_is_indirect(c, v)) return 0;
        const int num = pdf_to_num(c, v);
        if (num <= 0 || static_cast<std::size_t>(num) >= stands_for.size()) return 0;
        return stands_for[static_cast<std::size_t>(num)];
    };
    if (pdf_is_array(c, o)) {
        const int n = pdf_array_len(c, o);
        for (int i = 0; i < n; ++i) {
            pdf_obj* v = pdf_array_get(c, o, i);
            if (const int to = target(v))
                pdf_array_put_drop(c, o, i, pdf_new_indirect(c, d, to, 0));
            else
                rewrite(c, d, v, stands_for, depth + 1);
        }
    } else if (pdf_is_dict(c, o)) {
        const int n = pdf_dict_len(c, o);
        for (int i = 0; i < n; ++i) {
            pdf_obj* v = pdf_dict_get_val(c, o, i);
            if (const int to = target(v))
                pdf_dict_put_drop(c, o, pdf_dict_get_key(c, o, i), pdf_new_indirect(c, d, to, 0));
            else
                rewrite(c, d, v, stands_for, depth + 1);
        }
    }
}

void drop_obj(fz_context* c, pdf_obj* o) { pdf_drop_obj(c, o); }
using Obj = Handle<pdf_obj, drop_obj>;

}  // namespace

int merge_duplicate_objects(Context& ctx, Document& doc) {
    fz_context* c = ctx.raw();
    pdf_document* d = doc.get();
    int len = 0, repairs = 0;
    pdf_obj* encrypt = nullptr;
    ctx.guarded([&]() noexcept {
        len = pdf_xref_len(c, d);
        repairs = d->repair_attempted;
        encrypt = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Encrypt));
    });
    const int encrypt_num = encrypt ? pdf_to_num(c, encrypt) : 0;

    std::vector<Obj> objects(static_cast<std::size_t>(len));
    std::unordered_map<std::uint64_t, std::vector<int>> buckets;  // hash: objects that stand
    std::vector<int> stands_for(static_cast<std::size_t>(len), 0);
    int merged = 0;
    for (int num = 1; num < len; ++num) {
        pdf_obj* o = nullptr;
        bool stream = false, hashed = false;
        std::uint64_t h = 0;
        // An object that cannot be read is left to the save, which handles it as it always has.
        if (!ctx.attempt([&]() noexcept {
                o = pdf_load_object(c, d, num);
                stream = pdf_obj_num_is_stream(c, d, num);
            }))
            continue;
        objects[static_cast<std::size_t>(num)] = Obj(ctx, o);
        if (!o) continue;
        if (!ctx.attempt([&]() noexcept { hashed = hash_of(c, o, 0, &h); }) || !hashed)
            return 0;  // too deep to rewrite safely: no merge at all
        if (stream || num == encrypt_num || pdf_is_null(c, o)) continue;
        std::vector<int>& bucket = buckets[h];
        int same = 0;
        for (int other : bucket) {
            pdf_obj* b = objects[static_cast<std::size_t>(other)].get();
            int cmp = 1;
            if (ctx.attempt([&]() noexcept { cmp = pdf_objcmp(c, o, b); }) && cmp == 0) {
                same = other;
                break;
            }
        }
        if (same) {
            stands_for[static_cast<std::size_t>(num)] = same;
            ++merged;
        } else {
            bucket.push_back(num);
        }
    }
    bool repaired = false;
    ctx.guarded([&]() noexcept { repaired = d->repair_attempted != repairs; });
    // A repair while loading rebuilt the table that the numbers refer to: merge nothing.
    if (merged == 0 || repaired) return 0;

    ctx.guarded([&]() noexcept {
        rewrite(c, d, pdf_trailer(c, d), stands_for, 0);
        for (const Obj& o : objects) rewrite(c, d, o.get(), stands_for, 0);
    });
    return merged;
}

void save_pdf(Context& ctx, Document& doc, const std::string& path) {
    merge_duplicate_objects(ctx, doc);
    fz_context* c = ctx.raw();
    pdf_document* d = doc.get();
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = SAVE_GARBAGE;
    opts.do_compress = 1;
    ctx.guarded([&]() noexcept { pdf_save_document(c, d, path.c_str(), &opts); });
}

}  // namespace trimlet::crop
