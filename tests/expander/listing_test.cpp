// The listing (-l) and JSON Lines (--json) from outside: each disk's line,
// its DOS 2 directory, the checksums of the image it gives, and every JSON
// line parsed back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

struct listing_case {
    const char* name;
    std::function<dos2_disk()> disk;
    std::string lines;  // after the archive's own line
};

void PrintTo(const listing_case& c, std::ostream* os) { *os << c.name; }

class listing_disks : public ::testing::TestWithParam<listing_case> {};

TEST_P(listing_disks, show_the_dos_directory) {
    const listing_case& c = GetParam();
    temp_dir dir;
    dos2_disk disk = c.disk();
    write_file(dir.file("d.dcm"), archive_of(disk));
    run_result r = run(ATREXPAND_PATH, {"-l", "d"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::size_t eol = r.out.find('\n');
    ASSERT_NE(eol, std::string::npos);
    EXPECT_EQ(r.out.substr(eol + 1), c.lines + "1 listed, 0 failed\n");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"d.dcm"});
}

INSTANTIATE_TEST_SUITE_P(
    kinds, listing_disks,
    ::testing::Values(
        // Sizes from the contents put along each chain; an entry whose
        // chain holds nothing is a sector the archive did not store.
        listing_case{"dos20_single", [] {
                         return dos20_single_density()
                             .vtoc(2, 707, 665)
                             .file(361, 0, 0x62, "DOS", "SYS", bytes(500, 1), sector_run(4, 4))
                             .entry(361, 1, 0x80, "GONE", "BAS", 5, 43)
                             .file(361, 2, 0x42, "GAME", "BAS", bytes(1, 7), {48})
                             .entry(361, 3, 0x42, "LOST", "", 2, 60);
                     },
                     "  *DOS      SYS 004 500 bytes\n   GAME     BAS 001 1 byte\n"
                     "   LOST         002 (damaged: a sector missing at sector 60)\n  3 files, 665 free sectors\n"},
        listing_case{"dos25_enhanced", [] {
                         return dos25_enhanced_density()
                             .vtoc(2, 1010, 600)
                             .second_vtoc(303, 303)
                             .file(361, 0, 0x43, "BIG", "DAT", bytes(300, 2), {800, 801, 802});
                     },
                     "   BIG      DAT 003 300 bytes (open)\n  1 file, 903 free sectors\n"},
        listing_case{"mydos_double_with_a_folder", [] {
                         return mydos_double_density()
                             .vtoc(2, 708, 690)
                             .entry(361, 0, 0x10, "GAMES", "", 8, 500)
                             .file(500, 0, 0x42, "PACMAN", "COM", bytes(600, 3), {520, 521, 522});
                     },
                     "   GAMES        008 (folder)\n     PACMAN   COM 003 600 bytes\n  1 file, 690 free sectors\n"},
        listing_case{"vtoc_that_lies", [] { return dos20_single_density().vtoc(2, 707, 9000); },
                     "  no DOS 2 directory\n"},
        listing_case{"no_dos", [] { return dos2_disk(720, 128); }, "  no DOS 2 directory\n"}),
    row_name());

// The line tells what -t tells, the image's size and its SHA-1; the JSON
// object all three checksums, which a second computation confirms: the
// image that -m writes through sha1sum, md5sum and a CRC-32 of the test's own.
TEST(listing_checksums, agree_with_the_image_written) {
    temp_dir dir;
    write_file(dir.file("s.dcm"), read_file(std::string(SOURCE_DIR) + "/samples/sample.dcm"));
    run_result l = run(ATREXPAND_PATH, {"-l", "--json", "s"}, dir.path);
    ASSERT_EQ(l.exit_code, 0) << l.err;
    std::vector<nlohmann::json> lines = json_lines(l.out);
    ASSERT_EQ(lines.size(), 2u) << l.out;
    const nlohmann::json& o = lines[0];
    EXPECT_EQ(o["archive"], "s.dcm");
    EXPECT_EQ(o["outcome"], "listed");
    EXPECT_EQ(o["density"], "single");
    EXPECT_EQ(o["passes"], 2);
    EXPECT_EQ(o["image_size"], 92176);
    EXPECT_TRUE(o["dos2"].is_null());
    EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"summary":{"listed":1,"failed":0,"not_done":0}})"));

    ASSERT_EQ(run(ATREXPAND_PATH, {"-qm", "s"}, dir.path).exit_code, 0);
    run_result sha1 = run("/usr/bin/sha1sum", {"s.atr"}, dir.path);
    run_result md5 = run("/usr/bin/md5sum", {"s.atr"}, dir.path);
    EXPECT_EQ(o["sha1"].get<std::string>() + "  s.atr\n", sha1.out);
    EXPECT_EQ(o["md5"].get<std::string>() + "  s.atr\n", md5.out);
    EXPECT_EQ(o["crc32"], crc32_hex(read_file(dir.file("s.atr"))));

    run_result text = run(ATREXPAND_PATH, {"-l", "s"}, dir.path);
    EXPECT_EQ(text.out, "s.dcm: single density, 2 passes, 12 sectors stored; image 92,176 bytes, sha1 " +
                            o["sha1"].get<std::string>() + "\n  no DOS 2 directory\n1 listed, 0 failed\n");

    // -m gives the same checksums in its JSON, for the image it wrote, and
    // for one up to date.
    for (const char* form : {"-m", "--output-dir=new"}) {
        std::vector<nlohmann::json> m = json_lines(run(ATREXPAND_PATH, {"--json", form, "s"}, dir.path).out);
        ASSERT_EQ(m.size(), 2u) << form;
        EXPECT_EQ(m[0]["sha1"], o["sha1"]) << form;
        EXPECT_EQ(m[0]["crc32"], o["crc32"]) << form;
        EXPECT_EQ(m[0]["outcome"], std::string(form) == "-m" ? "up to date" : "expanded") << form;
    }
}

// -l --json names the image that -m with the same switches writes: the
// catalogue checks the images with sha1sum -c, as the README shows it.
TEST(listing_catalogue, checks_the_images_with_sha1sum) {
#ifdef WINDOWS_PROGRAMS
    GTEST_SKIP() << "the recipe's tools and names are the shell's";
#endif
    if (::access("/usr/bin/jq", X_OK) != 0) GTEST_SKIP() << "no jq";
    temp_dir dir;
    ::mkdir(dir.file("disks").c_str(), 0755);
    ::mkdir(dir.file("disks/a").c_str(), 0755);
    write_file(dir.file("disks/x.dcm"), build_archive("pass 80 @1 raw 11*128 @2 end"));
    write_file(dir.file("disks/a/y.DCM"), read_file(std::string(SOURCE_DIR) + "/samples/sample.dcm"));
    ASSERT_EQ(run(ATREXPAND_PATH, {"-qr", "--output-dir=images", "disks"}, dir.path).exit_code, 0);
    const std::string recipe =
        "\"$0\" -lr --json --output-dir=images disks > catalogue.jsonl && "
        "jq -r 'select(.sha1) | \"\\(.sha1)  \\(.image)\"' catalogue.jsonl | sha1sum -c";
    run_result r = run("/bin/sh", {"-c", recipe, ATREXPAND_PATH}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "images/a/y.atr: OK\nimages/x.atr: OK\n");
    // An image changed since is named.
    bytes changed = read_file(dir.file("images/x.atr"));
    changed.back() ^= 1;
    write_file(dir.file("images/x.atr"), changed);
    r = run("/bin/sh", {"-c", recipe, ATREXPAND_PATH}, dir.path);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.out, "images/a/y.atr: OK\nimages/x.atr: FAILED\n");
}

// Every form's JSON Lines: one object per archive with the facts of its
// line, a summary object, nothing else on standard output; a name that is
// not UTF-8 is carried in base64 as well.
TEST(listing_json, every_form_writes_objects_only) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive("pass 80 @1 raw 11*128 @2 end"));
    write_file(dir.file("t.dcm"), build_archive("pass 80 @1 raw 11*128 @2"));
#ifdef WINDOWS_PROGRAMS
    // Windows file names are UTF-16: every name has a UTF-8 form. This one
    // sorts last, as the other does.
    std::string odd = "z.dcm";
#else
    std::string odd = "\xff\xfe.dcm";
#endif
    write_file(dir.file(odd), build_archive("pass 80 @1 raw 22*128 @2 end"));
    struct {
        std::vector<std::string> args;
        std::vector<std::string> outcomes;
    } forms[] = {
        {{"--json", "-t", "a", "t", odd}, {"ok", "failed", "ok"}},
        {{"--json", "-l", "a", "t", odd}, {"listed", "failed", "listed"}},
        {{"--json", "-m", "a", "t", odd}, {"expanded", "failed", "expanded"}},
        {{"--json", "-qm", "a", "t", odd}, {"up to date", "failed", "up to date"}},
        // Byte order: "./a.dcm", "./t.dcm", then the odd name.
        {{"--json", "-r", "--output-dir=o", "."}, {"expanded", "failed", "expanded"}},
    };
    for (const auto& f : forms) {
        run_result r = run(ATREXPAND_PATH, f.args, dir.path);
        EXPECT_EQ(r.exit_code, 1) << f.args[1];
        std::vector<nlohmann::json> lines = json_lines(r.out);
        ASSERT_EQ(lines.size(), f.outcomes.size() + 1) << r.out;
        for (std::size_t k = 0; k < f.outcomes.size(); ++k) EXPECT_EQ(lines[k]["outcome"], f.outcomes[k]) << r.out;
        EXPECT_TRUE(lines.back().contains("summary")) << r.out;
        for (const nlohmann::json& o : lines) {
            if (!o.contains("archive")) continue;
            if (o.contains("archive_base64")) {
                // The exact bytes: "\xff\xfe.dcm", or "./\xff\xfe.dcm" as the search found it.
                EXPECT_TRUE(o["archive_base64"] == "//4uZGNt" || o["archive_base64"] == "Li///i5kY20=") << r.out;
            }
            if (o["outcome"] == "failed") {
                EXPECT_EQ(o["reason"], "EOF before end block, after sector 1");
            }
        }
    }
}

// The real archive's disk: MyDOS 4.53 with its DOS.SYS and DUP.SYS.
TEST(listing_real_archive, shows_its_dos_files) {
    std::string real = real_archives_dir();
    if (real.empty()) GTEST_SKIP() << "no real archives: " << SHARED_DIR "/real-archives is absent";
    temp_dir dir;
    write_file(dir.file("m.dcm"), read_file(real + "/mydos453-release.dcm"));
    run_result r = run(ATREXPAND_PATH, {"-l", "m"}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The sizes of the real files are checked against the configured disk's
    // in dos2_files_test; here the lines carry them and no damage.
    EXPECT_NE(r.out.find("\n  *DOS      SYS 035 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bytes\n  *DUP      SYS 054 "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
    std::vector<nlohmann::json> j = json_lines(run(ATREXPAND_PATH, {"-l", "--json", "m"}, dir.path).out);
    ASSERT_EQ(j.size(), 2u);
    const nlohmann::json& files = j[0]["dos2"]["files"];
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ(files[0]["name"], "DOS");
    EXPECT_EQ(files[1]["name"], "DUP");
    EXPECT_EQ(files[1]["extension"], "SYS");
}

}  // namespace
