// trimlet_crop_bench [--runs N] [--keep DIR] [--only TEXT]
//
// Makes three plots deterministically and measures, side by side in one run:
//   1. an A0 vector sheet (100,000+ path segments, 2,000 text labels),
//   2. an A0 sheet holding only a 200-dpi scanned JPEG (the raster fallback),
//   3. a 100-page A3 set,
//   4. a blank page of 60,000 x 60,000 pt (the raster method in bands),
//   5. one page drawing 5,000 and 40,000 small forms (object-count scaling of the save),
//   6. 2,000 and 20,000 pages in one flat page tree (page-count scaling of page loading);
// for each: crop_pdf's time against a bare open and full save of the same file with the same
// save (the floor no crop can beat), their ratio, and the crop's peak memory; for the scan also
// crop_pdf against one whole-page render and the rendering time against the pixel scan's; for
// the scaling rows the time per object or page at the large size against the small one. Every
// measurement runs in a fresh child process (child.h), so that its peak memory is its own; the
// best of N runs is reported.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "child.h"
#include "crop/crop.h"
#include "crop/engine.h"
#include "tests/support/pdf_maker.h"

using namespace trimlet;
using namespace trimlet::pdfmaker;
namespace fs = std::filesystem;
using trimlet::bench::ChildResult;
using trimlet::bench::in_child;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

DocSpec one_page_doc(PageSpec p) {
    DocSpec d;
    d.pages.push_back(std::move(p));
    return d;
}

// ---- the three plots --------------------------------------------------------------------------

struct VectorStats {
    long segments = 0, labels = 0;
};

VectorStats add_cad_drawing(PageSpec& p, Lcg& rng, int polylines, int seg_per_line, int labels) {
    VectorStats st;
    const double w = p.width, h = p.height, m = 60;
    p.shapes.push_back(Shape::line(m, m, w - m, m, 1.4));
    p.shapes.push_back(Shape::line(w - m, m, w - m, h - m, 1.4));
    p.shapes.push_back(Shape::line(w - m, h - m, m, h - m, 1.4));
    p.shapes.push_back(Shape::line(m, h - m, m, m, 1.4));
    st.segments += 4;
    for (int i = 0; i < polylines; ++i) {
        std::vector<Point> pts;
        double x = rng.uniform(m + 40, w - m - 40), y = rng.uniform(m + 40, h - m - 40);
        pts.push_back({x, y});
        for (int k = 0; k < seg_per_line; ++k) {
            if (k % 2 == 0)
                x = std::clamp(x + rng.uniform(-30, 30), m + 20, w - m - 20);
            else
                y = std::clamp(y + rng.uniform(-30, 30), m + 20, h - m - 20);
            pts.push_back({x, y});
        }
        p.shapes.push_back(Shape::polyline(std::move(pts), i % 5 == 0 ? 0.5 : 0.25));
        st.segments += seg_per_line;
    }
    for (int i = 0; i < labels; ++i) {
        p.shapes.push_back(Shape::label(
            rng.uniform(m + 30, w - m - 150), rng.uniform(m + 30, h - m - 30),
            "ROOM " + std::to_string(100 + i) + "  A=" + std::to_string(i % 97) + " m2",
            6 + (i % 4)));
        ++st.labels;
    }
    return st;
}

void make_vector_sheet(const std::string& path, bool compress) {
    Lcg rng(1);
    PageSpec p;
    p.width = A0_H;  // landscape
    p.height = A0_W;
    const VectorStats st = add_cad_drawing(p, rng, 2500, 40, 2000);
    DocSpec doc = one_page_doc(p);
    doc.compress = compress;
    write_pdf(doc, path);
    std::printf(
        "  vector sheet: A0, %ld path segments, %ld text labels, content %s, %.1f MB file\n",
        st.segments, st.labels, compress ? "deflated" : "uncompressed",
        fs::file_size(path) / 1048576.0);
}

void make_scanned_sheet(const std::string& path, bool) {
    // A0 at 200 dpi: 6622 x 9362 RGB pixels; paper with a little scanner noise, a drawing frame
    // and linework in dark grey.
    Image im;
    im.width = 6622;
    im.height = 9362;
    im.components = 3;
    im.quality = 75;
    im.samples.resize(static_cast<std::size_t>(im.width) * im.height * 3);
    Lcg rng(2);
    for (std::size_t i = 0; i < im.samples.size(); ++i)
        im.samples[i] = static_cast<std::uint8_t>(248 + (rng.next() & 7));
    auto ink = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= im.width || y >= im.height) return;
        std::uint8_t* px = &im.samples[(static_cast<std::size_t>(y) * im.width + x) * 3];
        px[0] = px[1] = px[2] = 40;
    };
    const int x0 = 300, y0 = 260, x1 = im.width - 420, y1 = im.height - 380;
    for (int t = 0; t < 6; ++t) {
        for (int x = x0; x <= x1; ++x) {
            ink(x, y0 + t);
            ink(x, y1 - t);
        }
        for (int y = y0; y <= y1; ++y) {
            ink(x0 + t, y);
            ink(x1 - t, y);
        }
    }
    for (int k = 0; k < 400; ++k) {
        const int y = y0 + 50 + static_cast<int>(rng.next() % (y1 - y0 - 100));
        const int xa = x0 + 50 + static_cast<int>(rng.next() % 3000);
        for (int x = xa; x < xa + 1500 && x < x1; ++x) {
            ink(x, y);
            ink(x, y + 1);
        }
    }
    PageSpec p;
    p.width = A0_W;
    p.height = A0_H;
    p.image = std::move(im);
    write_pdf(one_page_doc(p), path);
    std::printf("  scanned sheet: A0, one 6622 x 9362 RGB JPEG (200 dpi), %.1f MB file\n",
                fs::file_size(path) / 1048576.0);
}

void make_a3_set(const std::string& path, bool compress) {
    Lcg rng(3);
    DocSpec doc;
    doc.compress = compress;
    VectorStats total;
    for (int i = 0; i < 100; ++i) {
        PageSpec p;
        p.width = A3_H;
        p.height = A3_W;
        const VectorStats st = add_cad_drawing(p, rng, 100, 20, 40);
        total.segments += st.segments;
        total.labels += st.labels;
        doc.pages.push_back(std::move(p));
    }
    write_pdf(doc, path);
    std::printf(
        "  A3 set: 100 pages, %ld path segments, %ld labels in all, content %s, %.1f MB file\n",
        total.segments, total.labels, compress ? "deflated" : "uncompressed",
        fs::file_size(path) / 1048576.0);
}

void make_blank_giant(const std::string& path, bool) {
    PageSpec p;
    p.width = p.height = 60000;
    write_pdf(one_page_doc(p), path);
    std::printf("  blank giant: one blank page of 60,000 x 60,000 pt\n");
}

// One page drawing n forms, each a short line of its own: n stream objects.
void make_forms(const std::string& path, int n) {
    PageSpec p;
    p.width = A0_H;
    p.height = A0_W;
    Lcg rng(4);
    for (int i = 0; i < n; ++i) {
        const double x = rng.uniform(100, A0_H - 100), y = rng.uniform(100, A0_W - 100);
        p.xobjects.push_back({"<</Type/XObject/Subtype/Form/BBox[0 0 3400 2400]>>",
                              "0 0 0 RG " + std::to_string(x) + " " + std::to_string(y) + " m " +
                                  std::to_string(x + 20) + " " + std::to_string(y + 5) + " l S"});
        p.raw_content += "/X" + std::to_string(i) + " Do\n";
    }
    write_pdf(one_page_doc(p), path);
    std::printf("  forms: one A0 page drawing %d forms, %.1f MB file\n", n,
                fs::file_size(path) / 1048576.0);
}
void make_forms_5k(const std::string& path, bool) { make_forms(path, 5000); }
void make_forms_40k(const std::string& path, bool) { make_forms(path, 40000); }

// n A4 pages, each with a small box of its own, all kids of the root.
void make_flat(const std::string& path, int n) {
    DocSpec doc;
    for (int i = 0; i < n; ++i)
        doc.pages.push_back(page_with_box(A4_W, A4_H, 50 + i % 100, 60, 400, 700));
    write_pdf(doc, path);
    std::printf("  flat set: %d pages in one flat page tree, %.1f MB file\n", n,
                fs::file_size(path) / 1048576.0);
}
void make_flat_2k(const std::string& path, bool) { make_flat(path, 2000); }
void make_flat_20k(const std::string& path, bool) { make_flat(path, 20000); }

// ---- measurements -------------------------------------------------------------------------------

// A bare open and full save, as the crop engine saves.
double open_and_save(const std::string& src, const std::string& out) {
    const auto t0 = Clock::now();
    crop::Context ctx;
    crop::Document doc = crop::open_pdf(ctx, src);
    crop::save_pdf(ctx, doc, out);
    doc.reset();
    return seconds_since(t0);
}

double crop_once(const std::string& src, const std::string& out) {
    const auto t0 = Clock::now();
    const crop::CropResult r = crop::crop_pdf(src, out, 14.0);
    const double s = seconds_since(t0);
    if (r.cropped != r.total)
        std::fprintf(stderr, "  note: %d of %d pages cropped\n", r.cropped, r.total);
    return s;
}

// Interpreting every page once into a device that does nothing: what reading the drawing costs
// before anything is measured (no crop can avoid it; the bare open and save never does it).
double interpret_only(const std::string& src) {
    const auto t0 = Clock::now();
    crop::Context ctx;
    crop::Document doc = crop::open_pdf(ctx, src);
    fz_context* c = ctx.raw();
    int n = 0;
    ctx.guarded([&]() noexcept { n = pdf_count_pages(c, doc.get()); });
    crop::PageLoader pages(ctx, doc);
    for (int i = 0; i < n; ++i) {
        crop::Page page = pages.load(i);
        fz_device* raw = nullptr;
        ctx.guarded([&]() noexcept { raw = fz_new_device_of_size(c, sizeof(fz_device)); });
        crop::Device dev(ctx, raw);
        ctx.guarded([&]() noexcept {
            fz_run_page(c, &page->super, dev.get(), fz_identity, nullptr);
            fz_close_device(c, dev.get());
        });
    }
    return seconds_since(t0);
}

// Rendering at 100 dpi and scanning the pixels, timed apart.
std::vector<double> render_and_scan(const std::string& src) {
    crop::Context ctx;
    crop::Document doc = crop::open_pdf(ctx, src);
    crop::Page page = crop::load_page(ctx, doc, 0);
    fz_context* c = ctx.raw();
    const float s = 100.0f / 72.0f;
    const auto t0 = Clock::now();
    fz_pixmap* raw = nullptr;
    ctx.guarded([&]() noexcept {
        raw = fz_new_pixmap_from_page(c, &page->super, fz_scale(s, s), fz_device_rgb(c), 0);
    });
    crop::Pixmap pix(ctx, raw);
    const double render = seconds_since(t0);
    const auto t1 = Clock::now();
    const auto box =
        crop::scan_content_pixels(fz_pixmap_width(c, pix.get()), fz_pixmap_height(c, pix.get()),
                                  fz_pixmap_stride(c, pix.get()), fz_pixmap_samples(c, pix.get()));
    const double scan = seconds_since(t1);
    if (!box) throw std::runtime_error("the scan found nothing");
    return {render, scan};
}

struct Row {
    std::string name;
    double crop_s = 1e9, floor_s = 1e9, crop_mb = 0, floor_mb = 0;
    double render_s = 1e9, scan_s = 1e9, interpret_s = 1e9;
    bool raster = false;
};

struct Plot {
    std::string name, file;
    void (*make)(const std::string&, bool);
    bool compress;
    double goal;  // ratio goal, 0: none
    bool raster;
    int units = 0;  // objects or pages, for the scaling rows
};

const std::vector<Plot>& all_plots() {
    static const std::vector<Plot> all = {
        {"A0 vector, deflated", "a0_vector.pdf", make_vector_sheet, true, 2.0, false},
        {"A0 vector, plain", "a0_vector_plain.pdf", make_vector_sheet, false, 2.0, false},
        {"A0 scan, 200 dpi", "a0_scan.pdf", make_scanned_sheet, true, 0.0, true},
        {"A3 x100, deflated", "a3_set_100.pdf", make_a3_set, true, 1.5, false},
        {"A3 x100, plain", "a3_set_100_plain.pdf", make_a3_set, false, 1.5, false},
        {"blank 60,000 pt", "blank_giant.pdf", make_blank_giant, true, 0.0, false},
        {"5,000 forms", "forms_5k.pdf", make_forms_5k, true, 0.0, false, 5000},
        {"40,000 forms", "forms_40k.pdf", make_forms_40k, true, 0.0, false, 40000},
        {"2,000 flat pages", "flat_2k.pdf", make_flat_2k, true, 0.0, false, 2000},
        {"20,000 flat pages", "flat_20k.pdf", make_flat_20k, true, 0.0, false, 20000},
    };
    return all;
}

}  // namespace

// The measurements a child process makes: {"make", plot file, target}, {"crop", file, out},
// {"save", file, out}, {"interpret", file}, {"render", file}.
std::vector<double> trimlet::bench::run_job(const std::vector<std::string>& job) {
    const auto arg = [&](std::size_t i) -> const std::string& {
        if (i >= job.size()) throw std::runtime_error("job too short");
        return job[i];
    };
    const std::string& kind = arg(0);
    if (kind == "make") {
        for (const Plot& p : all_plots()) {
            if (p.file == arg(1)) {
                p.make(arg(2), p.compress);
                return {};
            }
        }
        throw std::runtime_error("no plot " + arg(1));
    }
    if (kind == "crop") return {crop_once(arg(1), arg(2))};
    if (kind == "save") return {open_and_save(arg(1), arg(2))};
    if (kind == "interpret") return {interpret_only(arg(1))};
    if (kind == "render") return render_and_scan(arg(1));
    throw std::runtime_error("no job " + kind);
}

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "--job"))
        return trimlet::bench::job_main(std::vector<std::string>(argv + 2, argv + argc));
    int runs = 3;
    std::string keep, only;  // only: run the rows whose name contains this text
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
            keep = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: trimlet_crop_bench [--runs N] [--keep DIR] [--only TEXT]\n");
            return 2;
        }
    }
    const fs::path dir = keep.empty()
                             ? fs::temp_directory_path() /
                                   ("trimlet-bench-" + std::to_string(std::random_device{}()))
                             : fs::path(keep);
    fs::create_directories(dir);
    std::vector<Plot> plots = all_plots();

    std::erase_if(plots, [&](const Plot& p) { return p.name.find(only) == std::string::npos; });
    std::printf("making the plots in %s\n", dir.string().c_str());
    // Made in child processes, so that this process stays small for the measurements.
    for (const Plot& p : plots) {
        const std::string target = (dir / p.file).string();
        if (fs::exists(target) && !keep.empty()) continue;
        if (!in_child({"make", p.file, target}).ok) return 1;
    }

    std::vector<Row> rows;
    for (const Plot& p : plots) rows.push_back(Row{p.name});
    const std::string out = (dir / "out.pdf").string();
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < plots.size(); ++i) {
            const std::string file = (dir / plots[i].file).string();
            // Alternate the order so neither side always runs on a warmer machine.
            for (int side = 0; side < 2; ++side) {
                const bool crop_side = (side == 0) == (run % 2 == 0);
                const ChildResult r = in_child({crop_side ? "crop" : "save", file, out});
                if (!r.ok) return 1;
                if (crop_side) {
                    rows[i].crop_s = std::min(rows[i].crop_s, r.values[0]);
                    rows[i].crop_mb = std::max(rows[i].crop_mb, r.peak_mb);
                } else {
                    rows[i].floor_s = std::min(rows[i].floor_s, r.values[0]);
                    rows[i].floor_mb = std::max(rows[i].floor_mb, r.peak_mb);
                }
            }
            {
                const ChildResult r = in_child({"interpret", file});
                if (!r.ok) return 1;
                rows[i].interpret_s = std::min(rows[i].interpret_s, r.values[0]);
            }
            if (plots[i].raster) {
                const ChildResult r = in_child({"render", file});
                if (!r.ok) return 1;
                rows[i].render_s = std::min(rows[i].render_s, r.values[0]);
                rows[i].scan_s = std::min(rows[i].scan_s, r.values[1]);
                rows[i].raster = true;
            }
        }
    }

    std::printf("\nbest of %d run(s); every figure from its own child process\n", runs);
    std::printf("%-20s %10s %12s %7s %8s %10s %14s\n", "plot", "crop_pdf", "open+save", "ratio",
                "goal", "crop peak", "open+interpret");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        char goal[16] = "-";
        if (plots[i].goal > 0) std::snprintf(goal, sizeof goal, "<= %.1f", plots[i].goal);
        std::printf("%-20s %9.3fs %11.3fs %7.2f %8s %7.1f MB %13.3fs\n", r.name.c_str(), r.crop_s,
                    r.floor_s, r.crop_s / r.floor_s, goal, r.crop_mb, r.interpret_s);
    }
    for (const Row& s : rows) {
        if (!s.raster) continue;
        std::printf(
            "\n%s: whole-page render at 100 dpi %.3fs, pixel scan of it %.4fs = %.2f%% of the "
            "render"
            " (goal <= 5%%)\n",
            s.name.c_str(), s.render_s, s.scan_s, 100.0 * s.scan_s / s.render_s);
        std::printf("%s: crop_pdf %.3fs = %.2f x the whole-page render (goal <= 1.1)\n",
                    s.name.c_str(), s.crop_s, s.crop_s / s.render_s);
        std::printf("%s: crop peak memory %.1f MB (goal <= 400 MB); open+save alone %.1f MB\n",
                    s.name.c_str(), s.crop_mb, s.floor_mb);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (plots[i].file == "blank_giant.pdf")
            std::printf("\n%s: crop peak memory %.1f MB (goal < 300 MB)\n", rows[i].name.c_str(),
                        rows[i].crop_mb);
    // Scaling: consecutive rows with units, small then large.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (!plots[i].units || !plots[i + 1].units) continue;
        const double small = rows[i].crop_s / plots[i].units;
        const double large = rows[i + 1].crop_s / plots[i + 1].units;
        const double small_save = rows[i].floor_s / plots[i].units;
        const double large_save = rows[i + 1].floor_s / plots[i + 1].units;
        std::printf(
            "\n%s vs %s: crop_pdf %.1f us vs %.1f us per unit = %.2f x (goal <= 2); "
            "open+save %.1f us vs %.1f us = %.2f x\n",
            rows[i + 1].name.c_str(), rows[i].name.c_str(), large * 1e6, small * 1e6, large / small,
            large_save * 1e6, small_save * 1e6, large_save / small_save);
        ++i;
    }
    if (keep.empty()) fs::remove_all(dir);
    return 0;
}
