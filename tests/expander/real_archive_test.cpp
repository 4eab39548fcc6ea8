// A real archive from a public collection: a DOS release disk of 1990. The
// expanded image must be a disk that its DOS could read: a directory whose
// files have sector chains that hold together.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

struct dos_file {
    std::string name;
    unsigned sectors = 0;
    bytes contents;
};

// Reads the directory (sectors 361-368) and follows each file's chain: the
// last three bytes of a data sector hold the file number, the next sector and
// the count of bytes used. Fails the test where the chain does not hold.
std::map<std::string, dos_file> read_directory(const bytes& image, unsigned sector_size, unsigned sector_count) {
    std::map<std::string, dos_file> files;
    std::set<unsigned> used;
    for (unsigned s = 361; s <= 368; ++s) {
        bytes dir = sector(image, s, sector_size);
        for (unsigned i = 0; i < 8; ++i) {
            const std::uint8_t* e = dir.data() + 16 * i;
            if (!(e[0] & 0x40)) continue;  // not in use
            dos_file f;
            f.name = std::string(e + 5, e + 16);
            unsigned count = e[1] | e[2] << 8;
            unsigned next = e[3] | e[4] << 8;
            unsigned number = (s - 361) * 8 + i;
            while (next != 0) {
                EXPECT_TRUE(next >= 1 && next <= sector_count) << f.name << " sector " << next;
                EXPECT_TRUE(used.insert(next).second) << f.name << " reuses sector " << next;
                if (next < 1 || next > sector_count || f.sectors > count) break;
                bytes data = sector(image, next, sector_size);
                std::size_t link = data.size() - 3;
                EXPECT_EQ(data[link] >> 2, number) << f.name << " sector " << next;
                EXPECT_LE(data[link + 2], link) << f.name;
                f.contents.insert(f.contents.end(), data.begin(), data.begin() + data[link + 2]);
                ++f.sectors;
                next = (data[link] & 3) << 8 | data[link + 1];
            }
            EXPECT_EQ(f.sectors, count) << f.name;
            files[f.name] = f;
        }
    }
    return files;
}

TEST(real_archive, release_disk_expands_into_a_readable_disk) {
    std::string dir = real_archives_dir();
    if (dir.empty()) GTEST_SKIP() << "no real archives: " << real_archives_path() << " is absent";
    temp_dir work;
    run_result r = run(ATREXPAND_PATH, {"-q", dir + "/mydos453-release.dcm", work.file("release.atr")}, work.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    bytes image = read_file(work.file("release.atr"));
    ASSERT_EQ(image.size(), 92176u);
    EXPECT_EQ(slice(image, 0, 16), slice(empty_image(0), 0, 16));

    auto files = read_directory(image, 128, 720);
    ASSERT_TRUE(files.count("DOS     SYS"));
    ASSERT_TRUE(files.count("DUP     SYS"));
    EXPECT_EQ(files["DUP     SYS"].contents.size(), 6708u);

    // The same DOS, configured for double density and saved to another disk:
    // its DOS.SYS shares the first 4059 bytes, and its DUP.SYS has the same
    // length and differs only in the saved drive configuration (drive
    // numbers and densities in a few strings and bytes: 18 of 6708).
    bytes configured = read_file(dir + "/mydos453-configured-dd.atr");
    auto other = read_directory(configured, 256, 720);
    ASSERT_TRUE(other.count("DOS     SYS") && other.count("DUP     SYS"));
    EXPECT_EQ(slice(files["DOS     SYS"].contents, 0, 4059), slice(other["DOS     SYS"].contents, 0, 4059));
    const bytes& a = files["DUP     SYS"].contents;
    const bytes& b = other["DUP     SYS"].contents;
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    EXPECT_LE(differing, 18);
}

}  // namespace
