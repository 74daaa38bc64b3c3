// Shared helpers of the crop engine tests: a temporary folder and file utilities.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pdf_maker.h"

namespace trimlet::crop::testing {

namespace fs = std::filesystem;

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("trimlet-crop-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Give back write access first, so that read-only folders made by a test go too.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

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

}  // namespace trimlet::crop::testing
