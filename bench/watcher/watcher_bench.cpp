// Watcher benchmarks, each measured side by side in one run:
//  1. a steady pass over a folder of processed PDFs against a bare one-level listing with size
//     and time of the same folder;
//  2. the first pass after a restart over PDFs that carry the marker (each one is opened);
//  3. end to end, the real trimlet binary: from the last byte of a new PDF written to its
//     output on disk, against two poll intervals plus the crop time.
// Usage: trimlet_watcher_bench [--steady N] [--marked N] [--latency-runs N] [--dir FOLDER]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pdf_maker.h"
#include "watcher/fs.h"
#include "watcher/scan.h"
#include "watcher/settings.h"

// The process environment, which spawn_watcher copies for the child.
extern char** environ;

namespace fs = std::filesystem;
namespace w = trimlet::watcher;
namespace pm = trimlet::pdfmaker;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in their order; with 31
// samples it returns the 16th smallest, and with an even count the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The baseline: what any watcher must pay at least, one listing with size and time.
std::size_t bare_listing(const std::string& folder) {
    // A folder that cannot be opened counts as zero entries.
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    std::size_t n = 0;
    std::uintmax_t bytes = 0;
    // Every entry readdir returns is counted, "." and ".." included, as long as fstatat succeeds
    // on it.
    while (const dirent* e = readdir(d)) {
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) {
            // Every size and one bit of each modification time go into the sum, so the result
            // depends on each stat call made.
            bytes += static_cast<std::uintmax_t>(st.st_size) +
                     static_cast<std::uintmax_t>(st.st_mtim.tv_nsec & 1);
            ++n;
        }
    }
    closedir(d);
    // The count, plus one only when the byte sum is zero; the timing callers discard the value.
    return n + (bytes == 0 ? 1 : 0);
}

// Does no PDF work: marks each file as done without writing (the pass reads its time).
class NoWorkCropper final : public w::Cropper {
public:
    // Returns at once without opening or writing the file.
    trimlet::crop::CropResult crop_pdf(const std::string&, const std::string&, double) override {
        return {0, 1};
    }
    // No file is ever reported as carrying the marker, so the pass cannot skip one on that ground.
    bool already_cropped(const std::string&) override { return false; }
};

class QuietClock final : public w::Clock {
public:
    // Real wall time for the scan, while sleep returns at once, so no timed pass ever waits.
    double now() override { return w::_wall_clock(); }
    void sleep(double) override {}
};

// Names are zero-padded to five digits (sheet00000.pdf upward), and overwrite_existing lets a
// rerun on the same --dir reuse the files.
void fill(const fs::path& folder, int count, const std::string& one_pdf) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "sheet%05d.pdf", i);
        fs::copy_file(one_pdf, folder / name, fs::copy_options::overwrite_existing);
    }
}

void bench_steady(const fs::path& root, int count, const std::string& plain_pdf) {
    const fs::path folder = root / "steady";
    fill(folder, count, plain_pdf);
    // Output mode "same", as the report line below states.
    w::Project p{"Bench", folder.string(), 14, "same", false};
    QuietClock clock;
    NoWorkCropper cropper;
    const w::ScanTools tools{clock, cropper, [](std::string_view) {}, [](const std::string&) {}};
    w::FolderState s;
    w::record_baseline(p, s.seen);
    // This untimed scan with the no-work cropper fills processed, so each of the 31 timed passes
    // below meets only files already handled.
    w::scan_folder(p, s.seen, s.processed, &s.locked, tools);  // marks every file processed
    if (s.processed.size() != static_cast<std::size_t>(count)) {
        std::printf("steady: only %zu of %d processed\n", s.processed.size(), count);
    }
    std::vector<double> pass, listing;
    // Listing and scan alternate within each round, so both are measured under like cache
    // conditions.
    for (int round = 0; round < 31; ++round) {
        auto t0 = Clock::now();
        bare_listing(folder.string());
        listing.push_back(seconds_since(t0));
        t0 = Clock::now();
        w::scan_folder(p, s.seen, s.processed, &s.locked, tools);
        pass.push_back(seconds_since(t0));
    }
    // Ratio of scan to listing: 6 ms against 2 ms gives 3.00, just at the goal.
    const double a = median(pass), b = median(listing);
    std::printf("1. steady pass, %d processed PDFs (mode same), median of 31 rounds:\n", count);
    std::printf(
        "   scan_folder %.2f ms | bare listing with size and time %.2f ms | ratio %.2f (goal <= "
        "3)\n",
        a * 1e3, b * 1e3, a / b);
}

void bench_marked(const fs::path& root, int count, const std::string& marked_pdf) {
    const fs::path folder = root / "marked";
    fill(folder, count, marked_pdf);
    // Mode "suffix" with the real engine, over copies that all carry the marker in their Keywords.
    w::Project p{"Bench", folder.string(), 14, "suffix", false};
    QuietClock clock;
    w::EngineCropper engine;
    const w::ScanTools tools{clock, engine, [](std::string_view) {}, [](const std::string&) {}};
    std::vector<double> first, steady, listing;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        bare_listing(folder.string());
        listing.push_back(seconds_since(t0));
        // A fresh FolderState each round stands for a watcher that has just restarted.
        w::FolderState s;  // a restart: the maps start empty
        t0 = Clock::now();
        w::record_baseline(p, s.seen);
        w::scan_folder(p, s.seen, s.processed, &s.locked, tools);
        first.push_back(seconds_since(t0));
        if (s.processed.size() != static_cast<std::size_t>(count)) {
            std::printf("marked: only %zu of %d known by the marker\n", s.processed.size(), count);
        }
        t0 = Clock::now();
        // Timed right after the first pass, once every file is known, for comparison with it.
        w::scan_folder(p, s.seen, s.processed, &s.locked, tools);
        steady.push_back(seconds_since(t0));
    }
    const double a = median(first), b = median(steady), c = median(listing);
    std::printf(
        "2. first pass after a restart, %d PDFs carrying the marker (%ju bytes each), median of "
        "5:\n",
        count, static_cast<std::uintmax_t>(fs::file_size(marked_pdf)));
    // Per-file cost is the first pass spread over all files: 250 ms over 1000 files prints 0.250
    // ms.
    std::printf(
        "   baseline + first pass %.1f ms (%.3f ms per file) | next pass %.2f ms | bare listing "
        "%.2f ms\n",
        a * 1e3, a * 1e3 / count, b * 1e3, c * 1e3);
}

// ---- 3. end to end ------------------------------------------------------------------------------

pid_t spawn_watcher(const std::string& exe, const fs::path& appdata) {
    // Every variable is copied except LOCALAPPDATA, which is replaced so the child reads its
    // config and writes its log under appdata/Ostrel/Trimlet.
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("LOCALAPPDATA=", 0) != 0) env_s.push_back(*e);
    }
    env_s.push_back("LOCALAPPDATA=" + appdata.string());
    std::vector<char*> envp;
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string a0 = exe, a1 = "--watch", a2 = "--hidden";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard input is /dev/null; its output and error streams stay those of the
    // bench.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// A missing file reads as an empty string, so the polling loops below simply try again.
std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void bench_latency(const fs::path& root, const std::string& exe, const std::string& plot,
                   double poll, int runs) {
    // Folder names carry the poll in milliseconds, so 0.5 s gives appdata-500 and inbox-500, and
    // the two latency runs never share state.
    const fs::path appdata = root / ("appdata-" + std::to_string(static_cast<int>(poll * 1000)));
    const fs::path data = appdata / "Ostrel" / "Trimlet";
    const fs::path inbox = root / ("inbox-" + std::to_string(static_cast<int>(poll * 1000)));
    fs::create_directories(data);
    fs::create_directories(inbox);
    w::Json doc = w::Json::object();
    doc["poll_seconds"] = poll;
    w::Json project = w::Json::object();
    project["name"] = "Bench";
    project["folder"] = inbox.string();
    project["output"] = "suffix";
    project["open_after"] = false;
    doc["watch"] = w::Json::array({project});
    // Written before the spawn, so the watcher starts with this inbox and poll interval.
    w::write_settings(data / "config.json", doc);
    const std::string bytes = read_all(plot);

    const pid_t pid = spawn_watcher(exe, appdata);
    const fs::path log = data / "trimlet.log";
    // Blocks until the watcher logs its start, so no plot is written before it is watching.
    while (read_all(log).find("watcher started") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Seed 7 makes the sequence of delays the same on every run; each delay lies in [0, poll).
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> phase(0, poll);
    std::printf(
        "3. end to end, poll %.1f s, %d plots of %zu bytes (last byte written -> output on "
        "disk):\n",
        poll, runs, bytes.size());
    for (int run = 0; run < runs; ++run) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(phase(rng)));  // any moment of the cycle
        const std::string name = "plot" + std::to_string(run) + ".pdf";
        {
            // The inner scope closes the stream, so every byte is flushed before the clock is
            // read.
            std::ofstream f(inbox / name, std::ios::binary);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        const auto written = Clock::now();
        // The log line for a finished crop names the output, which in suffix mode is
        // plotN_cropped.pdf.
        const std::string marker = "->  plot" + std::to_string(run) + "_cropped.pdf";
        std::string text;
        while ((text = read_all(log)).find(marker) == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double latency = seconds_since(written);
        const auto at = text.find(marker);
        // The crop time is read as the number after the last '(' before the marker; atof stops at
        // the first character that is not part of a number.
        const auto open = text.rfind('(', at);
        const double crop = std::atof(text.c_str() + open + 1);
        // Two poll intervals plus the crop: poll 2.0 and a 0.8 s crop give a budget of 4.8 s.
        const double budget = 2 * poll + crop;
        std::printf("   run %d: %.3f s | budget 2 x %.1f + %.1f = %.3f s | %s\n", run, latency,
                    poll, crop, budget, latency <= budget ? "within" : "OVER");
    }
    // SIGINT asks the watcher to stop; waitpid then reaps it before the next interval's run.
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int steady = 10000, marked = 1000, runs = 5;
    fs::path root;
    // Options are read in pairs: a trailing flag without a value is ignored, and an unknown flag
    // skips its value along with it.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--steady") steady = std::atoi(argv[i + 1]);
        if (a == "--marked") marked = std::atoi(argv[i + 1]);
        if (a == "--latency-runs") runs = std::atoi(argv[i + 1]);
        if (a == "--dir") root = argv[i + 1];
    }
    // Only a folder created here is removed at the end; one given with --dir is left in place.
    const bool own_root = root.empty();
    if (own_root)
        root = fs::temp_directory_path() / ("trimlet-watcher-bench-" + std::to_string(getpid()));
    fs::create_directories(root);
    try {
        const std::string plain = (root / "plain.pdf").string(),
                          stamped = (root / "marked.pdf").string(),
                          plot = (root / "plot.pdf").string();
        pm::DocSpec doc;
        doc.pages.push_back(pm::page_with_box(pm::A1_H, pm::A1_W, 100, 100, 1500, 1000));
        pm::write_pdf(doc, plain);
        // The second PDF has the same page and only adds the marker to its Keywords, for the
        // restart benchmark.
        doc.info["Keywords"] = "plan OstrelTrimlet";
        pm::write_pdf(doc, stamped);
        pm::DocSpec sheet;
        pm::PageSpec page = pm::page_with_box(pm::A0_H, pm::A0_W, 150, 120, 3000, 2200);
        pm::Lcg rng(3);
        // 5000 thin lines at seeded random places inside the page's box, so the plot has real
        // drawing for the crop to measure.
        for (int i = 0; i < 5000; ++i) {
            page.shapes.push_back(pm::Shape::line(rng.uniform(200, 2900), rng.uniform(150, 2150),
                                                  rng.uniform(200, 2900), rng.uniform(150, 2150),
                                                  0.5));
        }
        sheet.pages.push_back(page);
        pm::write_pdf(sheet, plot);

        bench_steady(root, steady, plain);
        bench_marked(root, marked, stamped);
        // Each poll interval gets its own config, inbox and watcher process.
        for (double poll : {0.5, 2.0}) bench_latency(root, TRIMLET_EXE, plot, poll, runs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        if (own_root) fs::remove_all(root);
        return 1;
    }
    if (own_root) fs::remove_all(root);
    return 0;
}
