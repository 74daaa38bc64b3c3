// trimlet_render_png <pdf> <out-prefix> [dpi]: renders every page as it is shown (crop box and
// rotation applied) to <out-prefix>-<n>.png, for looking at the crop engine's results by eye.
#include <cstdio>
#include <exception>
#include <string>

#include "crop/mupdf.h"

using namespace trimlet::crop;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: trimlet_render_png <pdf> <out-prefix> [dpi]\n");
        return 2;
    }
    // Points to pixels: a dpi of 144 gives scale 2, so a 595-point-wide page comes out about 1190
    // pixels wide; with no dpi given the default of 20 gives about 0.28.
    const float scale = (argc > 3 ? std::stof(argv[3]) : 20.0f) / 72.0f;
    try {
        Context ctx;
        fz_context* c = ctx.raw();
        Document doc = open_pdf(ctx, argv[1]);
        int count = 0;
        // A document with no pages leaves count at 0, so the loop writes no files and the program
        // still exits 0.
        ctx.guarded([&]() noexcept { count = pdf_count_pages(c, doc.get()); });
        for (int i = 0; i < count; ++i) {
            Page page = load_page(ctx, doc, i);
            fz_pixmap* raw = nullptr;
            ctx.guarded([&]() noexcept {
                // The pdf_page's embedded fz_page is what the renderer takes; alpha 0 gives an RGB
                // image with no transparency channel.
                raw = fz_new_pixmap_from_page(c, &page->super, fz_scale(scale, scale),
                                              fz_device_rgb(c), 0);
            });
            Pixmap pix(ctx, raw);
            // Page numbers in file names start at 1: prefix "out" and index 0 give out-1.png.
            const std::string out = std::string(argv[2]) + "-" + std::to_string(i + 1) + ".png";
            ctx.guarded([&]() noexcept { fz_save_pixmap_as_png(c, pix.get(), out.c_str()); });
            std::printf("%s %dx%d\n", out.c_str(), fz_pixmap_width(c, pix.get()),
                        fz_pixmap_height(c, pix.get()));
        }
        // Exit codes: 2 for a usage error, 1 for any exception thrown while opening, rendering or
        // saving, 0 otherwise.
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trimlet_render_png: %s\n", e.what());
        return 1;
    }
}
