// A save that fails part-way (the file-size limit of setrlimit, which only POSIX has) leaves
// neither a partial output nor a temporary file, and the source as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "crop/crop.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;

// Limits the size of files this process may write, so that a save fails part-way (EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(BadInput, SaveFailingPartWayLeavesNoPartialFile) {
    TempDir dir;
    DocSpec doc;
    for (int i = 0; i < 40; ++i) {
        PageSpec p = page_with_box(612, 792, 100, 100, 300 + i, 300);
        p.raw_content = std::string(2000, ' ');  // pad each page so the file passes the limit
        doc.pages.push_back(p);
    }
    doc.compress = false;
    const std::string src = dir.file("big.pdf");
    write_pdf(doc, src);
    const std::string before = testing::read_bytes(src);
    ASSERT_GT(before.size(), 8000u);
    const std::string straight = dir.file("big_cropped.pdf");
    testing::write_bytes(straight, "an older output");
    for (const std::string& out : {straight, src}) {
        {
            FileSizeLimit limit(4096);
            EXPECT_THROW(crop_pdf(src, out, 10), CropError) << out;
        }
        EXPECT_EQ(testing::read_bytes(src), before);
        EXPECT_EQ(testing::read_bytes(straight), "an older output")
            << "an older output stays whole until a checked result takes its place";
        EXPECT_EQ(testing::entries(dir.path()),
                  (std::vector<std::string>{"big.pdf", "big_cropped.pdf"}))
            << "neither a partial output nor a temporary file stays";
    }
}

}  // namespace
}  // namespace trimlet::crop
