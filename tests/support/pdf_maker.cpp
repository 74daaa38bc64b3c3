/*
 * Builds small PDF files for tests from DocSpec descriptions using MuPDF, and reads back page
 * boxes, rotation and Info entries. write_pdf turns each page's shapes into a content stream with
 * content_for, which flips y so specs use top-down coordinates. It encodes an optional image as
 * JPEG, attaches a shared Helvetica font and chained form XObjects to per-page resources, and
 * appends the pages to the root page tree. It can then move a page's boxes onto an intermediate
 * node, fill Info, and save with optional encryption. Every MuPDF call runs through
 * Context::guarded with owning Handle types, and a CropError becomes std::runtime_error.
 */
#include "tests/support/pdf_maker.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "crop/mupdf.h"

namespace trimlet::pdfmaker {

namespace {

using crop::Context;

// Prints four decimals, then trims trailing zeros and the dot: 2.5 gives "2.5000" and then "2.5",
// 3 gives "3", and -0.00001 gives "-0.0000", then "-0", then "0".
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// op is "RG" for stroke colour or "rg" for fill colour.
std::string colour(const Rgb& c, const char* op) {
    return num(c.r) + " " + num(c.g) + " " + num(c.b) + " " + op + "\n";
}

// Escapes only parentheses and backslashes; every other byte is copied as is.
std::string pdf_string(const std::string& text) {
    std::string out = "(";
    for (char ch : text) {
        if (ch == '(' || ch == ')' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + ")";
}

// Maps spec coordinates, with y growing downward from the page top, to PDF user space: with origin
// (0,0) and height 792, y=100 becomes 692.
struct PageMap {
    double ox, oy, h;
    std::string xy(double x, double y) const { return num(ox + x) + " " + num(oy + h - y); }
};

std::string content_for(const PageSpec& p) {
    const PageMap m{p.origin_x, p.origin_y, p.height};
    std::string s;
    if (p.image) {
        const Image& im = *p.image;
        const Point tl = im.top_left.value_or(Point{0, 0});
        const Point br = im.bottom_right.value_or(Point{p.width, p.height});
        // cm scales the unit-square image to the box size and moves it to the box's lower-left
        // corner (tl.x, br.y); without corners the image covers the whole page.
        s += "q " + num(br.x - tl.x) + " 0 0 " + num(br.y - tl.y) + " " + m.xy(tl.x, br.y) +
             " cm /Im0 Do Q\n";
    }
    for (const Shape& sh : p.shapes) {
        // A shape with no points emits nothing, not even its graphics state.
        if (sh.points.empty()) continue;
        if (sh.kind == Shape::Kind::Text) {
            s += "BT /F1 " + num(sh.font_size) + " Tf " + colour(sh.color, "rg") +
                 m.xy(sh.points[0].x, sh.points[0].y) + " Td " + pdf_string(sh.text) + " Tj ET\n";
            continue;
        }
        // q ... Q keeps each shape's width and colours from leaking into the next one.
        s += "q " + num(sh.line_width) + " w " + colour(sh.color, "RG") + colour(sh.color, "rg");
        s += m.xy(sh.points[0].x, sh.points[0].y) + " m\n";
        for (std::size_t i = 1; i < sh.points.size(); ++i)
            s += m.xy(sh.points[i].x, sh.points[i].y) + " l\n";
        if (sh.closed) s += "h\n";
        // B fills and strokes, f fills, S strokes, and n ends the path without painting.
        s += sh.fill && sh.stroke ? "B" : sh.fill ? "f" : sh.stroke ? "S" : "n";
        s += " Q\n";
    }
    // Raw content comes after the generated shapes, so it paints over them.
    s += p.raw_content;
    return s;
}

bool has_text(const PageSpec& p) {
    for (const Shape& sh : p.shapes)
        if (sh.kind == Shape::Kind::Text) return true;
    return false;
}

// Frees the buffer that libjpeg's memory destination allocates, including when encoding throws.
struct JpegDest {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~JpegDest() { std::free(data); }
};

std::vector<unsigned char> encode_jpeg(const Image& im) {
    // Samples must hold width × height × components bytes, one or three components of 8 bits each.
    if (im.width <= 0 || im.height <= 0 || (im.components != 1 && im.components != 3) ||
        im.samples.size() < static_cast<std::size_t>(im.width) * im.height * im.components)
        throw std::runtime_error("pdf_maker: bad image samples");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    JpegDest dest;
    jpeg_mem_dest(&cinfo, &dest.data, &dest.size);
    cinfo.image_width = static_cast<JDIMENSION>(im.width);
    cinfo.image_height = static_cast<JDIMENSION>(im.height);
    cinfo.input_components = im.components;
    cinfo.in_color_space = im.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, im.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t row_bytes = static_cast<std::size_t>(im.width) * im.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The const_cast only satisfies libjpeg's non-const row type; the rows are read, not
        // written.
        JSAMPROW row = const_cast<JSAMPROW>(im.samples.data() + cinfo.next_scanline * row_bytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copies the encoded bytes out before dest frees the libjpeg buffer.
    return std::vector<unsigned char>(dest.data, dest.data + dest.size);
}

void drop_obj(fz_context* c, pdf_obj* o) { pdf_drop_obj(c, o); }
void drop_font(fz_context* c, fz_font* f) { fz_drop_font(c, f); }
void drop_buffer(fz_context* c, fz_buffer* b) { fz_drop_buffer(c, b); }
using PdfObj = crop::Handle<pdf_obj, drop_obj>;
using Font = crop::Handle<fz_font, drop_font>;
using Buffer = crop::Handle<fz_buffer, drop_buffer>;

// Runs a noexcept C call that returns a new MuPDF object and hands it to an owning handle.
template <class H, class F>
H make(Context& ctx, F&& create) {
    // p takes the raw pointer type that create returns, so one template serves objects, fonts and
    // buffers.
    decltype(create()) p = nullptr;
    ctx.guarded([&]() noexcept { p = create(); });
    return H(ctx, p);
}

void fail_to_runtime(const std::string& what, const crop::CropError& e) {
    throw std::runtime_error("pdf_maker: " + what + ": " + e.what());
}

// Adds the raw XObjects to the resources `res` as /X0, /X1, ...; each one's own resources
// name the one before it.
void add_raw_xobjects(Context& ctx, pdf_document* d, pdf_obj* res,
                      const std::vector<RawXObject>& xobjects) {
    fz_context* c = ctx.raw();
    PdfObj previous;
    for (std::size_t i = 0; i < xobjects.size(); ++i) {
        const RawXObject& x = xobjects[i];
        PdfObj dict = make<PdfObj>(ctx, [&]() noexcept {
            fz_stream* stm = fz_open_memory(
                c, reinterpret_cast<const unsigned char*>(x.dict.data()), x.dict.size());
            pdf_lexbuf buf;
            pdf_lexbuf_init(c, &buf, PDF_LEXBUF_SMALL);
            // The dictionary text is ours; a syntax error in it is a bug of the caller.
            pdf_obj* o = pdf_parse_stm_obj(c, d, stm, &buf);
            pdf_lexbuf_fin(c, &buf);
            fz_drop_stream(c, stm);
            return o;
        });
        // From the second form on, each form's own resources name the previous form X(i-1), so
        // exponential_forms' "/X(i-1) Do" resolves.
        if (previous) {
            const std::string name = "X" + std::to_string(i - 1);
            ctx.guarded([&]() noexcept {
                pdf_obj* r = pdf_dict_put_dict(c, dict.get(), PDF_NAME(Resources), 1);
                pdf_obj* xo = pdf_dict_put_dict(c, r, PDF_NAME(XObject), 1);
                pdf_dict_puts(c, xo, name.c_str(), previous.get());
            });
        }
        Buffer data = make<Buffer>(ctx, [&]() noexcept {
            return fz_new_buffer_from_copied_data(
                c, reinterpret_cast<const unsigned char*>(x.data.data()), x.data.size());
        });
        PdfObj ref = make<PdfObj>(
            ctx, [&]() noexcept { return pdf_add_stream(c, d, data.get(), dict.get(), 1); });
        const std::string name = "X" + std::to_string(i);
        ctx.guarded([&]() noexcept {
            // The page's XObject dictionary is made on first need and shared with the image's /Im0
            // entry.
            pdf_obj* xo = pdf_dict_get(c, res, PDF_NAME(XObject));
            if (!xo) xo = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 8);
            pdf_dict_puts(c, xo, name.c_str(), ref.get());
        });
        previous = std::move(ref);
    }
}

}  // namespace

Shape Shape::line(double x0, double y0, double x1, double y1, double width) {
    Shape s;
    s.points = {{x0, y0}, {x1, y1}};
    s.line_width = width;
    return s;
}

Shape Shape::polyline(std::vector<Point> pts, double width, bool closed) {
    Shape s;
    s.points = std::move(pts);
    s.line_width = width;
    s.closed = closed;
    return s;
}

// Corners run in order around the box and the path is closed.
Shape Shape::rect(double x0, double y0, double x1, double y1, double width) {
    return polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, width, true);
}

Shape Shape::label(double x, double baseline, std::string text, double size) {
    Shape s;
    s.kind = Kind::Text;
    s.points = {{x, baseline}};
    s.text = std::move(text);
    s.font_size = size;
    // Labels are filled text only.
    s.stroke = false;
    return s;
}

PageSpec page_with_box(double width, double height, double x0, double y0, double x1, double y1) {
    PageSpec p;
    p.width = width;
    p.height = height;
    p.shapes.push_back(Shape::rect(x0, y0, x1, y1).filled());
    return p;
}

// Each form Xi draws X(i-1) twice, so painting the last one draws the base rectangle 2^(depth-1)
// times: depth 3 gives X2, then X1 twice, then X0 four times. depth must be at least 1.
PageSpec exponential_forms(int depth) {
    PageSpec p;
    const std::string dict = "<</Type/XObject/Subtype/Form/BBox[0 0 612 792]>>";
    p.xobjects.push_back({dict, "0 0 0 rg 100 100 200 300 re f"});
    for (int i = 1; i < depth; ++i) {
        const std::string prev = "/X" + std::to_string(i - 1);
        p.xobjects.push_back({dict, prev + " Do " + prev + " Do"});
    }
    p.raw_content = "/X" + std::to_string(depth - 1) + " Do\n";
    return p;
}

void write_pdf(const DocSpec& layout, const std::string& path) {
    try {
        Context ctx;
        fz_context* c = ctx.raw();
        pdf_document* raw_doc = nullptr;
        ctx.guarded([&]() noexcept { raw_doc = pdf_create_document(c); });
        crop::Document doc(ctx, raw_doc);
        pdf_document* d = doc.get();

        PdfObj font;  // shared Helvetica, made on first use
        std::vector<PdfObj> page_refs;

        for (const PageSpec& p : layout.pages) {
            const std::string content = content_for(p);
            std::vector<unsigned char> jpeg;
            if (p.image) jpeg = encode_jpeg(*p.image);
            // The media box is the origin plus the size, for example (0,0)-(595,842).
            const fz_rect media =
                fz_make_rect(static_cast<float>(p.origin_x), static_cast<float>(p.origin_y),
                             static_cast<float>(p.origin_x + p.width),
                             static_cast<float>(p.origin_y + p.height));

            PdfObj res = make<PdfObj>(ctx, [&]() noexcept { return pdf_new_dict(c, d, 2); });
            if (has_text(p)) {
                // The font is made once and reused by every later page that has text.
                if (!font) {
                    Font f = make<Font>(
                        ctx, [&]() noexcept { return fz_new_base14_font(c, "Helvetica"); });
                    font = make<PdfObj>(ctx, [&]() noexcept {
                        return pdf_add_simple_font(c, d, f.get(), PDF_SIMPLE_ENCODING_LATIN);
                    });
                }
                ctx.guarded([&]() noexcept { pdf_dict_putp(c, res.get(), "Font/F1", font.get()); });
            }
            if (p.image) {
                const Image& im = *p.image;
                Buffer buf = make<Buffer>(ctx, [&]() noexcept {
                    return fz_new_buffer_from_copied_data(c, jpeg.data(), jpeg.size());
                });
                PdfObj dict = make<PdfObj>(ctx, [&]() noexcept { return pdf_new_dict(c, d, 7); });
                ctx.guarded([&]() noexcept {
                    pdf_obj* o = dict.get();
                    pdf_dict_put(c, o, PDF_NAME(Type), PDF_NAME(XObject));
                    pdf_dict_put(c, o, PDF_NAME(Subtype), PDF_NAME(Image));
                    pdf_dict_put_int(c, o, PDF_NAME(Width), im.width);
                    pdf_dict_put_int(c, o, PDF_NAME(Height), im.height);
                    pdf_dict_put(c, o, PDF_NAME(ColorSpace),
                                 im.components == 1 ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
                    pdf_dict_put_int(c, o, PDF_NAME(BitsPerComponent), 8);
                    pdf_dict_put(c, o, PDF_NAME(Filter), PDF_NAME(DCTDecode));
                });
                PdfObj ref = make<PdfObj>(
                    ctx, [&]() noexcept { return pdf_add_stream(c, d, buf.get(), dict.get(), 1); });
                ctx.guarded(
                    [&]() noexcept { pdf_dict_putp(c, res.get(), "XObject/Im0", ref.get()); });
            }
            add_raw_xobjects(ctx, d, res.get(), p.xobjects);
            Buffer buf = make<Buffer>(ctx, [&]() noexcept {
                return fz_new_buffer_from_copied_data(
                    c, reinterpret_cast<const unsigned char*>(content.data()), content.size());
            });
            PdfObj page_ref = make<PdfObj>(ctx, [&]() noexcept {
                return pdf_add_page(c, d, media, p.rotate, res.get(), buf.get());
            });
            // Copied before the lambda so only plain values are captured.
            const std::optional<Box> crop_box = p.crop_box;
            const bool no_rotate = p.rotate == 0;
            ctx.guarded([&]() noexcept {
                // Appended to the root's Kids directly: MuPDF's insert looks the last page up
                // from the start, which makes a document of many pages slow to write.
                pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Pages");
                pdf_array_push(c, pdf_dict_get(c, root, PDF_NAME(Kids)), page_ref.get());
                pdf_dict_put_int(c, root, PDF_NAME(Count),
                                 pdf_dict_get_int(c, root, PDF_NAME(Count)) + 1);
                // Parent must be set by hand because the page was pushed to Kids directly.
                pdf_dict_put(c, pdf_resolve_indirect(c, page_ref.get()), PDF_NAME(Parent), root);
                pdf_obj* obj = pdf_resolve_indirect(c, page_ref.get());
                // Removed so that a page with rotate 0 has no /Rotate entry of its own.
                if (no_rotate) pdf_dict_del(c, obj, PDF_NAME(Rotate));
                if (crop_box) {
                    const Box& b = *crop_box;
                    pdf_dict_put_rect(
                        c, obj, PDF_NAME(CropBox),
                        fz_make_rect(static_cast<float>(b.x0), static_cast<float>(b.y0),
                                     static_cast<float>(b.x1), static_cast<float>(b.y1)));
                }
            });
            page_refs.push_back(std::move(page_ref));
        }

        // Move boxes up to an intermediate page-tree node for the pages that inherit them.
        for (std::size_t i = 0; i < layout.pages.size(); ++i) {
            if (!layout.pages[i].inherit_boxes) continue;
            pdf_obj* page_ref = page_refs[i].get();
            const int index = static_cast<int>(i);
            PdfObj node = make<PdfObj>(ctx, [&]() noexcept { return pdf_add_new_dict(c, d, 6); });
            ctx.guarded([&]() noexcept {
                pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, d), "Root/Pages");
                pdf_obj* kids = pdf_dict_get(c, root, PDF_NAME(Kids));
                pdf_obj* page = pdf_resolve_indirect(c, page_ref);
                pdf_obj* n = node.get();
                pdf_dict_put(c, n, PDF_NAME(Type), PDF_NAME(Pages));
                pdf_dict_put(c, n, PDF_NAME(Parent), root);
                pdf_dict_put_int(c, n, PDF_NAME(Count), 1);
                pdf_obj* node_kids = pdf_dict_put_array(c, n, PDF_NAME(Kids), 1);
                pdf_array_push(c, node_kids, page_ref);
                pdf_obj* names[] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
                for (pdf_obj* name : names) {
                    pdf_obj* v = pdf_dict_get(c, page, name);
                    if (v) {
                        pdf_dict_put(c, n, name, v);
                        pdf_dict_del(c, page, name);
                    }
                }
                pdf_dict_put(c, page, PDF_NAME(Parent), n);
                pdf_array_put(c, kids, index, n);
            });
        }

        if (!layout.info.empty()) {
            for (const auto& [key, value] : layout.info) {
                const char* k = key.c_str();
                const char* v = value.c_str();
                ctx.guarded([&]() noexcept {
                    pdf_obj* trailer = pdf_trailer(c, d);
                    pdf_obj* info = pdf_dict_get(c, trailer, PDF_NAME(Info));
                    if (!info) {
                        // The Info dictionary is created for the first key and reused for the
                        // rest.
                        pdf_dict_put_drop(c, trailer, PDF_NAME(Info), pdf_add_new_dict(c, d, 8));
                        info = pdf_dict_get(c, trailer, PDF_NAME(Info));
                    }
                    pdf_dict_puts_drop(c, info, k, pdf_new_text_string(c, v));
                });
            }
        }

        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = layout.compress ? 1 : 0;
        // Encrypts when a user password is given or a method is chosen explicitly; any method
        // other than rc4_40 means AES-256, and an empty owner password falls back to the user
        // password.
        if (!layout.user_password.empty() || layout.encryption != DocSpec::Encryption::automatic) {
            const std::string owner =
                layout.owner_password.empty() ? layout.user_password : layout.owner_password;
            opts.do_encrypt = layout.encryption == DocSpec::Encryption::rc4_40
                                  ? PDF_ENCRYPT_RC4_40
                                  : PDF_ENCRYPT_AES_256;
            // -1 sets every permission bit.
            opts.permissions = -1;
            // snprintf truncates a password longer than MuPDF's fixed buffer.
            std::snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s",
                          layout.user_password.c_str());
            std::snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s", owner.c_str());
        }
        ctx.guarded([&]() noexcept { pdf_save_document(c, d, path.c_str(), &opts); });
    } catch (const crop::CropError& e) {
        fail_to_runtime("cannot write " + path, e);
    }
}

// Reports each page's effective boxes and rotation, plus the page's own CropBox and whether it has
// its own Rotate, so tests can tell inherited values from direct ones.
PdfInfo read_pdf(const std::string& path, const std::string& password) {
    PdfInfo out;
    try {
        Context ctx;
        fz_context* c = ctx.raw();
        pdf_document* raw = nullptr;
        ctx.guarded([&]() noexcept { raw = pdf_open_document(c, path.c_str()); });
        crop::Document doc(ctx, raw);
        pdf_document* d = doc.get();
        int ok = 1;
        ctx.guarded([&]() noexcept {
            // The password is checked only when the file needs one; a wrong one throws
            // runtime_error, which passes the CropError handler.
            if (pdf_needs_password(c, d)) ok = pdf_authenticate_password(c, d, password.c_str());
        });
        if (!ok) throw std::runtime_error("pdf_maker: wrong password for " + path);
        int count = 0;
        ctx.guarded([&]() noexcept { count = pdf_count_pages(c, d); });
        auto to_box = [](fz_rect r) { return Box{r.x0, r.y0, r.x1, r.y1}; };
        for (int i = 0; i < count; ++i) {
            PageInfo pi;
            fz_rect media{}, crop{}, own{};
            bool has_crop = false, has_own = false, own_rot = false;
            int rot = 0;
            ctx.guarded([&]() noexcept {
                pdf_obj* page = pdf_lookup_page_obj(c, d, i);
                // The inheritable lookup follows Parent links up the page tree, while pdf_dict_get
                // below sees only the page's own entries.
                media = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox)));
                pdf_obj* cb = pdf_dict_get_inheritable(c, page, PDF_NAME(CropBox));
                has_crop = pdf_is_array(c, cb);
                if (has_crop) crop = pdf_to_rect(c, cb);
                pdf_obj* ocb = pdf_dict_get(c, page, PDF_NAME(CropBox));
                has_own = pdf_is_array(c, ocb);
                if (has_own) own = pdf_to_rect(c, ocb);
                // A missing Rotate reads as 0.
                rot = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate)));
                own_rot = pdf_dict_get(c, page, PDF_NAME(Rotate)) != nullptr;
            });
            pi.media = to_box(media);
            if (has_crop) pi.crop = to_box(crop);
            if (has_own) pi.own_crop = to_box(own);
            pi.rotate = rot;
            pi.own_rotate = own_rot;
            out.pages.push_back(pi);
        }
        int n = 0;
        pdf_obj* info = nullptr;
        ctx.guarded([&]() noexcept {
            info = pdf_dict_get(c, pdf_trailer(c, d), PDF_NAME(Info));
            // Without an Info dictionary the length is 0 and out.info stays empty.
            n = pdf_dict_len(c, info);
        });
        for (int i = 0; i < n; ++i) {
            const char* key = nullptr;
            const char* value = nullptr;
            ctx.guarded([&]() noexcept {
                key = pdf_to_name(c, pdf_dict_get_key(c, info, i));
                pdf_obj* v = pdf_dict_get_val(c, info, i);
                // Name values are reported as names and everything else as text strings.
                value = pdf_is_name(c, v) ? pdf_to_name(c, v) : pdf_to_text_string(c, v);
            });
            // A key or value that cannot be read is stored as an empty string.
            out.info[key ? key : ""] = value ? value : "";
        }
    } catch (const crop::CropError& e) {
        fail_to_runtime("cannot read " + path, e);
    }
    return out;
}

}  // namespace trimlet::pdfmaker
