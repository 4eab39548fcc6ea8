// The DOS 2 file reader and the extraction plan on file systems built in
// the test from a description (tests/support/dos2_disk.h), with known files:
// random DOS 2.0S, DOS 2.0D, DOS 2.5 and MyDOS disks, each damage of a
// chain, and the real MyDOS disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "catalogue/dos2_extraction.h"
#include "catalogue/dos2_files.h"
#include "catalogue/host_names.h"
#include "dos2_disk.h"
#include "files.h"
#include "process.h"

namespace {

using atrexpand::dos2_damage;
using atrexpand::dos2_extraction;
using atrexpand::dos2_plan_status;
using atrexpand::dos2_planned_file;
using testsupport::bytes;
using testsupport::dos2_disk;
using testsupport::sector_run;

using namespace testsupport::dos2_flags;
constexpr std::uint8_t open_dos25 = 0x03, long_links = 0x46;

dos2_extraction plan_of(const bytes& image, const atrexpand::dos2_stored_sectors& stored = {}) {
    atrexpand::image_hasher hasher;
    dos2_extraction plan;
    EXPECT_EQ(atrexpand::plan_dos2_extraction(image, stored, true, true, hasher, plan), dos2_plan_status::planned);
    return plan;
}

// --- Random file systems with known files ---

struct file_system {
    const char* name;
    unsigned sector_count, sector_size;
    bool full_area;      // the area of the programs' own images
    bool folders;        // MyDOS folders, nested
    bool long_links;     // MyDOS 16-bit links
    bool dos25;          // files above 719 flagged 0x03
};

void PrintTo(const file_system& f, std::ostream* os) { *os << f.name; }

class random_file_systems : public ::testing::TestWithParam<file_system> {};

// Builds a disk of random files (random names, sizes and scattered sector
// chains) and checks that every file comes out byte-equal, under a name
// that decodes back to its entry and stays within its folder.
TEST_P(random_file_systems, every_file_comes_out_as_it_went_in) {
    const file_system& fs = GetParam();
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto below = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
        dos2_disk d(fs.sector_count, fs.sector_size, fs.full_area);
        d.vtoc(2, fs.sector_count - 13, 0);
        // The sectors a file may use: past the boot sectors, not the VTOC
        // and main directory, not a second VTOC, within 10-bit links.
        unsigned last = fs.long_links ? fs.sector_count : std::min(fs.sector_count, 1023u);
        constexpr unsigned first_folder_sector = 369, max_folders = 12;
        unsigned folders_made = 0;
        auto set_aside = [&](unsigned s) {
            return (s >= 360 && s <= 368) || s == 1024 ||
                   (fs.folders && s >= first_folder_sector && s < first_folder_sector + 8 * max_folders);
        };
        std::vector<unsigned> free;
        for (unsigned s = 4; s <= last; ++s)
            if (!set_aside(s) && (fs.dos25 || fs.long_links || s <= 719)) free.push_back(s);
        std::shuffle(free.begin(), free.end(), random);
        auto take = [&](unsigned n) {
            std::vector<unsigned> run(free.end() - n, free.end());
            free.resize(free.size() - n);
            return run;
        };
        // The expected files: folder path + DOS name -> contents.
        std::map<std::pair<std::string, std::string>, bytes> expected;
        std::vector<std::string> expected_folders;
        std::function<void(unsigned, const std::string&, unsigned)> fill = [&](unsigned directory,
                                                                               const std::string& path,
                                                                               unsigned depth) {
            unsigned entries = 1 + below(12);
            for (unsigned i = 0; i < entries; ++i) {
                std::string name(1 + below(8), ' '), extension(below(4), ' ');
                for (char& c : name) c = static_cast<char>(below(256));
                for (char& c : extension) c = static_cast<char>(below(256));
                name.back() = static_cast<char>('A' + i);  // apart from the others of its folder, no trailing blank
                std::string dos = name + std::string(8 - name.size(), ' ') + extension +
                                  std::string(3 - extension.size(), ' ');
                if (fs.folders && depth < 3 && folders_made < max_folders && below(4) == 0) {
                    // A folder: eight sectors of its own, set aside.
                    unsigned start = first_folder_sector + 8 * folders_made++;
                    d.entry(directory, i, folder, name, extension, 8, start);
                    expected_folders.push_back(path + dos);
                    fill(start, path + dos + "/", depth + 1);
                    continue;
                }
                bytes contents(below(4) == 0 ? 0 : below(fs.sector_size * 12));
                for (auto& b : contents) b = static_cast<std::uint8_t>(random());
                // Now and then a sector not full, as an append leaves it.
                unsigned per_sector = below(3) == 0 ? fs.sector_size - 3 - below(50) : 0;
                unsigned room = per_sector ? per_sector : fs.sector_size - 3;
                unsigned n = std::max<unsigned>(1, static_cast<unsigned>((contents.size() + room - 1) / room));
                if (n > free.size()) break;  // the disk is full: the directory ends here
                std::vector<unsigned> chain = take(n);
                bool high = std::any_of(chain.begin(), chain.end(), [](unsigned s) { return s > 719; });
                std::uint8_t flags = fs.long_links ? long_links : fs.dos25 && high ? open_dos25 : file;
                d.file(directory, i, flags, name, extension, contents, chain, per_sector);
                expected[{path, dos}] = contents;
            }
        };
        fill(361, "", 0);
        if (HasFatalFailure()) return;

        dos2_extraction plan = plan_of(d.image);
        std::size_t files = 0;
        std::vector<std::string> folders;
        for (const dos2_planned_file& e : plan.files) {
            // Each part of the path is one name that decodes back to its
            // entry; the parts before it are its folders'.
            std::string dos_path;
            std::size_t start = 0;
            for (std::size_t slash = e.path.find('/');; slash = e.path.find('/', start)) {
                std::string part = e.path.substr(start, slash - start);
                EXPECT_NE(part, "");
                EXPECT_NE(part, ".");
                EXPECT_NE(part, "..");
                EXPECT_EQ(part.find('\\'), std::string::npos) << part;
                std::optional<atrexpand::dos_name> dos = atrexpand::dos_name_of(part);
                if (!dos) {
                    ADD_FAILURE() << "no DOS name gives " << part;
                    break;
                }
                if (slash == std::string::npos) {
                    EXPECT_EQ(dos->name + dos->extension, e.raw_name + e.raw_extension);
                    break;
                }
                dos_path += dos->name + dos->extension + "/";
                start = slash + 1;
            }
            if (e.is_folder) {
                folders.push_back(dos_path + e.raw_name + e.raw_extension);
                continue;
            }
            ++files;
            auto it = expected.find({dos_path, e.raw_name + e.raw_extension});
            if (it == expected.end()) {
                ADD_FAILURE() << "a file that was not put on the disk: " << e.path;
                continue;
            }
            EXPECT_EQ(e.damage, dos2_damage::none) << e.path;
            EXPECT_EQ(e.bytes, it->second) << e.path;
            EXPECT_EQ(e.size, it->second.size()) << e.path;
        }
        EXPECT_EQ(files, expected.size());
        EXPECT_EQ(folders, expected_folders);
    }
}

INSTANTIATE_TEST_SUITE_P(
    dos2, random_file_systems,
    ::testing::Values(file_system{"dos20s_single_density", 720, 128, true, false, false, false},
                      file_system{"dos20d_double_density", 720, 256, true, false, false, false},
                      file_system{"double_density_short_boot_layout", 720, 256, false, false, false, false},
                      file_system{"dos25_enhanced_density", 1040, 128, true, false, false, true},
                      file_system{"mydos_double_density_folders", 720, 256, true, true, false, false},
                      file_system{"mydos_large_disk_16_bit_links", 4000, 256, true, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Damage ---

// A single-density disk: F.DAT, file 1, 400 bytes along 100-103.
dos2_disk damage_base() {
    dos2_disk d = testsupport::dos20_single_density();
    bytes contents(400);
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 13);
    d.file(361, 0, file, "DOS", "SYS", bytes(10, 1), {4});
    d.file(361, 1, file, "F", "DAT", contents, sector_run(100, 4));
    return d;
}

struct damage_case {
    const char* name;
    std::function<void(dos2_disk&, atrexpand::dos2_stored_sectors&, bytes&)> change;
    dos2_damage damage;
    unsigned sector;
};

void PrintTo(const damage_case& c, std::ostream* os) { *os << c.name; }

class chain_damage : public ::testing::TestWithParam<damage_case> {};

TEST_P(chain_damage, is_told_and_the_file_has_no_bytes) {
    const damage_case& c = GetParam();
    dos2_disk d = damage_base();
    atrexpand::dos2_stored_sectors stored;
    bytes image;
    c.change(d, stored, image);
    if (image.empty()) image = d.image;
    dos2_extraction plan = plan_of(image, stored);
    ASSERT_EQ(plan.files.size(), 2u);
    EXPECT_EQ(plan.files[0].damage, dos2_damage::none);
    const dos2_planned_file& f = plan.files[1];
    EXPECT_EQ(f.damage, c.damage);
    EXPECT_EQ(f.damaged_sector, c.sector);
    EXPECT_TRUE(f.bytes.empty());
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(f.checksums.sha1, "");
}

using stored_t = atrexpand::dos2_stored_sectors;

INSTANTIATE_TEST_SUITE_P(
    dos2, chain_damage,
    ::testing::Values(
        damage_case{"link_outside_the_disk", [](dos2_disk& d, stored_t&, bytes&) { d.link(101, 1, 721, 125); },
                    dos2_damage::link_outside_disk, 721},
        damage_case{"sector_the_archive_did_not_store",
                    [](dos2_disk&, stored_t& s, bytes&) {
                        s.assign(721, true);
                        s[102] = false;
                    },
                    dos2_damage::sector_missing, 102},
        damage_case{"sector_past_the_stored_set",
                    [](dos2_disk&, stored_t& s, bytes&) { s.assign(103, true); }, dos2_damage::sector_missing, 103},
        // The image cut inside the file's last sector, past the directory.
        damage_case{"sector_past_the_images_end",
                    [](dos2_disk& d, stored_t&, bytes& image) {
                        d.link(103, 1, 700, 0).link(700, 1, 0, 0).entry(361, 1, file, "F", "DAT", 5, 100);
                        image.assign(d.image.begin(), d.image.begin() + static_cast<std::ptrdiff_t>(d.place(700) + 127));
                    },
                    dos2_damage::sector_missing, 700},
        damage_case{"loop", [](dos2_disk& d, stored_t&, bytes&) { d.link(102, 1, 101, 125); }, dos2_damage::loop,
                    101},
        damage_case{"loop_to_itself", [](dos2_disk& d, stored_t&, bytes&) { d.link(100, 1, 100, 125); },
                    dos2_damage::loop, 100},
        damage_case{"sector_of_another_file", [](dos2_disk& d, stored_t&, bytes&) { d.link(102, 0, 103, 125); },
                    dos2_damage::wrong_file_number, 102},
        damage_case{"count_of_bytes_past_the_sector",
                    [](dos2_disk& d, stored_t&, bytes&) { d.link(102, 1, 103, 126); },
                    dos2_damage::count_too_large, 102},
        damage_case{"chain_longer_than_its_entry",
                    [](dos2_disk& d, stored_t&, bytes&) { d.entry(361, 1, file, "F", "DAT", 3, 100); },
                    dos2_damage::chain_too_long, 103},
        damage_case{"chain_shorter_than_its_entry",
                    [](dos2_disk& d, stored_t&, bytes&) { d.entry(361, 1, file, "F", "DAT", 5, 100); },
                    dos2_damage::chain_too_short, 0},
        // A 16-bit link is read as one: 0x0101 past the disk, where the
        // 10-bit reading (file 0, sector 257) would have found a sector.
        damage_case{"sixteen_bit_link_outside_the_disk",
                    [](dos2_disk& d, stored_t&, bytes&) {
                        d.entry(361, 1, long_links, "F", "DAT", 4, 100);
                        d.link(100, 0, 101, 125, true).link(101, 0, 0x0401, 125, true);
                    },
                    dos2_damage::link_outside_disk, 0x0401},
        // F's entry on DOS.SYS's chain, and F's chain joining it.
        damage_case{"second_entry_for_a_chain",
                    [](dos2_disk& d, stored_t&, bytes&) { d.entry(361, 1, file, "F", "DAT", 1, 4); },
                    dos2_damage::shared_sector, 4},
        damage_case{"chain_that_joins_another",
                    [](dos2_disk& d, stored_t&, bytes&) {
                        d.link(101, 1, 4, 125).entry(361, 1, file, "F", "DAT", 3, 100);
                    },
                    dos2_damage::shared_sector, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The boundaries that are no damage: a sector's whole room in use, a
// sector with none in use, a file flagged open for writing whose chain is
// whole (read, and its flags kept), and a deleted entry (not planned).
TEST(dos2_files, chains_at_their_bounds_read_whole) {
    dos2_disk d = testsupport::dos20_single_density();
    bytes full(125 * 2, 7), open_bytes{1, 2, 3};
    d.file(361, 0, file, "FULL", "", full, {200, 201});
    d.file(361, 1, file, "EMPTY", "", {}, {210});
    d.file(361, 2, 0x43, "OPEN", "", open_bytes, {220});
    d.file(361, 3, deleted, "GONE", "", bytes(5, 5), {230});
    d.file(361, 4, file, "TAIL", "", bytes(3, 9), {240, 241}, 3);  // the second sector holds none
    dos2_extraction plan = plan_of(d.image);
    ASSERT_EQ(plan.files.size(), 4u);
    EXPECT_EQ(plan.files[0].bytes, full);
    EXPECT_EQ(plan.files[1].bytes, bytes{});
    EXPECT_EQ(plan.files[1].damage, dos2_damage::none);
    EXPECT_EQ(plan.files[2].bytes, open_bytes);
    EXPECT_EQ(plan.files[2].flags, 0x43);
    EXPECT_EQ(plan.files[3].path, "TAIL");
    EXPECT_EQ(plan.files[3].bytes, bytes(3, 9));
}

// Checksums of the bytes read, against their published values.
TEST(dos2_files, checksums_are_the_files_own) {
    dos2_disk d = testsupport::dos20_single_density();
    d.file(361, 0, file, "DIGITS", "", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, {100});
    d.file(361, 1, file, "ABC", "", {'a', 'b', 'c'}, {101});
    dos2_extraction plan = plan_of(d.image);
    ASSERT_EQ(plan.files.size(), 2u);
    EXPECT_EQ(plan.files[0].checksums.crc32, "cbf43926");
    EXPECT_EQ(plan.files[1].checksums.md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(plan.files[1].checksums.sha1, "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Two entries of one name, and two told apart only by case, each get
// their own; the other folder's entry of that name keeps its own.
TEST(dos2_files, names_that_meet_each_get_their_own) {
    dos2_disk d = testsupport::mydos_double_density();
    d.file(361, 0, file, "GAME", "BAS", bytes(1, 1), {400});
    d.file(361, 1, file, "GAME", "BAS", bytes(1, 2), {401});
    d.file(361, 2, file, "game", "bas", bytes(1, 3), {402});
    d.entry(361, 3, folder, "SUB", "", 8, 500);
    d.file(500, 0, file, "GAME", "BAS", bytes(1, 4), {410});
    dos2_extraction plan = plan_of(d.image);
    std::vector<std::pair<std::string, unsigned>> paths;
    for (const dos2_planned_file& e : plan.files) paths.emplace_back(e.path, e.copy);
    EXPECT_EQ(paths, (std::vector<std::pair<std::string, unsigned>>{
                         {"GAME.BAS", 1}, {"GAME~2.BAS", 2}, {"game~3.bas", 3}, {"SUB", 1}, {"SUB/GAME.BAS", 1}}));
}

// The listing with sizes and damage marks.
TEST(dos2_files, listing_shows_size_or_damage) {
    dos2_disk d = damage_base();
    d.file(361, 2, 0x43, "ONE", "", bytes(1, 1), {300});
    d.link(102, 1, 101, 125);
    d.vtoc(2, 707, 600);
    EXPECT_EQ(atrexpand::dos2_plan_listing_lines(plan_of(d.image)),
              (std::vector<std::string>{"   DOS      SYS 001 10 bytes", "   F        DAT 004 (damaged: a loop at sector 101)",
                                        "   ONE          001 1 byte (open)", "3 files, 600 free sectors"}));
}

// Each planned entry in JSON: names as raw bytes and as shown, and the
// size and checksums of a sound file, the damage of another, a folder's
// state.
TEST(dos2_files, entries_in_json) {
    dos2_disk d = damage_base();
    d.link(102, 1, 101, 125);
    d.file(361, 2, file, "ABC", "\x9b", {'a', 'b', 'c'}, {300});
    d.entry(361, 3, folder, "SUB", "", 8, 400);
    dos2_extraction plan = plan_of(d.image);
    ASSERT_EQ(plan.files.size(), 4u);
    EXPECT_EQ(atrexpand::dos2_planned_file_json(plan.files[1]),
              nlohmann::json::parse(R"({"path": "F.DAT", "name_hex": "4620202020202020", "extension_hex": "444154",
                  "name": "F", "extension": "DAT", "flags": 66, "sectors": 4, "damage": "loop",
                  "damaged_sector": 101})"));
    EXPECT_EQ(atrexpand::dos2_planned_file_json(plan.files[2]),
              nlohmann::json::parse(R"({"path": "ABC.%9B", "name_hex": "4142432020202020", "extension_hex": "9b2020",
                  "name": "ABC", "extension": "\ufffd", "extension_base64": "mw==", "flags": 66, "sectors": 1,
                  "size": 3, "crc32": "352441c2", "md5": "900150983cd24fb0d6963f7d28e17f72",
                  "sha1": "a9993e364706816aba3e25717850c26c9cd0d89d"})"));
    EXPECT_EQ(atrexpand::dos2_planned_file_json(plan.files[3]),
              nlohmann::json::parse(R"({"path": "SUB", "name_hex": "5355422020202020", "extension_hex": "202020",
                  "name": "SUB", "extension": "", "flags": 16, "sectors": 8, "folder": true,
                  "folder_state": "listed"})"));
}

// No image, or no DOS 2 directory on it: nothing to plan.
TEST(dos2_files, no_directory_plans_nothing) {
    atrexpand::image_hasher hasher;
    dos2_extraction plan;
    EXPECT_EQ(atrexpand::plan_dos2_extraction(dos2_disk(720, 128).image, {}, true, true, hasher, plan),
              dos2_plan_status::no_directory);
    EXPECT_TRUE(plan.files.empty());
}

// --- The real MyDOS disks ---

TEST(dos2_files_real, configured_dos_relates_to_the_release_disk) {
    std::string dir = testsupport::real_archives_dir();
    if (dir.empty()) GTEST_SKIP() << "no real archives: " << testsupport::real_archives_path() << " is absent";
    testsupport::temp_dir work;
    testsupport::run_result r =
        testsupport::run(ATREXPAND_PATH, {"-q", dir + "/mydos453-release.dcm", work.file("release.atr")}, work.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto file_of = [](const dos2_extraction& plan, const std::string& path) -> const dos2_planned_file* {
        for (const dos2_planned_file& e : plan.files)
            if (e.path == path) return &e;
        return nullptr;
    };
    dos2_extraction release = plan_of(testsupport::read_file(work.file("release.atr")));
    dos2_extraction configured = plan_of(testsupport::read_file(dir + "/mydos453-configured-dd.atr"));
    const dos2_planned_file* dos = file_of(release, "DOS.SYS");
    const dos2_planned_file* dup = file_of(release, "DUP.SYS");
    const dos2_planned_file* other_dos = file_of(configured, "DOS.SYS");
    const dos2_planned_file* other_dup = file_of(configured, "DUP.SYS");
    ASSERT_TRUE(dos && dup && other_dos && other_dup);
    ASSERT_EQ(other_dos->size, 4554u);
    ASSERT_EQ(other_dup->size, 6708u);
    ASSERT_GE(dos->size, 4059u);
    EXPECT_TRUE(std::equal(dos->bytes.begin(), dos->bytes.begin() + 4059, other_dos->bytes.begin()));
    EXPECT_NE(dos->bytes[4059], other_dos->bytes[4059]);
    // DUP.SYS: the same length, differing only where the configuration is
    // saved: the drive in two file names and a prompt, the table of drives
    // shown, the drive table itself and the last error number; 18 bytes.
    ASSERT_EQ(dup->size, 6708u);
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < dup->bytes.size(); ++i)
        if (dup->bytes[i] != other_dup->bytes[i]) differing.push_back(i);
    EXPECT_EQ(differing, (std::vector<std::size_t>{7, 288, 291, 292, 293, 299, 300, 315, 316, 2203, 2252, 5886, 5887,
                                                   5888, 6430, 6431, 6432, 6433}));
}

}  // namespace
