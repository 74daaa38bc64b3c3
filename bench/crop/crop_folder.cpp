// trimlet_crop_folder <in-folder> <out-folder> [margin-pt]: crops every PDF of a folder into
// another one and prints, per file, the pages cropped of the total and the time, or the
// failure. For trying the engine on real plots by hand; the sources are only read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "crop/crop.h"

namespace fs = std::filesystem;
using namespace trimlet::crop;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: trimlet_crop_folder <in-folder> <out-folder> [margin-pt]\n");
        return 2;
    }
    const fs::path in(argv[1]), out(argv[2]);
    const double margin = argc > 3 ? std::stod(argv[3]) : 14.0;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(in)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        if (e.is_regular_file() && ext == ".pdf") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    fs::create_directories(out);
    int failed = 0;
    for (const fs::path& f : files) {
        const std::string target = (out / f.filename()).string();
        const auto t0 = std::chrono::steady_clock::now();
        try {
            const CropResult r = crop_pdf(f.string(), target, margin);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%-52s %4d/%-4d %7.3fs%s\n", f.filename().string().c_str(), r.cropped,
                        r.total, s, already_cropped(target) ? "" : "  (no marker!)");
        } catch (const std::exception& e) {
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%-52s    ERROR %7.3fs  %s\n", f.filename().string().c_str(), s, e.what());
            ++failed;
        }
        std::fflush(stdout);
    }
    std::printf("%zu file(s), %d failed\n", files.size(), failed);
    return 0;
}
