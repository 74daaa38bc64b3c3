// Vector and text bounds of a page, measured in one interpretation of its content: one device
// takes the box of every filled and stroked path and passes every call on to MuPDF's
// structured-text device, whose text blocks are read afterwards.
#include <algorithm>
#include <cmath>
#include <optional>

#include "crop/engine.h"

namespace trimlet::crop {

namespace {

Rectangle to_rectangle(fz_rect r) noexcept { return {r.x0, r.y0, r.x1, r.y1}; }

bool acceptable(const Rectangle& r) noexcept { return !r.empty() && !r.infinite(); }

// The device. MuPDF calls it from C and may longjmp through it: plain data only.
struct MeasureDevice {
    fz_device base;
    fz_device* text;    // structured-text device fed with every call
    BoxUnion* boxes;    // owned by content_rect
    fz_cookie* cookie;  // may be null
};

MeasureDevice* self(fz_device* dev) { return reinterpret_cast<MeasureDevice*>(dev); }

// The text device of `dev`, after a look at the cookie: MuPDF's interpreter honours an abort
// only in page and form content, so a tiling pattern's content (run without the cookie) is
// stopped here.
fz_device* text_of(fz_context* ctx, fz_device* dev) {
    const fz_cookie* cookie = self(dev)->cookie;
    if (cookie && cookie->abort) fz_throw(ctx, FZ_ERROR_ABORT, "measuring aborted");
    return self(dev)->text;
}
// Closing calls pass on without the look: they only undo what an earlier call began.
fz_device* closing_text_of(fz_device* dev) { return self(dev)->text; }

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    const Rectangle box = to_rectangle(fz_bound_path(ctx, path, nullptr, ctm));
    if (acceptable(box)) self(dev)->boxes->add(box);
    fz_fill_path(ctx, text_of(ctx, dev), path, even_odd, ctm, cs, color, alpha, cp);
}

void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* st,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                 fz_color_params cp) {
    // MuPDF's own stroked bounds allow for miter joins (up to ten line widths); take the
    // path's geometry and widen it by the pen instead.
    const Rectangle geometry = to_rectangle(fz_bound_path(ctx, path, nullptr, ctm));
    if (!geometry.infinite() && geometry.x0 <= geometry.x1 && geometry.y0 <= geometry.y1) {
        const Rectangle box = stroke_box(geometry, ctm, st ? st->linewidth : 1.0);
        if (acceptable(box)) self(dev)->boxes->add(box);
    }
    fz_stroke_path(ctx, text_of(ctx, dev), path, st, ctm, cs, color, alpha, cp);
}

void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
               fz_rect scissor) {
    fz_clip_path(ctx, text_of(ctx, dev), path, even_odd, ctm, scissor);
}
void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                      const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_path(ctx, text_of(ctx, dev), path, st, ctm, scissor);
}
void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    fz_fill_text(ctx, text_of(ctx, dev), text, ctm, cs, color, alpha, cp);
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* st,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                 fz_color_params cp) {
    fz_stroke_text(ctx, text_of(ctx, dev), text, st, ctm, cs, color, alpha, cp);
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
               fz_rect scissor) {
    fz_clip_text(ctx, text_of(ctx, dev), text, ctm, scissor);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                      const fz_stroke_state* st, fz_matrix ctm, fz_rect scissor) {
    fz_clip_stroke_text(ctx, text_of(ctx, dev), text, st, ctm, scissor);
}
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    fz_ignore_text(ctx, text_of(ctx, dev), text, ctm);
}
void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shd, fz_matrix ctm, float alpha,
                fz_color_params cp) {
    fz_fill_shade(ctx, text_of(ctx, dev), shd, ctm, alpha, cp);
}
void fill_image(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm, float alpha,
                fz_color_params cp) {
    fz_fill_image(ctx, text_of(ctx, dev), img, ctm, alpha, cp);
}
void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params cp) {
    fz_fill_image_mask(ctx, text_of(ctx, dev), img, ctm, cs, color, alpha, cp);
}
void clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* img, fz_matrix ctm,
                     fz_rect scissor) {
    fz_clip_image_mask(ctx, text_of(ctx, dev), img, ctm, scissor);
}
void pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, closing_text_of(dev)); }
void begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs,
                const float* bc, fz_color_params cp) {
    fz_begin_mask(ctx, text_of(ctx, dev), area, luminosity, cs, bc, cp);
}
void end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, closing_text_of(dev)); }
void begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated,
                 int knockout, int blendmode, float alpha) {
    fz_begin_group(ctx, text_of(ctx, dev), area, cs, isolated, knockout, blendmode, alpha);
}
void end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, closing_text_of(dev)); }
int begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep,
               float ystep, fz_matrix ctm, int id) {
    return fz_begin_tile_id(ctx, text_of(ctx, dev), area, view, xstep, ystep, ctm, id);
}
void end_tile(fz_context* ctx, fz_device* dev) { fz_end_tile(ctx, closing_text_of(dev)); }
void render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, closing_text_of(dev), set, clear);
}
void set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* dcs) {
    fz_set_default_colorspaces(ctx, closing_text_of(dev), dcs);
}
void begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
    fz_begin_layer(ctx, text_of(ctx, dev), name);
}
void end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, closing_text_of(dev)); }

fz_device* new_measure_device(fz_context* ctx, fz_device* text, BoxUnion* boxes,
                              fz_cookie* cookie) {
    MeasureDevice* dev = fz_new_derived_device(ctx, MeasureDevice);
    dev->text = text;
    dev->boxes = boxes;
    dev->cookie = cookie;
    dev->base.hints = text->hints;
    dev->base.fill_path = fill_path;
    dev->base.stroke_path = stroke_path;
    dev->base.clip_path = clip_path;
    dev->base.clip_stroke_path = clip_stroke_path;
    dev->base.fill_text = fill_text;
    dev->base.stroke_text = stroke_text;
    dev->base.clip_text = clip_text;
    dev->base.clip_stroke_text = clip_stroke_text;
    dev->base.ignore_text = ignore_text;
    dev->base.fill_shade = fill_shade;
    dev->base.fill_image = fill_image;
    dev->base.fill_image_mask = fill_image_mask;
    dev->base.clip_image_mask = clip_image_mask;
    dev->base.pop_clip = pop_clip;
    dev->base.begin_mask = begin_mask;
    dev->base.end_mask = end_mask;
    dev->base.begin_group = begin_group;
    dev->base.end_group = end_group;
    dev->base.begin_tile = begin_tile;
    dev->base.end_tile = end_tile;
    dev->base.render_flags = render_flags;
    dev->base.set_default_colorspaces = set_default_colorspaces;
    dev->base.begin_layer = begin_layer;
    dev->base.end_layer = end_layer;
    return &dev->base;
}

}  // namespace

Rectangle stroke_box(const Rectangle& geometry, fz_matrix ctm, double line_width) noexcept {
    // A round pen of radius w/2 becomes an ellipse under the matrix; its half extents along x
    // and y are w/2 times the lengths of the matrix's rows.
    const double half = std::fabs(line_width) / 2.0;
    const double hx = std::max(half * std::hypot(ctm.a, ctm.c), MIN_STROKE_HALF_WIDTH);
    const double hy = std::max(half * std::hypot(ctm.b, ctm.d), MIN_STROKE_HALF_WIDTH);
    return {geometry.x0 - hx, geometry.y0 - hy, geometry.x1 + hx, geometry.y1 + hy};
}

std::optional<Rectangle> content_rect(Context& ctx, Page& page, fz_cookie* cookie) noexcept {
    fz_context* c = ctx.raw();
    fz_page* fpage = &page->super;
    BoxUnion boxes;
    try {
        fz_stext_page* raw_text = nullptr;
        ctx.guarded([&]() noexcept { raw_text = fz_new_stext_page(c, fz_bound_page(c, fpage)); });
        StextPage text(ctx, raw_text);

        fz_device* raw_dev = nullptr;
        // Characters lying wholly outside the page are no text of the page (an OCR layer that
        // runs past the edge, a stray folio below it).
        fz_stext_options options{};
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        ctx.guarded([&]() noexcept { raw_dev = fz_new_stext_device(c, text.get(), &options); });
        Device text_dev(ctx, raw_dev);
        ctx.guarded(
            [&]() noexcept { raw_dev = new_measure_device(c, text_dev.get(), &boxes, cookie); });
        Device measure_dev(ctx, raw_dev);

        // A failure while interpreting keeps what was measured before it.
        ctx.attempt(
            [&]() noexcept { fz_run_page(c, fpage, measure_dev.get(), fz_identity, cookie); });
        ctx.attempt([&]() noexcept { fz_close_device(c, text_dev.get()); });

        for (fz_stext_block* b = text->first_block; b; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
            const Rectangle box = to_rectangle(b->bbox);
            if (acceptable(box)) boxes.add(box);
        }
    } catch (...) {
        // Nothing more can be measured; keep what was found.
    }
    if (!boxes.any()) return std::nullopt;
    return boxes.box();
}

}  // namespace trimlet::crop
