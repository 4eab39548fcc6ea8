// The DOS 2 directory reader on disks built for each case, on hostile
// bytes, at its bounds, and on a real MyDOS disk. Every image is a vector
// of exactly its own length, so that a read beyond it shows under the
// sanitizers.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "catalogue/dos2_directory.h"
#include "dos2_disk.h"
#include "files.h"

namespace {

using atrexpand::dos2_directory;
using atrexpand::dos2_file;
using atrexpand::dos2_folder_state;
using atrexpand::dos2_listing_lines;
using atrexpand::read_dos2_directory;
using testsupport::bytes;
using testsupport::dos2_disk;
using namespace testsupport::dos2_flags;

using lines = std::vector<std::string>;

constexpr std::uint8_t locked = 0x62;
constexpr std::uint8_t open_file = 0x43;

// The first `length` bytes of the image, in a vector of that length.
bytes cut(const bytes& image, std::size_t length) { return bytes(image.begin(), image.begin() + length); }

void put_word(bytes& image, std::size_t at, unsigned value) {
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::optional<lines> listing_of(const bytes& image) {
    std::optional<dos2_directory> d = read_dos2_directory(image);
    if (!d) return std::nullopt;
    return dos2_listing_lines(*d);
}

// A DOS 2.0S disk with a few files; the base of several hostile cases.
dos2_disk small_single_density() {
    dos2_disk d = testsupport::dos20_single_density();
    d.vtoc(2, 707, 650);
    d.entry(361, 0, file, "DOS", "SYS", 39, 4);
    d.entry(361, 1, file, "LATE", "DAT", 10, 600);
    return d;
}

const lines small_single_density_lines = {"   DOS      SYS 039", "   LATE     DAT 010", "2 files, 650 free sectors"};

struct disk_case {
    const char* name;
    std::function<bytes()> image;
    std::optional<lines> listing;  // none: the disk holds no DOS 2 directory
};

void PrintTo(const disk_case& c, std::ostream* os) { *os << c.name; }

class dos2_disks : public ::testing::TestWithParam<disk_case> {};

TEST_P(dos2_disks, read_and_listed) {
    const disk_case& c = GetParam();
    EXPECT_EQ(listing_of(c.image()), c.listing);
}

INSTANTIATE_TEST_SUITE_P(
    dos2, dos2_disks,
    ::testing::Values(
        // Entries go on from one directory sector into the next.
        disk_case{"dos20_single_density",
                  [] {
                      dos2_disk d = testsupport::dos20_single_density();
                      d.vtoc(2, 707, 600);
                      d.entry(361, 0, file, "DOS", "SYS", 39, 4).entry(361, 1, locked, "DUP", "SYS", 42, 43);
                      for (unsigned i = 2; i < 9; ++i)
                          d.entry(361, i, file, "FILE" + std::to_string(i), "BAS", i, 100 + i);
                      return d.image;
                  },
                  lines{"   DOS      SYS 039", "  *DUP      SYS 042", "   FILE2    BAS 002", "   FILE3    BAS 003",
                        "   FILE4    BAS 004", "   FILE5    BAS 005", "   FILE6    BAS 006", "   FILE7    BAS 007",
                        "   FILE8    BAS 008", "9 files, 600 free sectors"}},
        // The second VTOC's free sectors above 719 add to the first's.
        disk_case{"dos25_enhanced_files_past_sector_720",
                  [] {
                      dos2_disk d = testsupport::dos25_enhanced_density();
                      d.vtoc(2, 1010, 500).second_vtoc(200, 200);
                      d.entry(361, 0, file, "DOS", "SYS", 37, 4);
                      d.entry(361, 1, file, "BIGDATA", "DAT", 300, 700);
                      d.entry(361, 2, file, "A", "", 1, 1040);
                      return d.image;
                  },
                  lines{"   DOS      SYS 037", "   BIGDATA  DAT 300", "   A            001",
                        "3 files, 700 free sectors"}},
        disk_case{"dos25_second_vtoc_count_differs_from_its_bitmap",
                  [] {
                      dos2_disk d = testsupport::dos25_enhanced_density();
                      d.vtoc(2, 1010, 500).second_vtoc(200, 250);
                      return d.image;
                  },
                  lines{"0 files, 500 free sectors"}},
        // A second VTOC counts beside a VTOC of DOS code 2 only.
        disk_case{"second_vtoc_beside_another_dos_code",
                  [] {
                      dos2_disk d = testsupport::dos25_enhanced_density();
                      d.vtoc(3, 1010, 500).second_vtoc(200, 200);
                      return d.image;
                  },
                  lines{"0 files, 500 free sectors"}},
        // Folders in either form of the flags byte, their files indented,
        // the main directory going on after them.
        disk_case{"mydos_double_density_folders",
                  [] {
                      dos2_disk d = testsupport::mydos_double_density();
                      d.vtoc(2, 708, 600);
                      d.entry(361, 0, file, "DOS", "SYS", 18, 4).entry(361, 1, folder, "GAMES", "", 8, 400);
                      d.entry(361, 2, file, "NOTES", "TXT", 3, 500);
                      d.entry(400, 0, file, "CHESS", "BAS", 20, 410).entry(400, 1, 0x50, "LEVELS", "", 8, 420);
                      d.entry(420, 9, file, "ONE", "DAT", 2, 430);
                      for (unsigned i = 0; i < 9; ++i) d.entry(420, i, deleted, "GONE", "", 0, 0);
                      return d.image;
                  },
                  lines{"   DOS      SYS 018", "   GAMES        008 (folder)", "     CHESS    BAS 020",
                        "     LEVELS       008 (folder)", "       ONE      DAT 002", "   NOTES    TXT 003",
                        "4 files, 600 free sectors"}},
        // A deleted entry is skipped whatever its fields; the directory ends
        // at the first never-used entry.
        disk_case{"deleted_locked_and_never_used_entries",
                  [] {
                      dos2_disk d = testsupport::dos20_single_density();
                      d.vtoc(2, 707, 1);
                      d.entry(361, 0, file, "DOS", "SYS", 39, 4).entry(361, 1, deleted, "OLD", "BAS", 65535, 0);
                      d.entry(361, 2, locked, "KEEP", "BAS", 5, 50).entry(361, 4, file, "AFTER", "END", 1, 60);
                      return d.image;
                  },
                  lines{"   DOS      SYS 039", "  *KEEP     BAS 005", "2 files, 1 free sector"}},
        // DOS 2.5's open bit in place of in use, for a file above sector 719.
        disk_case{"dos25_file_above_sector_719",
                  [] {
                      dos2_disk d = testsupport::dos25_enhanced_density();
                      d.entry(361, 0, file, "DOS", "SYS", 37, 4).entry(361, 1, 0x03, "HIGH", "DAT", 5, 900);
                      return d.image;
                  },
                  lines{"   DOS      SYS 037", "   HIGH     DAT 005 (open)", "2 files, 1010 free sectors"}},
        // The same disk in either layout of a double-density image: the
        // last sector is 720, and a folder at 713-720 reads where one at
        // 714-721 runs past the disk.
        disk_case{"double_density_as_the_programs_write_it",
                  [] {
                      dos2_disk d(720, 256, true);
                      d.vtoc(2, 708, 700).entry(361, 0, folder, "EDGE", "", 8, 713);
                      d.entry(361, 1, folder, "OUT", "", 8, 714).entry(361, 2, file, "LAST", "", 720, 720);
                      return d.image;
                  },
                  lines{"   EDGE         008 (folder)", "   OUT          008 (folder, unreadable)",
                        "   LAST         720", "1 file, 700 free sectors"}},
        disk_case{"entry_open_for_writing",
                  [] {
                      dos2_disk d = testsupport::dos20_single_density();
                      d.vtoc(2, 707, 706).entry(361, 0, open_file, "NEW", "DAT", 1, 100);
                      return d.image;
                  },
                  lines{"   NEW      DAT 001 (open)", "1 file, 706 free sectors"}},
        // Bytes outside printable ASCII, and the backslash, as \xNN; blanks
        // inside a name stay, trailing ones go.
        disk_case{"names_with_control_bytes",
                  [] {
                      dos2_disk d = testsupport::dos20_single_density();
                      d.entry(361, 0, file, "A\x1b" "B\x9b", "\\\x7f", 1, 10);
                      d.entry(361, 1, file, std::string_view("\n\0Z", 3), "E\r", 1, 11);
                      d.entry(361, 2, file, "MY FILE", " X", 42, 12);
                      return d.image;
                  },
                  lines{"   A\\x1BB\\x9B \\x5C\\x7F 001", "   \\x0A\\x00Z E\\x0D 001", "   MY FILE   X  042",
                        "3 files, 707 free sectors"}},
        // A folder pointing back at the main directory, at itself, and a
        // second entry for a folder already listed: each listed once.
        disk_case{"folder_loops",
                  [] {
                      dos2_disk d = testsupport::mydos_double_density();
                      d.entry(361, 0, folder, "SELF", "", 8, 400).entry(361, 1, folder, "TWIN", "", 8, 400);
                      d.entry(400, 0, folder, "BACK", "", 8, 361).entry(400, 1, folder, "ME", "", 8, 400);
                      d.entry(400, 2, file, "X", "DAT", 1, 500);
                      return d.image;
                  },
                  lines{"   SELF         008 (folder)", "     BACK         008 (folder, listed above)",
                        "     ME           008 (folder, listed above)", "     X        DAT 001",
                        "   TWIN         008 (folder, listed above)", "1 file, 708 free sectors"}},
        // A folder whose eight sectors run past the disk, and one whose
        // directory is not well-formed, keep their entries only.
        disk_case{"folders_that_cannot_be_read",
                  [] {
                      dos2_disk d = testsupport::mydos_double_density();
                      d.entry(361, 0, folder, "EDGE", "", 8, 713).entry(361, 1, folder, "OUT", "", 8, 714);
                      d.entry(361, 2, folder, "BAD", "", 8, 400);
                      d.entry(400, 0, file, "FINE", "", 1, 500).entry(400, 1, 0x02, "ODD", "", 1, 501);
                      return d.image;
                  },
                  lines{"   EDGE         008 (folder)", "   OUT          008 (folder, unreadable)",
                        "   BAD          008 (folder, unreadable)", "0 files, 708 free sectors"}},
        // Cut after the directory: the entries still list, their sectors
        // missing or not.
        disk_case{"image_cut_after_the_directory",
                  [] {
                      dos2_disk d = small_single_density();
                      return cut(d.image, d.place(369));
                  },
                  small_single_density_lines},
        // A header that claims 16 MB over a 720-sector image.
        disk_case{"header_claims_more_than_the_image",
                  [] {
                      dos2_disk d = small_single_density();
                      put_word(d.image, 6, 0x0010);
                      return d.image;
                  },
                  small_single_density_lines},
        disk_case{"image_longer_than_its_header_says",
                  [] {
                      dos2_disk d = small_single_density();
                      d.image.resize(d.image.size() + 1000, 0xff);
                      return d.image;
                  },
                  small_single_density_lines},
        // A 16 MB disk of 65535 sectors: a folder at its very end reads.
        disk_case{"largest_disk",
                  [] {
                      dos2_disk d(65535, 256);
                      d.vtoc(2, 65000, 64000);
                      d.entry(361, 0, folder, "END", "", 8, 65528).entry(361, 1, folder, "PAST", "", 8, 65529);
                      d.entry(65528, 63, file, "LAST", "", 12345, 65535);
                      for (unsigned i = 0; i < 63; ++i) d.entry(65528, i, deleted, "", "", 0, 0);
                      return d.image;
                  },
                  lines{"   END          008 (folder)", "     LAST         12345", "   PAST         008 (folder, unreadable)",
                        "1 file, 64000 free sectors"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Disks that hold no DOS 2 directory, or whose VTOC or main directory lie.
INSTANTIATE_TEST_SUITE_P(
    none, dos2_disks,
    ::testing::Values(
        disk_case{"blank_single_density", [] { return dos2_disk(720, 128).image; }, std::nullopt},
        disk_case{"blank_double_density", [] { return dos2_disk(720, 256).image; }, std::nullopt},
        disk_case{"boot_disk",
                  [] {
                      dos2_disk d(720, 128);
                      for (std::size_t i = 16; i < d.image.size(); ++i) d.image[i] = static_cast<std::uint8_t>(i * 7);
                      return d.image;
                  },
                  std::nullopt},
        // A plausible VTOC over sectors that are no directory.
        disk_case{"boot_disk_with_a_plausible_vtoc",
                  [] {
                      dos2_disk d(720, 128);
                      for (unsigned s = 361; s <= 368; ++s)
                          for (unsigned i = 0; i < 128; ++i) d.sector(s)[i] = static_cast<std::uint8_t>(s + i * 3);
                      d.vtoc(2, 707, 707);
                      return d.image;
                  },
                  std::nullopt},
        disk_case{"dos_code_zero",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.vtoc(0, 707, 650).image;
                  },
                  std::nullopt},
        disk_case{"dos_code_out_of_range",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.vtoc(5, 707, 650).image;
                  },
                  std::nullopt},
        disk_case{"vtoc_free_count_past_its_total",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.vtoc(2, 707, 708).image;
                  },
                  std::nullopt},
        disk_case{"vtoc_total_past_the_disk",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.vtoc(2, 721, 650).image;
                  },
                  std::nullopt},
        disk_case{"vtoc_total_zero",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.vtoc(2, 0, 0).image;
                  },
                  std::nullopt},
        disk_case{"first_sector_past_the_disk",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.entry(361, 1, file, "LATE", "DAT", 10, 721).image;
                  },
                  std::nullopt},
        disk_case{"first_sector_zero",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.entry(361, 1, file, "LATE", "DAT", 10, 0).image;
                  },
                  std::nullopt},
        disk_case{"sector_count_past_the_disk",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.entry(361, 1, file, "LATE", "DAT", 721, 600).image;
                  },
                  std::nullopt},
        // A flags byte that is neither end, deleted nor in use: the DOS 2
        // bit alone, and the open bit without it.
        disk_case{"entry_neither_in_use_nor_deleted",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.entry(361, 1, 0x02, "LATE", "DAT", 10, 600).image;
                  },
                  std::nullopt},
        disk_case{"entry_open_without_the_dos2_bit",
                  [] {
                      dos2_disk d = small_single_density();
                      return d.entry(361, 1, 0x01, "LATE", "DAT", 10, 600).image;
                  },
                  std::nullopt},
        // On a double-density disk as the programs write it (the area of
        // 720 x 256 bytes), the 384 bytes after sector 720 are no sector 721.
        disk_case{"double_density_entry_at_sector_721",
                  [] {
                      dos2_disk d(720, 256, true);
                      d.vtoc(2, 708, 700).entry(361, 0, file, "LATE", "DAT", 1, 721);
                      return d.image;
                  },
                  std::nullopt},
        disk_case{"double_density_count_of_721",
                  [] {
                      dos2_disk d(720, 256, true);
                      d.vtoc(2, 708, 700).entry(361, 0, file, "LATE", "DAT", 721, 600);
                      return d.image;
                  },
                  std::nullopt},
        disk_case{"image_cut_inside_the_directory",
                  [] {
                      dos2_disk d = small_single_density();
                      return cut(d.image, d.place(369) - 1);
                  },
                  std::nullopt},
        disk_case{"header_claims_less_than_the_directory",
                  [] {
                      dos2_disk d = small_single_density();
                      put_word(d.image, 2, 368 * 128 / 16 - 1);
                      return d.image;
                  },
                  std::nullopt},
        disk_case{"not_an_image",
                  [] {
                      dos2_disk d = small_single_density();
                      d.image[1] = 0x03;
                      return d.image;
                  },
                  std::nullopt},
        disk_case{"sector_size_512",
                  [] {
                      dos2_disk d = small_single_density();
                      put_word(d.image, 4, 512);
                      return d.image;
                  },
                  std::nullopt},
        disk_case{"shorter_than_a_header", [] { return cut(small_single_density().image, 15); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The chain of folders below the main directory is read to the depth bound
// and no further; the folder past it keeps its entry.
TEST(dos2_bounds, folders_nest_to_the_depth_bound) {
    dos2_disk d = testsupport::mydos_double_density();
    d.entry(361, 0, folder, "F", "", 8, 400);
    for (unsigned k = 0; k < 20; ++k) d.entry(400 + 8 * k, 0, folder, "F", "", 8, 408 + 8 * k);
    std::optional<dos2_directory> dir = read_dos2_directory(d.image);
    ASSERT_TRUE(dir);
    const std::vector<dos2_file>* files = &dir->files;
    for (unsigned depth = 1; depth <= atrexpand::dos2_max_depth; ++depth) {
        ASSERT_EQ(files->size(), 1u) << "depth " << depth;
        EXPECT_EQ(files->front().folder_state, dos2_folder_state::listed) << "depth " << depth;
        files = &files->front().files;
    }
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ(files->front().folder_state, dos2_folder_state::too_deep);
    EXPECT_TRUE(files->front().files.empty());
    EXPECT_FALSE(dir->truncated);
}

// Folders whose directories overlap (each starts one sector after the
// last) hold 64 + 64 * 64 entries in all: the listing stops at the bound.
TEST(dos2_bounds, entries_stop_at_the_entry_bound) {
    dos2_disk d = testsupport::mydos_double_density();
    for (unsigned i = 0; i < 64; ++i) d.entry(361, i, folder, "F" + std::to_string(i), "", 8, 400 + i);
    for (unsigned s = 400; s < 400 + 64 + 7; ++s)
        for (unsigned i = 0; i < 8; ++i) d.entry(s, i, file, "X", "", 1, 600);
    std::optional<dos2_directory> dir = read_dos2_directory(d.image);
    ASSERT_TRUE(dir);
    EXPECT_TRUE(dir->truncated);
    std::function<std::size_t(const std::vector<dos2_file>&)> count = [&](const std::vector<dos2_file>& files) {
        std::size_t n = files.size();
        for (const dos2_file& f : files) n += count(f.files);
        return n;
    };
    EXPECT_EQ(count(dir->files), atrexpand::dos2_max_entries);
    lines listing = dos2_listing_lines(*dir);
    ASSERT_EQ(listing.size(), atrexpand::dos2_max_entries + 2);
    EXPECT_EQ(listing[listing.size() - 2], "  (listing stops after 4096 entries)");
    // 63 folders read in full, the 64th cut after 63 of its files.
    EXPECT_EQ(listing.back(), "4032 files, 708 free sectors");
}

// The entry's raw fields beside the listing's view of them.
TEST(dos2_reading, entries_keep_their_fields) {
    dos2_disk d = testsupport::mydos_double_density();
    d.entry(361, 0, 0x73, "DIR", "X", 9, 400).entry(400, 0, 0x21, "W", "", 3, 500);
    std::optional<dos2_directory> dir = read_dos2_directory(d.image);
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->dos_code, 2u);
    EXPECT_EQ(dir->total_sectors, 708u);
    ASSERT_EQ(dir->files.size(), 1u);
    const dos2_file& f = dir->files[0];
    EXPECT_EQ(f.flags, 0x73);
    EXPECT_EQ(f.name, "DIR");
    EXPECT_EQ(f.extension, "X");
    EXPECT_EQ(f.sectors, 9u);
    EXPECT_EQ(f.first_sector, 400u);
    EXPECT_TRUE(f.locked && f.open_for_writing && f.is_folder);
    // Flags 0x21 (locked, open, not in use) is no entry: the folder's
    // directory is not well-formed.
    EXPECT_EQ(f.folder_state, dos2_folder_state::unreadable);
    EXPECT_EQ(dos2_listing_lines(*dir)[0], "  *DIR      X   009 (folder, unreadable) (open)");
}

// A real MyDOS 4.53 double-density disk holding DOS.SYS and DUP.SYS.
TEST(dos2_real_disk, mydos_double_density_lists_its_files) {
    std::string dir = testsupport::real_archives_dir();
    if (dir.empty()) GTEST_SKIP() << "no real archives: " << testsupport::real_archives_path() << " is absent";
    std::string path = dir + "/mydos453-configured-dd.atr";
    if (!testsupport::exists(path)) GTEST_SKIP() << "no real disk: " << path << " is absent";
    bytes image = testsupport::read_file(path);
    std::optional<dos2_directory> d = read_dos2_directory(image);
    ASSERT_TRUE(d);
    EXPECT_EQ(dos2_listing_lines(*d), (lines{"   DOS      SYS 018", "   DUP      SYS 027", "2 files, 663 free sectors"}));
    ASSERT_EQ(d->files.size(), 2u);
    EXPECT_EQ(d->files[0].first_sector, 4u);
    EXPECT_EQ(d->files[1].first_sector, 22u);
    EXPECT_EQ(d->files[1].flags, file);
}

}  // namespace
