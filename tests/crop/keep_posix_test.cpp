// An overwrite keeps a plot's permission bits and owner (POSIX: bits and owners that Windows
// files do not have; the read-only case, which both share, is in safety_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "crop/crop.h"
#include "fixtures.h"

namespace trimlet::crop {
namespace {

using namespace trimlet::pdfmaker;
using testing::TempDir;

struct stat stat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST(KeepPosix, PermissionBitsSurviveTheOverwrite) {
    for (const mode_t mode : {0600, 0640, 0444, 0755}) {
        TempDir dir;
        const std::string src = dir.file("plot.pdf");
        write_pdf(testing::one_page(page_with_box(612, 792, 100, 100, 300, 300)), src);
        ASSERT_EQ(::chmod(src.c_str(), mode), 0);
        EXPECT_EQ(crop_pdf(src, src, 10).cropped, 1);
        EXPECT_EQ(stat_of(src).st_mode & 07777, mode) << std::oct << mode;
    }
}

TEST(KeepPosix, OwnerSurvivesTheOverwrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    const std::string src = dir.file("plot.pdf");
    write_pdf(testing::one_page(page_with_box(612, 792, 100, 100, 300, 300)), src);
    ASSERT_EQ(::chown(src.c_str(), 65534, 65534), 0);
    EXPECT_EQ(crop_pdf(src, src, 10).cropped, 1);
    const struct stat st = stat_of(src);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

}  // namespace
}  // namespace trimlet::crop
