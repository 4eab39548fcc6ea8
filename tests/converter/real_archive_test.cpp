// A real archive: the MyDOS 4.53/3 release disk. What a user would check:
// the disk's directory and that its files read back whole, compared with a
// disk written by the same DOS that was archived elsewhere.
#include <gtest/gtest.h>

#include "converter_test_support.h"

namespace {

using namespace conv;

struct file_entry {
    std::string name;
    int sectors = 0, start = 0;
};

// DOS 2 layout: directory in sectors 361-368, eight 16-byte entries each;
// every data sector ends with the file number and next sector (10 bits) and
// the count of bytes used.
struct disk {
    const bytes& image;
    int sector_size;

    bytes sector(int n) const {
        std::size_t at = n <= 3 || sector_size == 128 ? 16 + 128 * (n - 1) : 400 + 256 * (n - 4);
        return testsupport::slice(image, at, n <= 3 ? 128 : sector_size);
    }
    std::vector<file_entry> directory() const {
        std::vector<file_entry> files;
        for (int n = 361; n <= 368; ++n) {
            bytes s = sector(n);
            for (int e = 0; e < 8; ++e) {
                const std::uint8_t* d = s.data() + 16 * e;
                if (d[0] == 0) return files;
                if (d[0] & 0x80) continue;  // deleted
                files.push_back({std::string(d + 5, d + 16), d[1] | d[2] << 8, d[3] | d[4] << 8});
            }
        }
        return files;
    }
    // The file's bytes along its sector chain, and how many sectors it took.
    bytes read(const file_entry& f, int& sectors) const {
        bytes out;
        sectors = 0;
        for (int n = f.start; n != 0 && sectors <= 720; ++sectors) {
            bytes s = sector(n);
            std::size_t used = s[s.size() - 1];
            out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(used, s.size() - 3)));
            n = (s[s.size() - 3] & 0x03) << 8 | s[s.size() - 2];
        }
        return out;
    }
};

TEST(RealArchive, MyDosReleaseDiskConvertsIntoAReadableDisk) {
    std::string dir = testsupport::real_archives_dir();
    if (dir.empty()) GTEST_SKIP() << "no real archives: " << testsupport::real_archives_path() << " is absent";
    conversion r = convert(testsupport::read_file(dir + "/mydos453-release.dcm"));
    ASSERT_EQ(r.run.exit_code, 0) << r.run.out;
    ASSERT_EQ(r.image.size(), SingleSize);
    EXPECT_EQ(testsupport::slice(r.image, 0, 16), testsupport::build_archive("96 02 80 16 80 00 00*10"));

    bytes other = testsupport::read_file(dir + "/mydos453-configured-dd.atr");
    disk release{r.image, 128}, configured{other, 256};
    std::vector<file_entry> files = release.directory(), configured_files = configured.directory();
    ASSERT_GE(files.size(), 2u);
    ASSERT_GE(configured_files.size(), 2u);
    EXPECT_EQ(files[0].name, "DOS     SYS");
    EXPECT_EQ(files[1].name, "DUP     SYS");
    for (const file_entry& f : files) {
        int sectors;
        bytes b = release.read(f, sectors);
        EXPECT_EQ(sectors, f.sectors) << f.name << ": its chain and its directory entry disagree";
        EXPECT_GT(b.size(), 0u) << f.name;
    }

    int ignored;
    bytes dos = release.read(files[0], ignored), dos_configured = configured.read(configured_files[0], ignored);
    ASSERT_GE(dos.size(), 4059u);
    ASSERT_GE(dos_configured.size(), 4059u);
    EXPECT_EQ(testsupport::slice(dos, 0, 4059), testsupport::slice(dos_configured, 0, 4059));
    EXPECT_EQ(release.read(files[1], ignored).size(), 6708u);
    EXPECT_EQ(configured.read(configured_files[1], ignored).size(), 6708u);
}

}  // namespace
