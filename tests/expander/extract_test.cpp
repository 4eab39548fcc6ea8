// -x from outside: disks built in the test with known files, extracted into
// the folder named after each archive; the rerun, -f, -n, --output-dir,
// damaged chains, links in the way, and each file's JSON object.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "digests.h"
#include "dos2_disk.h"
#include "expander_test_support.h"
#include "json_lines.h"

namespace {

using namespace expander_test;
using namespace testsupport;

constexpr std::uint8_t in_use = 0x42, open_dos25 = 0x03, folder_flag = 0x10;

// Bytes that differ from file to file and from place to place.
bytes pattern(std::size_t n, unsigned seed) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + (i >> 8));
    return b;
}

struct put_file {
    std::string path;  // as the files are written below the archive's folder
    bytes contents;
};

struct disk_case {
    const char* name;
    std::function<dos2_disk()> disk;
    std::vector<put_file> files;  // what the disk holds, by the names it gives
};

void PrintTo(const disk_case& c, std::ostream* os) { *os << c.name; }

// "184,336".
std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n), s;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) s += ',';
        s += digits[k];
    }
    return s;
}

// A path as the program shows it: with the system's folder separator.
std::string native(std::string path) {
#ifdef WINDOWS_PROGRAMS
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

class extracted_disks : public ::testing::TestWithParam<disk_case> {};

// Every file comes out byte-equal under its name; a rerun only compares.
TEST_P(extracted_disks, give_every_file_as_put_and_a_rerun_compares) {
    const disk_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("d.dcm"), archive_of(c.disk()));
    run_result r = run(ATREXPAND_PATH, {"-x", "d"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string count = std::to_string(c.files.size()) + (c.files.size() == 1 ? " file" : " files");
    EXPECT_EQ(r.out, "d.dcm: " + count + " extracted into d (" + std::to_string(c.files.size()) +
                         " new, 0 replaced, 0 up to date)\n1 extracted, 0 up to date, 0 failed\n");
    for (const put_file& f : c.files) EXPECT_EQ(read_file(dir.file("d/" + f.path)), f.contents) << f.path;

    run_result again = run(ATREXPAND_PATH, {"-x", "d"}, dir.path);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, "d.dcm: up to date, d (" + count + ")\n0 extracted, 1 up to date, 0 failed\n");
    for (const put_file& f : c.files) EXPECT_EQ(read_file(dir.file("d/" + f.path)), f.contents) << f.path;
}

INSTANTIATE_TEST_SUITE_P(
    kinds, extracted_disks,
    ::testing::Values(
        disk_case{"dos20_single_density",
                  [] {
                      return dos20_single_density()
                          .vtoc(2, 707, 600)
                          .file(361, 0, in_use, "DOS", "SYS", pattern(300, 1), sector_run(4, 3))
                          .file(361, 1, in_use, "GAME", "BAS", pattern(1000, 2), {50, 70, 60, 90, 80, 100, 110, 120})
                          .file(361, 2, in_use, "CON", "TXT", pattern(5, 3), {200});
                  },
                  {{"DOS.SYS", pattern(300, 1)}, {"GAME.BAS", pattern(1000, 2)}, {"CO%4E.TXT", pattern(5, 3)}}},
        disk_case{"dos25_above_sector_719",
                  [] {
                      return dos25_enhanced_density()
                          .vtoc(2, 1010, 600)
                          .second_vtoc(200, 200)
                          .file(361, 0, open_dos25, "BIG", "DAT", pattern(600, 4), {700, 719, 720, 900, 1023});
                  },
                  {{"BIG.DAT", pattern(600, 4)}}},
        disk_case{"mydos_double_density_folders",
                  [] {
                      return mydos_double_density()
                          .vtoc(2, 708, 600)
                          .entry(361, 0, folder_flag, "GAMES", "", 8, 500)
                          .file(500, 0, in_use, "PACMAN", "COM", pattern(700, 5), {520, 521, 522})
                          .file(361, 1, in_use, "README", "", pattern(10, 6), {600});
                  },
                  {{"GAMES/PACMAN.COM", pattern(700, 5)}, {"README", pattern(10, 6)}}}),
    row_name());

// A disk with a damaged file beside a sound one: only the sound one
// comes out; the line tells the damage, and the run fails.
dos2_disk with_a_loop() {
    dos2_disk d = dos20_single_density().vtoc(2, 707, 600);
    d.file(361, 0, in_use, "GOOD", "DAT", pattern(200, 7), {40, 41});
    d.file(361, 1, in_use, "BAD", "DAT", pattern(300, 8), {100, 101, 102});
    d.link(102, 1, 101, 125);  // back to 101: a loop, seen at 101
    return d;
}

TEST(extract, leaves_a_damaged_file_out_and_says_why) {
    temp_dir dir;
    write_file(dir.file("d.dcm"), archive_of(with_a_loop()));
    run_result r = run(ATREXPAND_PATH, {"-x", "d"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "d.dcm: 1 file not extracted into d (1 new, 0 replaced, 0 up to date)\n"
              "  " + native("d/BAD.DAT") + " is damaged on the disk (a loop at sector 101); not extracted\n");
    EXPECT_EQ(r.out, "0 extracted, 0 up to date, 1 failed\n");
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"d", "d.dcm", "d/GOOD.DAT"}));
    EXPECT_EQ(read_file(dir.file("d/GOOD.DAT")), pattern(200, 7));
}

// A file there that differs stays as it is, unless -f; then it is replaced.
TEST(extract, keeps_a_file_that_differs_unless_told) {
    temp_dir dir;
    write_file(dir.file("d.dcm"), archive_of(with_a_loop()));
    ::mkdir(dir.file("d").c_str(), 0755);
    write_file(dir.file("d/GOOD.DAT"), to_bytes("mine"));
    run_result r = run(ATREXPAND_PATH, {"-x", "--json", "d"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file(dir.file("d/GOOD.DAT")), to_bytes("mine"));
    std::vector<nlohmann::json> lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const nlohmann::json& files = lines[0]["dos2"]["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["outcome"], "failed");
    EXPECT_EQ(files[0]["error"]["kind"], "file_differs");
    EXPECT_EQ(files[1]["error"]["kind"], "damaged_file");
    EXPECT_EQ(lines[0]["error"]["kind"], "file_differs");  // the first file's

    run_result f = run(ATREXPAND_PATH, {"-x", "-f", "d"}, dir.path);
    EXPECT_EQ(f.exit_code, 1);  // BAD.DAT is still damaged
    EXPECT_EQ(f.err,
              "d.dcm: 1 file not extracted into d (0 new, 1 replaced, 0 up to date)\n"
              "  " + native("d/BAD.DAT") + " is damaged on the disk (a loop at sector 101); not extracted\n");
    EXPECT_EQ(read_file(dir.file("d/GOOD.DAT")), pattern(200, 7));
}

// -n decides and says, and writes nothing; --output-dir with -r mirrors the
// folders; a disk without a DOS 2 directory is no failure.
TEST(extract, dry_run_mirrored_tree_and_a_disk_without_dos) {
    temp_dir dir;
    dos2_disk disk = dos20_single_density().vtoc(2, 707, 600);
    disk.file(361, 0, in_use, "ONE", "TXT", pattern(20, 11), {40});
    ::mkdir(dir.file("in").c_str(), 0755);
    ::mkdir(dir.file("in/sub").c_str(), 0755);
    write_file(dir.file("in/sub/g.dcm"), archive_of(disk));
    write_file(dir.file("in/boot.dcm"), archive_of(dos2_disk(720, 128)));
    std::vector<std::string> before = listing(dir);

    run_result n = run(ATREXPAND_PATH, {"-x", "-n", "-r", "--output-dir=out", "in"}, dir.path);
    EXPECT_EQ(n.exit_code, 0) << n.err;
    EXPECT_EQ(n.out,
              native("in/boot.dcm") + ": no DOS 2 directory; nothing to extract\n" + native("in/sub/g.dcm") +
                  ": 1 file would be extracted into " + native("out/sub/g") +
                  " (1 new, 0 replaced, 0 up to date)\n2 extracted, 0 up to date, 0 failed\n");
    EXPECT_EQ(listing(dir), before);

    run_result r = run(ATREXPAND_PATH, {"-x", "-r", "--output-dir=out", "in"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("out/sub/g/ONE.TXT")), pattern(20, 11));
    EXPECT_FALSE(exists(dir.file("out/boot")));
}

// Each file's JSON object: its path, its DOS name in bytes and as shown, its
// size and its checksums, computed here from what was put on the disk.
TEST(extract, json_tells_each_file) {
    temp_dir dir;
    bytes contents = pattern(333, 12);
    dos2_disk disk = dos20_single_density().vtoc(2, 707, 600);
    disk.file(361, 0, in_use, "A:B", "T", contents, {40, 41, 42});
    write_file(dir.file("d.dcm"), archive_of(disk));
    run_result r = run(ATREXPAND_PATH, {"-x", "--json", "d"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<nlohmann::json> lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["outcome"], "extracted");
    EXPECT_EQ(lines[0]["folder"], "d");
    const nlohmann::json& f = lines[0]["dos2"]["files"].at(0);
    EXPECT_EQ(f["path"], "A%3AB.T");
    EXPECT_EQ(f["name_hex"], "413a422020202020");
    EXPECT_EQ(f["extension_hex"], "542020");
    EXPECT_EQ(f["size"], 333);
    EXPECT_EQ(f["sectors"], 3);
    EXPECT_EQ(f["sha1"], sha1_hex(contents));
    EXPECT_EQ(f["md5"], md5_hex(contents));
    EXPECT_EQ(f["outcome"], "extracted");
    EXPECT_EQ(read_file(dir.file("d/A%3AB.T")), contents);
    EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"summary":{"extracted":1,"up_to_date":0,"failed":0,"not_done":0}})"));
}

// An ATR image is taken by its header, whatever its name, by -l and -x,
// every sector of it present; -m still refuses it.
TEST(extract, takes_an_image_as_it_is) {
    temp_dir dir;
    bytes contents = pattern(900, 13);
    dos2_disk disk = mydos_double_density().vtoc(2, 708, 600);
    disk.file(361, 0, in_use, "PIC", "", contents, {30, 31, 32, 33});
    write_file(dir.file("disk.bin"), disk.image);

    run_result l = run(ATREXPAND_PATH, {"-l", "disk.bin"}, dir.path);
    ASSERT_EQ(l.exit_code, 0) << l.err;
    EXPECT_EQ(l.out, "disk.bin: an ATR image; image " + thousands(disk.image.size()) + " bytes, sha1 " +
                         sha1_hex(disk.image) + "\n   PIC          004 900 bytes\n  1 file, 600 free sectors\n"
                         "1 listed, 0 failed\n");
    run_result x = run(ATREXPAND_PATH, {"-x", "disk.bin"}, dir.path);
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(read_file(dir.file("disk/PIC")), contents);

    run_result m = run(ATREXPAND_PATH, {"-m", "disk.bin"}, dir.path);
    EXPECT_EQ(m.exit_code, 1);
    EXPECT_EQ(m.err, "disk.bin: an ATR image, not an archive\n");
}

// With -r, -l and -x take *.atr files too, but not the image that -m made
// of an archive beside it; -m takes archives alone.
TEST(extract, searches_images_beside_archives) {
    temp_dir dir;
    dos2_disk one = dos20_single_density().vtoc(2, 707, 600);
    one.file(361, 0, in_use, "ONE", "", pattern(40, 14), {40});
    dos2_disk two = dos20_single_density().vtoc(2, 707, 600);
    two.file(361, 0, in_use, "TWO", "", pattern(50, 15), {41});
    ::mkdir(dir.file("c").c_str(), 0755);
    write_file(dir.file("c/a.dcm"), archive_of(one));
    write_file(dir.file("c/a.atr"), one.image);  // a's own image
    write_file(dir.file("c/pic.ATR"), two.image);
    write_file(dir.file("c/note.txt"), to_bytes("text"));

    run_result l = run(ATREXPAND_PATH, {"-qlr", "c"}, dir.path);
    EXPECT_EQ(l.exit_code, 0) << l.err;
    EXPECT_EQ(l.out, "2 listed, 0 failed\n");
    run_result x = run(ATREXPAND_PATH, {"-xr", "c"}, dir.path);
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(x.out,
              native("c/a.dcm") + ": 1 file extracted into " + native("c/a") +
                  " (1 new, 0 replaced, 0 up to date)\n" + native("c/pic.ATR") + ": 1 file extracted into " +
                  native("c/pic") + " (1 new, 0 replaced, 0 up to date)\n2 extracted, 0 up to date, 0 failed\n");
    EXPECT_EQ(read_file(dir.file("c/a/ONE")), pattern(40, 14));
    EXPECT_EQ(read_file(dir.file("c/pic/TWO")), pattern(50, 15));
    run_result m = run(ATREXPAND_PATH, {"-mr", "c"}, dir.path);
    EXPECT_EQ(m.out, native("c/a.dcm") + ": up to date, " + native("c/a.atr") + "\n0 expanded, 1 skipped, 0 failed\n");
}

// A disk holding ONE.TXT of the given contents.
dos2_disk one_file_disk(const bytes& contents) {
    dos2_disk disk = dos20_single_density().vtoc(2, 707, 600);
    disk.file(361, 0, in_use, "ONE", "TXT", contents, {40});
    return disk;
}

// Two archives whose folders are one (a/g.dcm and b/g.dcm mirrored below
// --output-dir): the second extracts nothing, -f or not, and names the
// first; with --json its kind is same_image.
TEST(extract, never_into_the_folder_of_an_archive_before_it) {
    for (const char* force : {"", "-f"}) {
        SCOPED_TRACE(force);
        temp_dir dir;
        std::filesystem::create_directories(dir.file("a"));
        std::filesystem::create_directories(dir.file("b"));
        write_file(dir.file("a/g.dcm"), archive_of(one_file_disk(pattern(20, 1))));
        write_file(dir.file("b/g.dcm"), archive_of(one_file_disk(pattern(20, 2))));
        std::vector<std::string> args{"-x", "-r", "--output-dir=out", "a", "b"};
        if (*force) args.insert(args.begin(), force);
        run_result r = run(ATREXPAND_PATH, args, dir.path);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, native("a/g.dcm") + ": 1 file extracted into " + native("out/g") +
                             " (1 new, 0 replaced, 0 up to date)\n1 extracted, 0 up to date, 1 failed\n");
        EXPECT_EQ(r.err, native("b/g.dcm") + ": " + native("out/g") + " is already the folder of " +
                             native("a/g.dcm") + " in this run; nothing extracted\n");
        EXPECT_EQ(read_file(dir.file("out/g/ONE.TXT")), pattern(20, 1));
    }
    temp_dir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    write_file(dir.file("a/g.dcm"), archive_of(one_file_disk(pattern(20, 1))));
    write_file(dir.file("b/g.dcm"), archive_of(one_file_disk(pattern(20, 2))));
    run_result j = run(ATREXPAND_PATH, {"-x", "-n", "--json", "-r", "--output-dir=out", "a", "b"}, dir.path);
    EXPECT_EQ(j.exit_code, 1);
    std::vector<nlohmann::json> lines = json_lines(j.out);
    ASSERT_EQ(lines.size(), 3u) << j.out;
    EXPECT_EQ(lines[1]["error"]["kind"], "same_image");
    EXPECT_FALSE(exists(dir.file("out")));
}

// Names that differ only in case give one folder where the file system
// ignores case: on Windows always; elsewhere two folders.
TEST(extract, folders_in_case_follow_the_file_system) {
    temp_dir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    write_file(dir.file("a/game.dcm"), archive_of(one_file_disk(pattern(20, 1))));
    write_file(dir.file("b/GAME.dcm"), archive_of(one_file_disk(pattern(20, 2))));
    run_result r = run(ATREXPAND_PATH, {"-x", "-r", "--output-dir=out", "a", "b"}, dir.path);
    std::string first = native("a/game.dcm") + ": 1 file extracted into " + native("out/game") +
                        " (1 new, 0 replaced, 0 up to date)\n";
#ifdef WINDOWS_PROGRAMS
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, first + "1 extracted, 0 up to date, 1 failed\n");
    EXPECT_EQ(r.err, native("b/GAME.dcm") + ": " + native("out/GAME") + " is already the folder of " +
                         native("a/game.dcm") + " in this run; nothing extracted\n");
    EXPECT_EQ(read_file(dir.file("out/game/ONE.TXT")), pattern(20, 1));
#else
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, first + native("b/GAME.dcm") + ": 1 file extracted into " + native("out/GAME") +
                         " (1 new, 0 replaced, 0 up to date)\n2 extracted, 0 up to date, 0 failed\n");
    EXPECT_EQ(read_file(dir.file("out/GAME/ONE.TXT")), pattern(20, 2));
#endif
}

// --names: one line per file, each with its archive's name, a folder's
// with its '/', a damaged file's with its damage.
TEST(list_names, gives_a_line_per_file_to_search) {
    temp_dir dir;
    write_file(dir.file("d.dcm"), archive_of(with_a_loop()));
    write_file(dir.file("f.dcm"), archive_of(mydos_double_density()
                                                 .vtoc(2, 708, 600)
                                                 .entry(361, 0, folder_flag, "GAMES", "", 8, 500)
                                                 .file(500, 0, in_use, "PACMAN", "COM", pattern(700, 5), {520, 521, 522})));
    run_result r = run(ATREXPAND_PATH, {"-l", "--names", "d", "f"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "d.dcm: GOOD.DAT 200 bytes\n"
              "d.dcm: BAD.DAT damaged (a loop at sector 101)\n"
              "f.dcm: GAMES/\n"
              "f.dcm: GAMES/PACMAN.COM 700 bytes\n"
              "2 listed, 0 failed\n");
    // Its refusals: tests/expander/command_line_test.cpp.
}

}  // namespace
