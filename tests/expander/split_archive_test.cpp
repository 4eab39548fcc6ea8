// Split archives: a part that is no disk of its own fails in every many form
// and says what it is; --join reads the parts in order as one archive and
// names the part that does not go on where the one before ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "digests.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

struct part_density {
    const char* name;
    int code;  // the pass-info byte's density code
    disk_layout layout;
};

const part_density densities[] = {
    {"single", 0, single_density}, {"double", 2, double_density}, {"enhanced", 4, enhanced_density}};

// Pass p fills sector 10 p with the byte p; in a split set of n parts the
// first part holds passes 1 and 2, each later part one pass, so that the
// disk has n + 1 passes, the last flagged as such.
std::string pass_text(int p, int passes, const part_density& d) {
    char info[16];
    std::snprintf(info, sizeof info, "%02X", (p == passes ? 0x80 : 0) | d.code << 4 | p);
    char fill[16];
    std::snprintf(fill, sizeof fill, "%02X", p);
    unsigned size = d.layout.sector_size;
    return std::string("pass9 ") + info + " @" + std::to_string(10 * p) + " raw " + fill + "*" + std::to_string(size) +
           " @" + std::to_string(10 * p + 1) + " end ";
}

std::vector<std::string> split_set(int parts, const part_density& d) {
    int passes = parts + 1;
    std::vector<std::string> set{pass_text(1, passes, d) + pass_text(2, passes, d)};
    for (int p = 3; p <= passes; ++p) set.push_back(pass_text(p, passes, d));
    return set;
}

// The disk that the whole archive holds, from the description above.
bytes disk_of(int parts, const part_density& d) {
    bytes image = blank_image(d.layout);
    unsigned size = d.layout.sector_size;
    for (int p = 1; p <= parts + 1; ++p)
        put_sector(image, static_cast<unsigned>(10 * p), size, bytes(size, static_cast<std::uint8_t>(p)));
    return image;
}

// The parts as d.part1.dcm, d.part2.dcm ...; their names.
std::vector<std::string> put_parts(const temp_dir& dir, const std::vector<std::string>& set) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < set.size(); ++i) {
        names.push_back("d.part" + std::to_string(i + 1) + ".dcm");
        write_file(dir.file(names.back()), build_archive(set[i]));
    }
    return names;
}

struct join_case {
    int parts;
    part_density density;
};

void PrintTo(const join_case& c, std::ostream* os) { *os << c.parts << " parts, " << c.density.name << " density"; }

class joined : public ::testing::TestWithParam<join_case> {};

TEST_P(joined, parts_give_the_image_of_the_whole_archive) {
    const join_case& c = GetParam();
    temp_dir dir;
    std::vector<std::string> parts = put_parts(dir, split_set(c.parts, c.density));
    run_result r = run(ATREXPAND_PATH, with({"-q", "--join"}, parts), dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "1 expanded, 0 skipped, 0 failed\n");
    EXPECT_TRUE(same_image(read_file(dir.file("d.part1.atr")), disk_of(c.parts, c.density)));

    // The same set tested: every pass, every sector stored, nothing written.
    std::vector<std::string> before = listing(dir);
    r = run(ATREXPAND_PATH, with(parts, {"--join", "--test"}), dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "d.part1.dcm: ok (" + std::string(c.density.name) + " density, " + std::to_string(c.parts + 1) +
                         " passes, " + std::to_string(c.parts + 1) + " sectors stored)\n1 ok, 0 failed\n");
    EXPECT_EQ(listing(dir), before);
}

std::vector<join_case> join_cases() {
    std::vector<join_case> cases;
    for (int parts = 2; parts <= 5; ++parts)
        for (const part_density& d : densities) cases.push_back({parts, d});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(sets, joined, ::testing::ValuesIn(join_cases()), [](const auto& info) {
    return std::to_string(info.param.parts) + "_parts_" + info.param.density.name;
});

TEST(joined_image, takes_the_name_given_or_the_output_folder) {
    temp_dir dir;
    std::vector<std::string> parts = put_parts(dir, split_set(3, densities[0]));
    run_result r = run(ATREXPAND_PATH, with({"--join"}, with(parts, {"whole.ATR"})), dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "d.part1.dcm: expanded to whole.ATR\n1 expanded, 0 skipped, 0 failed\n");
    EXPECT_TRUE(same_image(read_file(dir.file("whole.ATR")), disk_of(3, densities[0])));
    r = run(ATREXPAND_PATH, with({"-q", "--output-dir=out", "--join"}, parts), dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(same_image(read_file(dir.file("out/d.part1.atr")), disk_of(3, densities[0])));
    // Joined again: the image there is what the parts give.
    r = run(ATREXPAND_PATH, with({"--join"}, with(parts, {"whole.ATR"})), dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "d.part1.dcm: up to date, whole.ATR\n0 expanded, 1 skipped, 0 failed\n");
}

// -n checks and decodes the parts as the real run would and writes nothing;
// the JSON object names the parts read, in their order.
TEST(joined_dry_run, writes_nothing_and_names_the_parts) {
    temp_dir dir;
    const part_density& d = densities[1];
    std::vector<std::string> parts = put_parts(dir, split_set(3, d));
    std::vector<std::string> before = listing(dir);
    run_result r = run(ATREXPAND_PATH, with({"-n", "--join"}, parts), dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "d.part1.dcm: would expand to d.part1.atr\n1 expanded, 0 skipped, 0 failed\n");
    r = run(ATREXPAND_PATH, with({"--dry-run", "--json", "--join"}, with(parts, {"whole.atr"})), dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(listing(dir), before);
    nlohmann::json o = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(o["image"], "whole.atr");
    EXPECT_EQ(o["sha1"], sha1_hex(disk_of(3, d)));
    EXPECT_EQ(o["parts"], nlohmann::json::parse(R"([{"name":"d.part1.dcm"},{"name":"d.part2.dcm"},{"name":"d.part3.dcm"}])"));
}

// --- Parts that do not go on where the one before ended ----------------

struct fault_case {
    const char* name;
    std::vector<std::string> parts;  // of the files below
    std::string line;                // after "p1.dcm: " (or the first part's name)
    std::string kind;                // --json's error kind
};

void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

class join_faults : public ::testing::TestWithParam<fault_case> {};

// p1 (passes 1-2), p2 (3), p3 (4, the last) of one disk; p2cut ends inside
// pass 3; other3 is pass 3 of a double-density disk; whole.dcm a whole
// archive; first.dcm a whole archive's first byte 0xFA with pass 1 open
// ended; junk.dcm no archive; bad.dcm pass 3 with a block of no type after
// sector 30; dir.dcm a folder.
TEST_P(join_faults, name_the_part_and_what_was_expected) {
    const fault_case& c = GetParam();
    temp_dir dir;
    const part_density& sd = densities[0];
    std::vector<std::string> set = split_set(2, sd);
    write_file(dir.file("p1.dcm"), build_archive(set[0]));
    write_file(dir.file("p2.dcm"), build_archive(pass_text(3, 4, sd)));
    write_file(dir.file("p3.dcm"), build_archive(pass_text(4, 4, sd)));
    write_file(dir.file("p2cut.dcm"), build_archive("pass9 03 @30 raw 03*128 @31"));
    write_file(dir.file("other3.dcm"), build_archive(pass_text(3, 4, densities[1])));
    write_file(dir.file("whole.dcm"), build_archive("pass9 81 @1 raw 11*128 @2 end"));
    write_file(dir.file("plain.dcm"), build_archive("pass 01 @1 raw 11*128 @2 end pass 82 @5 raw 22*128 @6 end"));
    write_file(dir.file("junk.dcm"), build_archive("41 42 43"));
    write_file(dir.file("bad.dcm"), build_archive("pass9 03 @30 raw 03*128 @31 42"));
    ASSERT_EQ(::mkdir(dir.file("dir.dcm").c_str(), 0755), 0);
    std::vector<std::string> before = listing(dir);
    run_result r = run(ATREXPAND_PATH, with({"--join"}, c.parts), dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "0 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(r.err, c.parts[0] + ": " + c.line + "\n");
    EXPECT_EQ(listing(dir), before);
    r = run(ATREXPAND_PATH, with({"--json", "--join"}, c.parts), dir.path);
    EXPECT_EQ(r.exit_code, 1);
    nlohmann::json o = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(o["error"]["kind"], c.kind);
    EXPECT_EQ(o["error"]["message"], c.line);
    int error_number = c.kind == "part_open_failed" ? ENOENT : c.kind == "part_read_failed" ? EISDIR : 0;
    EXPECT_EQ(o["error"]["errno"], error_number ? nlohmann::json(error_number) : nlohmann::json(nullptr));
    EXPECT_EQ(listing(dir), before);
}

const std::vector<fault_case> faults = {
        fault_case{"missing_middle", {"p1.dcm", "p3.dcm"},
                   "a part is missing before p3.dcm: it begins with pass 4, expected pass 3", "part_missing"},
        fault_case{"missing_last", {"p1.dcm", "p2.dcm"},
                   "a part is missing after p2.dcm: it ends with pass 3, which is not the disk's last; expected "
                   "pass 4 next", "part_missing"},
        fault_case{"swapped", {"p1.dcm", "p3.dcm", "p2.dcm"},
                   "a part is missing before p3.dcm: it begins with pass 4, expected pass 3", "part_missing"},
        fault_case{"repeated", {"p1.dcm", "p2.dcm", "p2.dcm", "p3.dcm"},
                   "p2.dcm is out of order or given twice: it begins with pass 3, expected pass 4", "part_out_of_order"},
        fault_case{"later_part_first", {"p2.dcm", "p1.dcm", "p3.dcm"},
                   "it is not a split archive's first part: it begins with pass 3, expected pass 1", "not_first_part"},
        fault_case{"after_the_last", {"p1.dcm", "p2.dcm", "p3.dcm", "p3.dcm"},
                   "p3.dcm comes after the disk's last pass (pass 4, in p3.dcm)", "part_after_end"},
        fault_case{"first_part_twice", {"p1.dcm", "p1.dcm", "p3.dcm"},
                   "p1.dcm is another archive's: it begins a disk of its own, expected pass 3", "foreign_part"},
        fault_case{"other_density", {"p1.dcm", "other3.dcm", "p3.dcm"},
                   "other3.dcm is another archive's: its density differs from the first part's", "foreign_part"},
        fault_case{"cut", {"p1.dcm", "p2cut.dcm", "p3.dcm"},
                   "p2cut.dcm is cut: it ends inside pass 3, expected the end of that pass", "part_cut"},
        fault_case{"no_archive", {"p1.dcm", "junk.dcm"},
                   "junk.dcm is no part of a split archive (0x41 is not a known header block)", "part_not_an_archive"},
        fault_case{"damaged", {"p1.dcm", "bad.dcm"},
                   "bad.dcm is damaged: 0x42 is not a known block type.  File may be corrupt, after sector 30",
                   "part_damaged"},
#ifndef WINDOWS_PROGRAMS
        // A folder opens on POSIX systems; its read fails.
        fault_case{"folder", {"p1.dcm", "dir.dcm"}, "I couldn't read the part \"dir.dcm\": Is a directory",
                   "part_read_failed"},
#endif
        fault_case{"missing_file", {"p1.dcm", "p9.dcm"},
                   "I couldn't open the part \"p9.dcm\" for reading: No such file or directory", "part_open_failed"},
        fault_case{"whole_archive_first", {"whole.dcm", "p2.dcm"},
                   "it is a whole archive, not the first part of a split one", "not_split"},
        fault_case{"no_split_marker", {"plain.dcm", "p2.dcm"},
                   "it does not begin a split archive: its first byte is 0xFA, expected 0xF9", "not_split"}};

INSTANTIATE_TEST_SUITE_P(sets, join_faults, ::testing::ValuesIn(faults), row_name{});

// --- Parts alone, in the many forms and the single form ------------------

struct lone_case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
};

void PrintTo(const lone_case& c, std::ostream* os) { *os << c.name; }

class lone_parts : public ::testing::TestWithParam<lone_case> {};

const std::string first_line =
    "p1.dcm: first part of a split archive (passes 1 to 2), no disk of its own: expand it with the parts after it, "
    "in order, with --join\n";
const std::string middle_line =
    "p2.dcm: middle part of a split archive (pass 3), no disk of its own: join it after pass 2 with --join\n";
const std::string last_line =
    "p3.dcm: last part of a split archive (pass 4), no disk of its own: join it after pass 3 with --join\n";

// The folder named, as the search joins it to what it finds there.
#ifdef WINDOWS_PROGRAMS
const std::string here = ".\\";
#else
const std::string here = "./";
#endif

// No image, no ok, no catalogue entry: each part fails and says what it is.
TEST_P(lone_parts, fail_and_say_what_they_are) {
    const lone_case& c = GetParam();
    temp_dir dir;
    std::vector<std::string> set = split_set(3, densities[2]);
    for (int i = 0; i < 3; ++i) write_file(dir.file("p" + std::to_string(i + 1) + ".dcm"), build_archive(set[i]));
    std::vector<std::string> before = listing(dir);
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.find("\"ok\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sha1"), std::string::npos) << r.out;
    EXPECT_EQ(listing(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    forms, lone_parts,
    ::testing::Values(lone_case{"many", {"-m", "p1", "p2", "p3"}, first_line + middle_line + last_line},
                      lone_case{"test", {"-t", "p3", "p2"}, last_line + middle_line},
                      lone_case{"list", {"-l", "p3"}, last_line},
                      lone_case{"list_json", {"-l", "--json", "p2", "p3"}, middle_line + last_line},
                      lone_case{"output_dir_json", {"--json", "--output-dir=.", "p3"}, last_line},
                      lone_case{"recursive", {"-r", "."}, here + first_line + here + middle_line + here + last_line}),
    row_name{});

// The single form reads every part as the archive it is given.
TEST(lone_parts_single_form, keep_their_own_ways) {
    temp_dir dir;
    std::vector<std::string> set = split_set(2, densities[0]);
    write_file(dir.file("p1.dcm"), build_archive(set[0]));
    write_file(dir.file("p3.dcm"), build_archive(set[1]));
    run_result r = run(ATREXPAND_PATH, {"-q", "p1"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "\nMulti-part archive error.\n"
              "To process these files, you must first combine the files into a single file.\n"
              "\tCOPY /B file1.dcm+file2.dcm+file3.dcm newfile.dcm\n");
    r = run(ATREXPAND_PATH, {"-q", "p3"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    bytes image = blank_image(single_density);
    put_sector(image, 30, 128, bytes(128, 3));
    EXPECT_TRUE(same_image(read_file(dir.file("p3.atr")), image));
}

}  // namespace
