// trimlet_make_samples <folder>: writes a few realistic plots for trying the watcher by hand:
// CAD sheets with a border, a title block and the white margins a plotter leaves, a sheet
// stored rotated, a scanned sheet that holds only an image, and a three-page set.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tests/support/pdf_maker.h"

using namespace trimlet::pdfmaker;

namespace {

constexpr double PI = 3.14159265358979323846;

// A drawing frame at (x0, y0)-(x1, y1): border as four separate lines (as plotters write
// them), an inner frame, a title block in the lower right corner and some geometry.
void draw_sheet(PageSpec& p, double x0, double y0, double x1, double y1, const std::string& title,
                std::uint64_t seed) {
    Lcg rng(seed);
    p.shapes.push_back(Shape::line(x0, y0, x1, y0, 1.4));
    p.shapes.push_back(Shape::line(x1, y0, x1, y1, 1.4));
    p.shapes.push_back(Shape::line(x1, y1, x0, y1, 1.4));
    p.shapes.push_back(Shape::line(x0, y1, x0, y0, 1.4));
    const double in = 14;
    p.shapes.push_back(Shape::rect(x0 + in, y0 + in, x1 - in, y1 - in, 0.5));

    // Title block.
    const double tw = 340, th = 120;
    const double tx = x1 - in - tw, ty = y1 - in - th;
    p.shapes.push_back(Shape::rect(tx, ty, x1 - in, y1 - in, 0.7));
    for (int i = 1; i < 4; ++i)
        p.shapes.push_back(Shape::line(tx, ty + i * 30, x1 - in, ty + i * 30, 0.35));
    p.shapes.push_back(Shape::line(tx + 120, ty, tx + 120, y1 - in, 0.35));
    p.shapes.push_back(Shape::label(tx + 6, ty + 20, "PROJECT", 8));
    p.shapes.push_back(Shape::label(tx + 126, ty + 20, title, 11));
    p.shapes.push_back(Shape::label(tx + 6, ty + 50, "DRAWN", 8));
    p.shapes.push_back(Shape::label(tx + 126, ty + 50, "Ostrel drawing office", 9));
    p.shapes.push_back(Shape::label(tx + 6, ty + 80, "SCALE", 8));
    p.shapes.push_back(Shape::label(tx + 126, ty + 80, "1:100", 9));
    p.shapes.push_back(Shape::label(tx + 6, ty + 110, "SHEET", 8));
    p.shapes.push_back(Shape::label(tx + 126, ty + 110, "A-" + std::to_string(seed % 100), 9));

    // Rooms: a grid of rectangles with labels, and a few round columns.
    const double gx0 = x0 + 80, gy0 = y0 + 80, gx1 = tx - 60, gy1 = y1 - 80;
    const int cols = 5, rows = 3;
    const double cw = (gx1 - gx0) / cols, rh = (gy1 - gy0) / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const double rx = gx0 + c * cw, ry = gy0 + r * rh;
            p.shapes.push_back(Shape::rect(rx, ry, rx + cw, ry + rh, 2.0));
            p.shapes.push_back(Shape::label(rx + cw / 2 - 30, ry + rh / 2,
                                            "ROOM " + std::to_string(r * cols + c + 1), 10));
            std::vector<Point> circle;
            const double cx = rx + cw * rng.uniform(0.2, 0.8),
                         cy = ry + rh * rng.uniform(0.6, 0.85);
            for (int k = 0; k <= 24; ++k)
                circle.push_back({cx + 9 * std::cos(k * PI / 12), cy + 9 * std::sin(k * PI / 12)});
            p.shapes.push_back(Shape::polyline(circle, 0.5, true));
        }
    }
    // Dimension line above the grid.
    p.shapes.push_back(Shape::line(gx0, gy0 - 30, gx1, gy0 - 30, 0.25));
    p.shapes.push_back(Shape::label((gx0 + gx1) / 2 - 20, gy0 - 36, "48 000", 9));
}

PageSpec cad_page(double w, double h, double left, double top, double right, double bottom,
                  const std::string& title, std::uint64_t seed) {
    PageSpec p;
    p.width = w;
    p.height = h;
    draw_sheet(p, left, top, w - right, h - bottom, title, seed);
    return p;
}

// A scanned sheet: light paper noise (never darker than 246), a dark frame and hatching.
Image scanned_image(int w, int h) {
    Image im;
    im.width = w;
    im.height = h;
    im.components = 1;
    im.samples.assign(static_cast<std::size_t>(w) * h, 255);
    Lcg rng(7);
    for (auto& s : im.samples) s = static_cast<std::uint8_t>(250 + rng.next() % 6);
    auto ink = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h)
            im.samples[static_cast<std::size_t>(y) * w + x] = 30;
    };
    const int fx0 = w / 12, fy0 = h / 10, fx1 = w - w / 9, fy1 = h - h / 11;
    for (int t = 0; t < 3; ++t) {
        for (int x = fx0; x <= fx1; ++x) {
            ink(x, fy0 + t);
            ink(x, fy1 - t);
        }
        for (int y = fy0; y <= fy1; ++y) {
            ink(fx0 + t, y);
            ink(fx1 - t, y);
        }
    }
    for (int k = 0; k < 40; ++k) {
        const int y = fy0 + (fy1 - fy0) * k / 40;
        for (int x = fx0 + 40; x < fx0 + 40 + (fx1 - fx0) / 2; ++x) ink(x, y + (x - fx0) / 30);
    }
    return im;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trimlet_make_samples <output folder>\n");
        return 2;
    }
    try {
        const std::filesystem::path dir(argv[1]);
        std::filesystem::create_directories(dir);
        auto out = [&](const char* name) { return (dir / name).string(); };

        // A1 landscape sheet, drawn off-centre as plotters do.
        DocSpec a1;
        a1.pages.push_back(
            cad_page(A1_H, A1_W, 52, 40, 96, 70, "Riverside housing - ground floor", 11));
        a1.info = {{"Title", "Ground floor plan"}, {"Creator", "CAD plotter"}};
        write_pdf(a1, out("A1_ground_floor.pdf"));

        // A0 landscape sheet.
        DocSpec a0;
        a0.pages.push_back(
            cad_page(A0_H, A0_W, 72, 60, 110, 90, "Riverside housing - site plan", 12));
        write_pdf(a0, out("A0_site_plan.pdf"));

        // An A3 sheet stored portrait with /Rotate 90: viewers show it landscape.
        DocSpec rot;
        PageSpec r = cad_page(A3_W, A3_H, 60, 45, 38, 120, "Stair detail", 13);
        r.rotate = 90;
        rot.pages.push_back(r);
        write_pdf(rot, out("A3_stair_detail_rotated.pdf"));

        // A scanned A2 sheet at 100 dpi: a single grey JPEG over the whole page.
        DocSpec scan;
        PageSpec s;
        s.width = 1190.551;
        s.height = 1683.78;
        s.image = scanned_image(1654, 2339);
        scan.pages.push_back(s);
        write_pdf(scan, out("A2_scanned_survey.pdf"));

        // A three-page A3 set.
        DocSpec set;
        for (int i = 0; i < 3; ++i)
            set.pages.push_back(cad_page(A3_H, A3_W, 40 + 10 * i, 30, 60, 50 + 8 * i,
                                         "Sections " + std::string(1, static_cast<char>('A' + i)),
                                         20 + static_cast<std::uint64_t>(i)));
        write_pdf(set, out("A3_sections_set.pdf"));

        std::printf("sample plots written to %s\n", dir.string().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trimlet_make_samples: %s\n", e.what());
        return 1;
    }
}
