// The marker keyword: reading and writing the nine document information fields.
#include <array>
#include <string_view>
#include <vector>

#include "crop/engine.h"
#include "crop/files.h"

namespace trimlet::crop {

namespace {

struct Field {
    const char* key;      // our name of the field
    const char* library;  // MuPDF's metadata key
};

constexpr std::array<Field, 9> FIELDS{{
    {"title", "info:Title"},
    {"author", "info:Author"},
    {"subject", "info:Subject"},
    {"keywords", "info:Keywords"},
    {"creator", "info:Creator"},
    {"producer", "info:Producer"},
    {"creationDate", "info:CreationDate"},
    {"modDate", "info:ModDate"},
    {"trapped", "info:Trapped"},
}};

constexpr std::string_view BLANKS = " \t\r\n\f\v";

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(BLANKS);
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(BLANKS);
    return s.substr(first, last - first + 1);
}

}  // namespace

Metadata _md_clean(const MetadataMap& md) {
    Metadata clean;
    clean.reserve(FIELDS.size());
    for (const Field& f : FIELDS) {
        const auto it = md.find(f.key);
        clean.emplace_back(f.key, it == md.end() ? std::string() : it->second);
    }
    return clean;
}

std::string marked_keywords(const std::string& kw) {
    if (kw.find(MARKER) != std::string::npos) return kw;
    return trimmed(kw + " " + MARKER);
}

MetadataMap read_metadata(Context& ctx, Document& doc) {
    fz_context* c = ctx.raw();
    fz_document* d = &doc->super;
    MetadataMap md;
    std::vector<char> buf(1024);
    for (const Field& f : FIELDS) {
        int n = -1;
        ctx.guarded([&]() noexcept {
            n = fz_lookup_metadata(c, d, f.library, buf.data(), static_cast<int>(buf.size()));
        });
        if (n <= 0) continue;  // absent or empty
        if (static_cast<std::size_t>(n) > buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            ctx.guarded([&]() noexcept {
                n = fz_lookup_metadata(c, d, f.library, buf.data(), static_cast<int>(buf.size()));
            });
        }
        md.emplace(f.key, std::string(buf.data()));
    }
    return md;
}

void stamp_marker(Context& ctx, Document& doc) noexcept {
    try {
        Metadata fields = _md_clean(read_metadata(ctx, doc));
        for (auto& [key, value] : fields)
            if (key == "keywords") value = marked_keywords(value);

        fz_context* c = ctx.raw();
        pdf_document* pdf = doc.get();
        pdf_obj* info = nullptr;
        ctx.guarded([&]() noexcept {
            info = pdf_dict_get(c, pdf_trailer(c, pdf), PDF_NAME(Info));
            if (!pdf_is_dict(c, info)) {
                // The first new object of an opened file starts a new section of the
                // cross-reference table with a trailer of its own: make the dictionary first,
                // then fetch the trailer that will be saved.
                pdf_obj* made = pdf_add_new_dict(c, pdf, 9);
                pdf_dict_put_drop(c, pdf_trailer(c, pdf), PDF_NAME(Info), made);
                info = pdf_dict_get(c, pdf_trailer(c, pdf), PDF_NAME(Info));
            }
        });
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // An empty field is left as the file has it: writing it would only add an empty
            // entry, or turn a name such as /Trapped /True into an empty string.
            if (fields[i].second.empty()) continue;
            const char* key = FIELDS[i].library + 5;  // the entry's name after "info:"
            const char* value = fields[i].second.c_str();
            ctx.guarded([&]() noexcept {
                pdf_dict_puts_drop(c, info, key, pdf_new_text_string(c, value));
            });
        }
    } catch (...) {
        // The document is saved as it stands, maybe without the marker.
    }
}

bool already_cropped(const std::string& path) noexcept {
    try {
        Context ctx(Context::DEFAULT_STORE);
        fz_context* c = ctx.raw();
        pdf_document* raw = nullptr;
        ctx.guarded([&]() noexcept { raw = pdf_open_document(c, path.c_str()); });
        Document doc(ctx, raw);
        const MetadataMap md = read_metadata(ctx, doc);
        const auto it = md.find("keywords");
        return it != md.end() && it->second.find(MARKER) != std::string::npos;
    } catch (...) {
        return false;
    }
}

}  // namespace trimlet::crop
