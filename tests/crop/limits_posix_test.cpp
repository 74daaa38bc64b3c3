// Memory of hostile pages from tiny files: each crop runs in a child process of its own, whose
// peak memory the system reports (POSIX only: fork and the child's resource usage).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crop/crop.h"
#include "crop/engine.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;

struct Outcome {
    bool cropped = false;  // crop_pdf returned
    std::string error;     // its message otherwise
};

struct ChildRun {
    bool finished = false;  // the child reported back
    Outcome outcome;
    double peak_mb = 0;  // the child's peak resident memory
};

// Runs a crop in a child process of its own, so that its peak memory can be read apart.
ChildRun crop_in_child(const std::string& src, const std::string& out) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Outcome o{true, {}};
        try {
            crop_pdf(src, out, 10);
        } catch (const CropError& e) {
            o = {false, e.what()};
        }
        const std::string report = (o.cropped ? "1" : "0") + o.error;
        const ssize_t n = ::write(fds[1], report.data(), report.size());
        ::_exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    ChildRun r;
    r.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty();
    if (r.finished) r.outcome = {report[0] == '1', report.substr(1)};
    r.peak_mb = ru.ru_maxrss / 1024.0;
    return r;
}

struct MemoryCase {
    const char* name;
    std::function<PageSpec()> page;
    double peak_mb;                      // the most the crop may take
    std::optional<std::string> message;  // the failure expected; nothing: it crops
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemoryHog : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryHog, StaysWithinTheMemoryLimit) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's own bookkeeping takes memory beside the engine's";
#endif
    const MemoryCase& c = GetParam();
    TempDir dir;
    const std::string src = dir.file("plot.pdf"), out = dir.file("plot_cropped.pdf");
    write_pdf(testing::one_page(c.page()), src);
    const std::string before = testing::read_bytes(src);

    const ChildRun r = crop_in_child(src, out);

    ASSERT_TRUE(r.finished) << "the crop did not end normally";
    EXPECT_LT(r.peak_mb, c.peak_mb);
    if (c.message) {
        EXPECT_FALSE(r.outcome.cropped);
        EXPECT_EQ(r.outcome.error, *c.message);
        EXPECT_EQ(testing::entries(dir.path()), std::vector<std::string>{"plot.pdf"});
    } else {
        EXPECT_TRUE(r.outcome.cropped) << r.outcome.error;
    }
    EXPECT_EQ(testing::read_bytes(src), before);
}

// The engine's own limit and what the test process itself takes beside it.
const double LIMIT_MB = static_cast<double>(Context::MEMORY_LIMIT >> 20) + 150;
const std::string OUT_OF_MEMORY =
    "plot.pdf needs more than 1024 MB of memory to crop - not cropped";

PageSpec blank_page(double width, double height) {
    PageSpec p;
    p.width = width;
    p.height = height;
    return p;
}

PageSpec with_content(std::string content) {
    PageSpec p;
    p.raw_content = std::move(content);
    return p;
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    TinyFiles, MemoryHog,
    ::testing::Values(
        // Each clip keeps a page-sized mask while the render runs.
        MemoryCase{
            "NestedTriangleClips",
            [] { return with_content(repeated("10 10 m 600 10 l 300 780 l h W n\n", 1000)); },
            LIMIT_MB, OUT_OF_MEMORY},
        // Every q keeps a graphics state until its Q.
        MemoryCase{"MillionsOfSavedStates",
                   [] { return with_content(repeated("q ", 2'500'000) + "0 0 100 100 re f\n"); },
                   LIMIT_MB, OUT_OF_MEMORY},
        // Rendered for the raster method in bands of bounded size, found blank and left alone.
        MemoryCase{"BlankPageOf30000Points", [] { return blank_page(30000, 30000); }, 300,
                   std::nullopt},
        MemoryCase{"PageWiderThanPixelsCanCount", [] { return blank_page(2147483647.0, 100); }, 300,
                   "plot.pdf: page 1 is too large to measure - not cropped"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trimlet::crop
