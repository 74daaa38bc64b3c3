// Raster bounds: the page rendered to RGB, scanned for non-white pixels from the edges inward.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "crop/engine.h"

namespace trimlet::crop {

namespace {

// Bytes that are all >= white hold no content. Word-at-a-time: a byte b is below `white`
// exactly when (255 - b) > (255 - white), and "some byte of x exceeds n" (n < 128) has the
// classic carry-free test below. Ranges are byte ranges: a pixel is content exactly when one
// of its three bytes is, so the pixel of a hit byte is its offset divided by 3.
constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

struct ByteTest {
    explicit ByteTest(int white) noexcept
        : white_(static_cast<unsigned>(white)),
          // Thresholds above 128 of the complement cannot use the word test; fall back then.
          word_ok_(white >= 128 && white <= 256),
          add_(ONES * static_cast<std::uint64_t>(127 - (255 - (white > 0 ? white : 0)))) {}

    bool content(unsigned char b) const noexcept { return b < white_; }

    bool word_has_content(std::uint64_t x) const noexcept {
        const std::uint64_t y = ~x;  // complement: content bytes are those above 255 - white
        return (((y & ~HIGHS) + add_) | y) & HIGHS;
    }

    // Offset of the first content byte in p[0, n), or -1.
    std::ptrdiff_t first(const unsigned char* p, std::ptrdiff_t n) const noexcept {
        std::ptrdiff_t i = 0;
        if (word_ok_) {
            for (; i + 8 <= n; i += 8) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (word_has_content(w)) break;
            }
        }
        for (; i < n; ++i)
            if (content(p[i])) return i;
        return -1;
    }

    // Offset of the last content byte in p[0, n), or -1.
    std::ptrdiff_t last(const unsigned char* p, std::ptrdiff_t n) const noexcept {
        std::ptrdiff_t end = n;
        if (word_ok_) {
            for (; end - 8 >= 0; end -= 8) {
                std::uint64_t w;
                std::memcpy(&w, p + end - 8, 8);
                if (word_has_content(w)) break;
            }
        }
        for (std::ptrdiff_t i = end - 1; i >= 0; --i)
            if (content(p[i])) return i;
        return -1;
    }

private:
    unsigned white_;
    bool word_ok_;
    std::uint64_t add_;
};

}  // namespace

std::optional<PixelBox> scan_content_pixels(int width, int height, std::ptrdiff_t stride,
                                            const unsigned char* samples, int white) noexcept {
    if (width <= 0 || height <= 0 || !samples || white <= 0) return std::nullopt;
    const ByteTest test(white);
    const std::ptrdiff_t row_bytes = static_cast<std::ptrdiff_t>(width) * 3;
    auto row = [&](int y) { return samples + static_cast<std::ptrdiff_t>(y) * stride; };

    // Top: the first row with content; its first and last content give a first guess of the
    // left and right edges.
    int top = 0;
    std::ptrdiff_t hit = -1;
    for (; top < height; ++top)
        if ((hit = test.first(row(top), row_bytes)) >= 0) break;
    if (top == height) return std::nullopt;
    int left = static_cast<int>(hit / 3);
    int right = static_cast<int>(test.last(row(top), row_bytes) / 3);

    // Bottom: the last row with content (the top row has some, so this stops there at worst).
    int bottom = height - 1;
    for (; bottom > top; --bottom) {
        const std::ptrdiff_t f = test.first(row(bottom), row_bytes);
        if (f >= 0) {
            left = std::min(left, static_cast<int>(f / 3));
            right = std::max(right, static_cast<int>(test.last(row(bottom), row_bytes) / 3));
            break;
        }
    }

    // Left and right: each row in between only needs looking at outside the box found so far.
    for (int y = top + 1; y < bottom; ++y) {
        const unsigned char* r = row(y);
        if (left > 0) {
            const std::ptrdiff_t f = test.first(r, static_cast<std::ptrdiff_t>(left) * 3);
            if (f >= 0) left = static_cast<int>(f / 3);
        }
        if (right < width - 1) {
            const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(right + 1) * 3;
            const std::ptrdiff_t l = test.last(r + from, row_bytes - from);
            if (l >= 0) right = static_cast<int>((from + l) / 3);
        }
    }
    return PixelBox{left, top, right, bottom};
}

Rectangle pixel_box_to_page(const PixelBox& box, double scale) noexcept {
    return {box.left / scale, box.top / scale, (box.right + 1) / scale, (box.bottom + 1) / scale};
}

std::optional<Rectangle> raster_content_rect(Context& ctx, Page& page, int dpi, int white,
                                             fz_cookie* cookie) {
    return raster_content_rect_in_bands(ctx, page, dpi, white, RASTER_PASS_BYTES, cookie);
}

namespace {

void free_samples(fz_context* c, unsigned char* p) { fz_free(c, p); }
using Samples = Handle<unsigned char, free_samples>;

void join(std::optional<PixelBox>& found, const PixelBox& b) {
    if (!found) {
        found = b;
        return;
    }
    found->left = std::min(found->left, b.left);
    found->top = std::min(found->top, b.top);
    found->right = std::max(found->right, b.right);
    found->bottom = std::max(found->bottom, b.bottom);
}

}  // namespace

std::optional<Rectangle> raster_content_rect_in_bands(Context& ctx, Page& page, int dpi, int white,
                                                      std::size_t band_bytes, fz_cookie* cookie) {
    fz_context* c = ctx.raw();
    const double scale = dpi / 72.0;
    const fz_matrix m = fz_scale(static_cast<float>(scale), static_cast<float>(scale));
    fz_rect bounds{};
    ctx.guarded([&]() noexcept { bounds = fz_transform_rect(fz_bound_page(c, &page->super), m); });
    // Pixel coordinates are ints in MuPDF: a page beyond RASTER_MAX_SIDE pixels is refused
    // before anything is rounded or allocated.
    const double side = std::max(static_cast<double>(bounds.x1) - bounds.x0,
                                 static_cast<double>(bounds.y1) - bounds.y0);
    if (!(std::fabs(bounds.x0) < RASTER_MAX_SIDE && std::fabs(bounds.y0) < RASTER_MAX_SIDE &&
          side < RASTER_MAX_SIDE))
        throw PageTooLarge("page too large to render");
    // The page's pixel area, as MuPDF rounds it when it renders a whole page.
    const fz_irect area = fz_round_rect(bounds);
    const int width = area.x1 - area.x0;
    const int height = area.y1 - area.y0;
    if (width <= 0 || height <= 0) return std::nullopt;

    // The whole page in one pass when it fits band_bytes; beyond that in tiles of at most
    // band_bytes each: full-width bands of rows, and a row cut into pieces only when one row
    // alone is larger. Every tile interprets the page again, so a page is cut only as far as
    // the memory budget needs. One buffer serves every tile.
    const std::size_t px_budget = std::max<std::size_t>(band_bytes / 3, 1);
    const int tile_w = static_cast<int>(std::min<std::size_t>(width, px_budget));
    const int tile_h = static_cast<int>(
        std::min<std::size_t>(height, std::max<std::size_t>(px_budget / tile_w, 1)));
    unsigned char* raw_samples = nullptr;
    const std::size_t tile_bytes = static_cast<std::size_t>(tile_w) * tile_h * 3;
    ctx.guarded(
        [&]() noexcept { raw_samples = static_cast<unsigned char*>(fz_malloc(c, tile_bytes)); });
    Samples samples(ctx, raw_samples);

    std::optional<PixelBox> found;
    for (int y = area.y0; y < area.y1; y += tile_h) {
        for (int x = area.x0; x < area.x1; x += tile_w) {
            if (cookie && cookie->abort) return std::nullopt;  // the caller looks at why
            const fz_irect tile{x, y, std::min(x + tile_w, area.x1), std::min(y + tile_h, area.y1)};
            fz_pixmap* raw = nullptr;
            ctx.guarded([&]() noexcept {
                raw = fz_new_pixmap_with_bbox_and_data(c, fz_device_rgb(c), tile, nullptr, 0,
                                                       samples.get());
                fz_clear_pixmap_with_value(c, raw, 0xFF);
            });
            Pixmap pix(ctx, raw);
            fz_device* raw_dev = nullptr;
            ctx.guarded([&]() noexcept { raw_dev = fz_new_draw_device(c, m, pix.get()); });
            Device dev(ctx, raw_dev);
            ctx.guarded([&]() noexcept {
                fz_run_page(c, &page->super, dev.get(), fz_identity, cookie);
                fz_close_device(c, dev.get());
            });
            dev.reset();

            const std::optional<PixelBox> box = scan_content_pixels(
                tile.x1 - tile.x0, tile.y1 - tile.y0, fz_pixmap_stride(c, pix.get()),
                fz_pixmap_samples(c, pix.get()), white);
            if (!box) continue;
            const int dx = tile.x0 - area.x0, dy = tile.y0 - area.y0;
            join(found, PixelBox{box->left + dx, box->top + dy, box->right + dx, box->bottom + dy});
        }
    }
    if (!found) return std::nullopt;
    return pixel_box_to_page(*found, scale);
}

}  // namespace trimlet::crop
