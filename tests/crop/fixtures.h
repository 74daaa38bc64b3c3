// Shared helpers of the crop engine tests: a temporary folder and file utilities.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "crop/rectangle.h"
#include "tests/support/pdf_maker.h"
#include "tests/support/temp_dir.h"

namespace trimlet::crop {
inline void PrintTo(const Rectangle& r, std::ostream* os) {
    *os << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
}
}  // namespace trimlet::crop

namespace trimlet::crop::testing {

namespace fs = std::filesystem;

using trimlet::testing::TempDir;

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names of the entries of a folder, sorted.
inline std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The box in PDF user space that a page-space rectangle describes on a page whose media box
// has its lower-left corner at (ox, oy) and height h.
inline pdfmaker::Box user_box(double ox, double oy, double h, double x0, double y0, double x1,
                              double y1) {
    return {ox + x0, oy + h - y1, ox + x1, oy + h - y0};
}

inline void expect_box_near(const pdfmaker::Box& actual, const pdfmaker::Box& expected,
                            double tolerance, const std::string& what = {}) {
    EXPECT_NEAR(actual.x0, expected.x0, tolerance) << what;
    EXPECT_NEAR(actual.y0, expected.y0, tolerance) << what;
    EXPECT_NEAR(actual.x1, expected.x1, tolerance) << what;
    EXPECT_NEAR(actual.y1, expected.y1, tolerance) << what;
}

inline pdfmaker::DocSpec one_page(pdfmaker::PageSpec page) {
    pdfmaker::DocSpec doc;
    doc.pages.push_back(std::move(page));
    return doc;
}

// A grey image of w x h pixels, all `paper`, with the pixel rectangle [x0, x1) x [y0, y1) set
// to `ink`.
inline pdfmaker::Image scan_with_block(int w, int h, int x0, int y0, int x1, int y1,
                                       std::uint8_t paper = 255, std::uint8_t ink = 0) {
    pdfmaker::Image im;
    im.width = w;
    im.height = h;
    im.components = 1;
    im.quality = 95;
    im.samples.assign(static_cast<std::size_t>(w) * h, paper);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) im.samples[static_cast<std::size_t>(y) * w + x] = ink;
    return im;
}

// A PDF file written by hand: objects 1..n in order (bodies without "n 0 obj"/"endobj"), a
// correct cross-reference table, and `trailer` as the trailer dictionary's extra entries.
inline std::string handmade_pdf(const std::vector<std::string>& objects,
                                const std::string& trailer) {
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<</Size " + std::to_string(objects.size() + 1) + " " + trailer +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Catalog, page tree and one Letter page drawing a black box: objects 1 to 4.
inline std::vector<std::string> one_page_objects(const std::string& pages_extra = "/Count 1") {
    const std::string content = "0 0 0 rg 100 100 200 300 re f";
    return {
        "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]" + pages_extra + ">>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<<>>>>",
        "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream"};
}

}  // namespace trimlet::crop::testing
