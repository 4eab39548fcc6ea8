// A real archive from a public collection: a DOS release disk of 1990. The
// expanded image must be a disk that its DOS could read: a directory whose
// files have sector chains that hold together.
#include <gtest/gtest.h>

#include "dos2_file_chains.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

TEST(real_archive, release_disk_expands_into_a_readable_disk) {
    std::string dir = real_archives_dir();
    if (dir.empty()) GTEST_SKIP() << "no real archives: " << real_archives_path() << " is absent";
    temp_dir work;
    run_result r = run(ATREXPAND_PATH, {"-q", dir + "/mydos453-release.dcm", work.file("release.atr")}, work.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    bytes image = read_file(work.file("release.atr"));
    ASSERT_EQ(image.size(), single_density_image_size);
    EXPECT_EQ(slice(image, 0, 16), atr_header(single_density));

    auto files = readable_files(image, 128);
    const dos2_file* dos = find_file(files, "DOS     SYS");
    const dos2_file* dup = find_file(files, "DUP     SYS");
    ASSERT_TRUE(dos && dup);
    EXPECT_EQ(dup->contents.size(), 6708u);

    // The same DOS, configured for double density and saved to another disk:
    // its DOS.SYS shares the first 4059 bytes, and its DUP.SYS has the same
    // length and differs only in the saved drive configuration (drive
    // numbers and densities in a few strings and bytes: 18 of 6708).
    auto other = readable_files(read_file(dir + "/mydos453-configured-dd.atr"), 256);
    const dos2_file* other_dos = find_file(other, "DOS     SYS");
    const dos2_file* other_dup = find_file(other, "DUP     SYS");
    ASSERT_TRUE(other_dos && other_dup);
    EXPECT_EQ(slice(dos->contents, 0, 4059), slice(other_dos->contents, 0, 4059));
    const bytes& a = dup->contents;
    const bytes& b = other_dup->contents;
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    EXPECT_LE(differing, 18);
}

}  // namespace
