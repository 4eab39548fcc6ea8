// A real archive: the MyDOS 4.53/3 release disk. What a user would check:
// the disk's directory and that its files read back whole, compared with a
// disk written by the same DOS that was archived elsewhere.
#include <gtest/gtest.h>

#include "converter_test_support.h"
#include "dos2_file_chains.h"

namespace {

using namespace conv;
using testsupport::readable_files;

TEST(real_archive, mydos_release_disk_converts_into_a_readable_disk) {
    std::string dir = testsupport::real_archives_dir();
    if (dir.empty()) GTEST_SKIP() << "no real archives: " << testsupport::real_archives_path() << " is absent";
    conversion r = convert(testsupport::read_file(dir + "/mydos453-release.dcm"));
    ASSERT_EQ(r.run.exit_code, 0) << r.run.out;
    ASSERT_EQ(r.image.size(), single_density_image_size);
    EXPECT_EQ(testsupport::slice(r.image, 0, 16), testsupport::build_archive("96 02 80 16 80 00 00*10"));

    std::vector<testsupport::dos2_file> files = readable_files(r.image, 128),
                                        configured_files = readable_files(
                                            testsupport::read_file(dir + "/mydos453-configured-dd.atr"), 256);
    ASSERT_GE(files.size(), 2u);
    ASSERT_GE(configured_files.size(), 2u);
    EXPECT_EQ(files[0].name, "DOS     SYS");
    EXPECT_EQ(files[1].name, "DUP     SYS");
    for (const testsupport::dos2_file& f : files) EXPECT_GT(f.contents.size(), 0u) << f.name;

    const bytes &dos = files[0].contents, &dos_configured = configured_files[0].contents;
    ASSERT_GE(dos.size(), 4059u);
    ASSERT_GE(dos_configured.size(), 4059u);
    EXPECT_EQ(testsupport::slice(dos, 0, 4059), testsupport::slice(dos_configured, 0, 4059));
    EXPECT_EQ(files[1].contents.size(), 6708u);
    EXPECT_EQ(configured_files[1].contents.size(), 6708u);
}

}  // namespace
