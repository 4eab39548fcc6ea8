// -x and the links in the way of what it writes: a symbolic link where the
// disk's folder or one of its files would go is refused, and nothing is
// written through it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "dos2_disk.h"
#include "expander_test_support.h"
#include "json_lines.h"

namespace {

using namespace expander_test;
using namespace testsupport;

constexpr std::uint8_t in_use = 0x42;

// Arithmetic is modulo 256: seed 9 starts at 279 - 256 = 23 and seed 10 at 54, so ONE and TWO
// differ from their first byte and cannot pass for each other.
bytes pattern(std::size_t n, unsigned seed) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed * 31);
    return b;
}

// The link's target stays as it was.
TEST(extract, writes_nothing_through_a_link) {
    dos2_disk disk = dos20_single_density().vtoc(2, 707, 600);
    disk.file(361, 0, in_use, "ONE", "", pattern(20, 9), {40});
    disk.file(361, 1, in_use, "TWO", "", pattern(30, 10), {41});
    {
        temp_dir dir;
        write_file(dir.file("d.dcm"), archive_of(disk));
        ::mkdir(dir.file("elsewhere").c_str(), 0755);
        // The target is relative to the folder that holds the link, so d leads to the elsewhere
        // beside it.
        ASSERT_EQ(::symlink("elsewhere", dir.file("d").c_str()), 0);
        run_result r = run(ATREXPAND_PATH, {"-x", "d"}, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        // The link is the disk's folder itself, so it stands on the path of both files and neither
        // comes out.
        EXPECT_EQ(r.err,
                  "d.dcm: 2 files not extracted into d (0 new, 0 replaced, 0 up to date)\n"
                  "  a link stands on the path of d/ONE; nothing is written through it\n"
                  "  a link stands on the path of d/TWO; nothing is written through it\n");
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("elsewhere")));
    }
    {
        temp_dir dir;
        write_file(dir.file("d.dcm"), archive_of(disk));
        ::mkdir(dir.file("d").c_str(), 0755);
        write_file(dir.file("target"), to_bytes("keep"));
        // Here d is a real folder and only TWO is a link; from inside d, the target lies one level
        // up.
        ASSERT_EQ(::symlink("../target", dir.file("d/TWO").c_str()), 0);
        run_result r = run(ATREXPAND_PATH, {"-x", "--json", "d"}, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        std::vector<nlohmann::json> lines = json_lines(r.out);
        // One line for the archive and one for the summary.
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0]["dos2"]["files"][0]["outcome"], "extracted");
        EXPECT_EQ(lines[0]["dos2"]["files"][1]["error"]["kind"], "link_in_the_way");
        // ONE succeeded, so the archive's own error can only come from TWO.
        EXPECT_EQ(lines[0]["error"]["kind"], "link_in_the_way");
        EXPECT_EQ(read_file(dir.file("target")), to_bytes("keep"));
        // A link at one file's place does not hold back the other file of the same disk.
        EXPECT_EQ(read_file(dir.file("d/ONE")), pattern(20, 9));
    }
}

}  // namespace
