// What the many forms, the test form and the listing report, from outside,
// against values derived from the archives alone: each run's whole JSON
// objects and lines, with the checksums of the image the test builds;
// every switch in upper case; and existing images with holes, which the
// up-to-date check must read as zeros.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "digests.h"
#include "dos2_disk.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// a.dcm: sector 1 holds 0x11 bytes; b.dcm: sector 1 holds 0x22 bytes and
// sector 5 0x33 bytes, in two passes; t.dcm ends inside its pass.
const char* const a_archive = "pass 80 @1 raw 11*128 @2 end";
const char* const b_archive = "pass 00 @1 raw 22*128 @2 end pass 80 @5 raw 33*128 @6 end";
// The same script as a's without its closing "end": sector 1 is read whole before the input runs
// out, which is why t_reason names sector 1 as the last one reached.
const char* const t_archive = "pass 80 @1 raw 11*128 @2";

bytes a_image() {
    bytes i = blank_image(single_density);
    put_sector(i, 1, 128, bytes(128, 0x11));
    return i;
}

bytes b_image() {
    bytes i = blank_image(single_density);
    put_sector(i, 1, 128, bytes(128, 0x22));
    put_sector(i, 5, 128, bytes(128, 0x33));
    return i;
}

// A DOS 2 disk with two files and a deleted entry; 665 of 707 sectors free.
dos2_disk d_disk() {
    // The counts agree with each other: DOS takes sectors 4 to 42, GONE had 43 to 47, and GAME
    // starts at 48. The live files use 39 + 3 = 42 sectors, and 707 - 42 = 665. Of the flag bytes,
    // 0x62 has the locked bit (0x20), 0x43 the open-for-output bit (0x01), and 0x80 marks a
    // deleted entry, which the listing leaves out.
    return dos20_single_density()
        .vtoc(2, 707, 665)
        .entry(361, 0, 0x62, "DOS", "SYS", 39, 4)
        .entry(361, 1, 0x80, "GONE", "BAS", 5, 43)
        .entry(361, 2, 0x43, "GAME", "BAS", 3, 48);
}

// Derives the expected "sectors_stored" of d_disk's archive from the disk itself: a sector counts
// when any of its bytes is not zero. Sectors are numbered from 1, and each is compared with zeros
// of its own length.
unsigned stored_sectors(const dos2_disk& d) {
    unsigned n = 0;
    for (unsigned s = 1; s <= d.sector_count; ++s)
        if (slice(d.image, d.place(s), d.length(s)) != bytes(d.length(s), 0)) ++n;
    return n;
}

// The members that an archive's object holds for a decoded single-density
// archive, and for its image's checksums.
nlohmann::json decoded(unsigned passes, unsigned stored) {
    return {{"density", "single"}, {"passes", passes}, {"sectors_stored", stored}};
}

// Takes the object by value, so the caller's copy stays as it was. Size and checksums cover the
// whole image file with its header, not the sector data alone.
nlohmann::json with_image(nlohmann::json o, const bytes& image) {
    o["image_size"] = image.size();
    o["crc32"] = crc32_hex(image);
    o["md5"] = md5_hex(image);
    o["sha1"] = sha1_hex(image);
    return o;
}

// An empty image name leaves the "image" member out instead of storing an empty string, as the -t
// runs expect. Whole objects are compared later, so a member too many fails a case just as a wrong
// value does; the order of members does not matter.
nlohmann::json object(std::string archive, std::string image, std::string outcome, nlohmann::json facts) {
    nlohmann::json o = std::move(facts);
    o["archive"] = archive;
    if (!image.empty()) o["image"] = image;
    o["outcome"] = outcome;
    return o;
}

// The error member: the failure's kind, the errno value (none here) and
// the reason again.
nlohmann::json error(std::string kind, std::string reason) {
    // The null must be there as a member: an object without "errno" would not compare equal.
    return {{"kind", kind}, {"errno", nullptr}, {"message", reason}};
}

// The reason is expected twice, as "reason" at the top level and as "message" inside "error";
// passing it once here keeps the two the same.
nlohmann::json failed(std::string archive, std::string image, std::string kind, std::string reason) {
    return object(archive, image, "failed", {{"reason", reason}, {"error", error(kind, reason)}});
}

// A failure after the archive was decoded: the facts of its image too.
nlohmann::json failed_decoded(std::string archive, std::string image, std::string kind, std::string reason,
                              nlohmann::json facts, std::size_t image_size) {
    // Only the size is added, not the checksums that with_image() gives, so a report with
    // checksums for an image that was refused would not match.
    facts["reason"] = reason;
    facts["error"] = error(kind, reason);
    facts["image_size"] = image_size;
    return object(archive, image, "failed", facts);
}

// "failed" takes in images that differ as well as archives that cannot be read. "not_done" is
// fixed at 0 because these runs carry on to their last archive even after a failure.
nlohmann::json many_summary(unsigned expanded, unsigned skipped, unsigned failed) {
    return {{"summary", {{"expanded", expanded}, {"skipped", skipped}, {"failed", failed}, {"not_done", 0}}}};
}

std::vector<nlohmann::json> json_or_text_lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // With exceptions turned off, a line that is not JSON parses to a discarded value. It is
        // kept as a JSON string instead, so that the comparison fails and shows the text. An empty
        // line counts as a line too.
        nlohmann::json o = nlohmann::json::parse(line, nullptr, false);
        lines.push_back(o.is_discarded() ? nlohmann::json(line) : o);
    }
    return lines;
}

// The folder of every run: a.dcm, b.dcm, t.dcm and d.dcm (d_disk's
// archive); a.atr there already and equal to a.dcm's image, b.atr there
// and differing from b.dcm's (sector 5 missing).
void fill_folder(const temp_dir& dir) {
    write_file(dir.file("a.dcm"), build_archive(a_archive));
    write_file(dir.file("b.dcm"), build_archive(b_archive));
    write_file(dir.file("t.dcm"), build_archive(t_archive));
    write_file(dir.file("d.dcm"), archive_of(d_disk()));
    write_file(dir.file("a.atr"), a_image());
    // Sector 1 stays equal to the archive's, so the first difference is at sector 5, as b_differs
    // says. No t.atr or d.atr is written: those two archives start without an image.
    bytes old_b = b_image();
    put_sector(old_b, 5, 128, bytes(128, 0));
    write_file(dir.file("b.atr"), old_b);
}

struct json_case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    // Called in the test body, so a case's images and checksums are worked out when that test
    // runs, not when the cases are registered.
    std::function<std::vector<nlohmann::json>()> lines;
    std::function<bytes()> b_after;  // what b.atr holds after the run
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// json_case. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const json_case& c, std::ostream* os) { *os << c.name; }

class json_objects : public ::testing::TestWithParam<json_case> {};

TEST_P(json_objects, are_what_the_archives_hold) {
    const json_case& c = GetParam();
    temp_dir dir;
    fill_folder(dir);
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    std::vector<nlohmann::json> got = json_or_text_lines(r.out), want = c.lines();
    // Fatal, because the loop below indexes both vectors by the same k.
    ASSERT_EQ(got.size(), want.size()) << r.out;
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << "line " << k + 1;
    EXPECT_EQ(read_file(dir.file("a.atr")), a_image()) << "an image up to date is never rewritten";
    EXPECT_EQ(read_file(dir.file("b.atr")), c.b_after());
}

// The bytes that fill_folder() puts in b.atr, expected afterwards from each run that must leave
// that file alone, including the one that writes its images into another folder.
bytes old_b() {
    bytes i = b_image();
    put_sector(i, 5, 128, bytes(128, 0));
    return i;
}

const std::string t_reason = "EOF before end block, after sector 1";
const std::string b_differs = "b.atr differs from its archive (first at sector 5); not replaced";

INSTANTIATE_TEST_SUITE_P(
    runs, json_objects,
    ::testing::Values(
        json_case{"many", {"--json", "-m", "a", "b", "t", "d"}, 1,
                  [] {
                      // One outcome of each kind: a is skipped, b and t fail, and d is still
                      // expanded after them. That gives 1 expanded, 1 skipped and 2 failed, and
                      // either failure is enough for exit code 1.
                      return std::vector<nlohmann::json>{
                          object("a.dcm", "a.atr", "up to date", with_image(decoded(1, 1), a_image())),
                          failed_decoded("b.dcm", "b.atr", "differs", b_differs, decoded(2, 2), single_density_image_size),
                          failed("t.dcm", "t.atr", "early_end", t_reason),
                          object("d.dcm", "d.atr", "expanded", with_image(decoded(1, stored_sectors(d_disk())), d_disk().image)),
                          many_summary(1, 1, 2)};
                  },
                  old_b},
        json_case{"replacing", {"--json", "-fm", "t", "b", "a"}, 1,
                  [] {
                      // With -f, b is "replaced" and counts as expanded, while a is still skipped
                      // because its image already matches. The objects follow the order of the
                      // arguments, not of the names.
                      return std::vector<nlohmann::json>{
                          failed("t.dcm", "t.atr", "early_end", t_reason),
                          object("b.dcm", "b.atr", "replaced", with_image(decoded(2, 2), b_image())),
                          object("a.dcm", "a.atr", "up to date", with_image(decoded(1, 1), a_image())),
                          many_summary(1, 1, 1)};
                  },
                  b_image},
        json_case{"into_a_folder", {"--json", "-q", "--output-dir=out", "a", "a", "b"}, 0,
                  [] {
                      // The folder starts without images, so the first a is expanded and the
                      // second finds that image up to date: 2 expanded, 1 skipped. The a.atr and
                      // b.atr beside the archives play no part, so b succeeds without -f.
                      std::string out = "out" + sep;
                      return std::vector<nlohmann::json>{
                          object("a.dcm", out + "a.atr", "expanded", with_image(decoded(1, 1), a_image())),
                          object("a.dcm", out + "a.atr", "up to date", with_image(decoded(1, 1), a_image())),
                          object("b.dcm", out + "b.atr", "expanded", with_image(decoded(2, 2), b_image())),
                          many_summary(2, 1, 0)};
                  },
                  old_b},
        json_case{"test", {"--json", "-t", "a", "t", "b"}, 1,
                  [] {
                      // Testing names no image and gives no checksums, and its summary has "ok" in
                      // place of "expanded" and "skipped". b is ok here although b.atr differs, as
                      // existing images are not compared.
                      return std::vector<nlohmann::json>{object("a.dcm", "", "ok", decoded(1, 1)),
                                                         failed("t.dcm", "", "early_end", t_reason),
                                                         object("b.dcm", "", "ok", decoded(2, 2)),
                                                         {{"summary", {{"ok", 2}, {"failed", 1}, {"not_done", 0}}}}};
                  },
                  old_b},
        json_case{"listing", {"--json", "-l", "d", "a"}, 0,
                  [] {
                      // d_disk's entries have no chains: their first
                      // sectors hold nothing, so the archive stores none.
                      nlohmann::json dos = {{"files",
                                             {{{"name", "DOS"}, {"extension", "SYS"}, {"sectors", 39}, {"first_sector", 4},
                                               {"locked", true}, {"open_for_writing", false},
                                               {"damage", "sector_missing"}, {"damaged_sector", 4}},
                                              {{"name", "GAME"}, {"extension", "BAS"}, {"sectors", 3}, {"first_sector", 48},
                                               {"locked", false}, {"open_for_writing", true},
                                               {"damage", "sector_missing"}, {"damaged_sector", 48}}}},
                                            {"free_sectors", 665},
                                            {"truncated", false}};
                      nlohmann::json d = with_image(decoded(1, stored_sectors(d_disk())), d_disk().image);
                      d["dos2"] = dos;
                      nlohmann::json a = with_image(decoded(1, 1), a_image());
                      // A disk without a DOS 2 directory has the member with a null value; leaving
                      // the member out would not match.
                      a["dos2"] = nullptr;
                      return std::vector<nlohmann::json>{object("d.dcm", "d.atr", "listed", d), object("a.dcm", "a.atr", "listed", a),
                                                         {{"summary", {{"listed", 2}, {"failed", 0}, {"not_done", 0}}}}};
                  },
                  old_b}),
    row_name());

// The lines' summary counts each outcome apart.
TEST(many_summary_line, counts_each_outcome_apart) {
    temp_dir dir;
    fill_folder(dir);
    // An archive named again is counted again: a is skipped three times, d is expanded once, and t
    // twice and b once make 3 failures, 7 outcomes for 7 names. With -q only the summary line is
    // left on standard output.
    run_result r = run(ATREXPAND_PATH, {"-qm", "a", "d", "a", "t", "b", "t", "a"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "1 expanded, 3 skipped, 3 failed\n");
    // Runs in the same folder and relies on the first run having left b.atr as it was; otherwise b
    // would be up to date and nothing would count as expanded.
    run_result f = run(ATREXPAND_PATH, {"-qfm", "b", "a", "a"}, dir.path);
    EXPECT_EQ(f.exit_code, 0) << f.err;
    EXPECT_EQ(f.out, "1 expanded, 2 skipped, 0 failed\n");
}

// --- Every switch in upper case ---------------------------------------------

struct upper_case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::function<bytes()> b_after;
};

void PrintTo(const upper_case& c, std::ostream* os) { *os << c.name; }

class upper_case_switches : public ::testing::TestWithParam<upper_case> {};

// Each letter in upper case does what it does in lower case.
TEST_P(upper_case_switches, mean_what_lower_case_ones_do) {
    const upper_case& c = GetParam();
    temp_dir dir;
    fill_folder(dir);
    ::mkdir(dir.file("sub").c_str(), 0755);
    // Has no image beside it, so the -R case must report it as expanded, not as up to date.
    write_file(dir.file("sub/s.dcm"), build_archive(a_archive));
    std::vector<std::string> before = listing(dir);
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(read_file(dir.file("b.atr")), c.b_after());
}

const std::string a_line = "a.dcm: up to date, a.atr\n";

INSTANTIATE_TEST_SUITE_P(
    letters, upper_case_switches,
    ::testing::Values(
        upper_case{"M", {"-M", "a"}, 0, a_line + "0 expanded, 1 skipped, 0 failed\n", old_b},
        upper_case{"Q", {"-Q", "-m", "a"}, 0, "0 expanded, 1 skipped, 0 failed\n", old_b},
        upper_case{"F", {"-F", "-m", "b"}, 0,
                   "b.dcm: expanded to b.atr, replacing the image that differed\n1 expanded, 0 skipped, 0 failed\n",
                   b_image},
        upper_case{"FM_in_one_group", {"-QFM", "b"}, 0, "1 expanded, 0 skipped, 0 failed\n", b_image},
        upper_case{"R", {"-R", "sub"}, 0,
                   "sub" + sep + "s.dcm: expanded to sub" + sep + "s.atr\n1 expanded, 0 skipped, 0 failed\n", old_b},
        upper_case{"T", {"-T", "a"}, 0, "a.dcm: ok (single density, 1 pass, 1 sector stored)\n1 ok, 0 failed\n", old_b},
        upper_case{"RT", {"-RT", "sub"}, 0,
                   "sub" + sep + "s.dcm: ok (single density, 1 pass, 1 sector stored)\n1 ok, 0 failed\n", old_b},
        upper_case{"L", {"-L", "a"}, 0,
                   "a.dcm: single density, 1 pass, 1 sector stored; image 92,176 bytes, sha1 " + sha1_hex(a_image()) +
                       "\n  no DOS 2 directory\n1 listed, 0 failed\n",
                   old_b}),
    row_name());

// --- Existing images with holes -------------------------------------------------

// An archive whose only data is sector 100 (0x44 bytes) and sector 700
// (0x55 bytes), far apart, so that an image of it has holes between.
const char* const far_archive = "pass 80 @100 raw 44*128 @700 raw 55*128 @1 end";

// Sector 100 starts at byte 16 + 99 * 128 = 12,688 and sector 700 at 16 + 699 * 128 = 89,488. The
// 76,672 zero bytes between them are enough to hold whole file system blocks that need not be
// allocated.
bytes far_image() {
    bytes i = blank_image(single_density);
    put_sector(i, 100, 128, bytes(128, 0x44));
    put_sector(i, 700, 128, bytes(128, 0x55));
    return i;
}

struct sparse_case {
    const char* name;
    std::vector<unsigned> written;  // sectors of far_image() written into the file; the rest a hole
    std::vector<std::pair<unsigned, std::uint8_t>> stray;  // sectors written with a byte far_image() lacks
    // The words that follow "first " in the program's message, such as "at sector 100".
    std::string difference;  // empty: up to date
};

void PrintTo(const sparse_case& c, std::ostream* os) { *os << c.name; }

class sparse_existing_images : public ::testing::TestWithParam<sparse_case> {};

// The file: the header written, its full length set, then the sectors
// named written, so that everything else is a hole.
TEST_P(sparse_existing_images, are_up_to_date_only_when_their_bytes_are) {
    const sparse_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("f.dcm"), build_archive(far_archive));
    const bytes want = far_image();
    // A model of what the file must read as: zeros where it has holes, and the same sectors that
    // put() writes to the file.
    bytes have = blank_image(single_density);
    {
        int fd = ::open(dir.file("f.atr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, want.data(), image_header_size), static_cast<ssize_t>(image_header_size));
        // Extends the file without writing to it, so all that follows the header reads as zeros
        // and can stay unallocated.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(want.size())), 0);
        // Writes a sector to the file and to the model together, so the two cannot drift apart.
        // pwrite() takes the offset itself, which lets the sectors come in any order.
        auto put = [&](unsigned s, const bytes& data) {
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(sector_place(s, 128))), 128);
            put_sector(have, s, 128, data);
        };
        for (unsigned s : c.written) put(s, sector(want, s, 128));
        for (auto [s, byte] : c.stray) put(s, bytes(128, byte));
        ASSERT_EQ(::close(fd), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("f.atr").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. A file that occupies at least its own length has no
    // hole to test: for 92,176 bytes that means 181 units or more. With 4 KiB blocks, the header
    // and the two data sectors need only three blocks, or 24 units.
    if (static_cast<long long>(st.st_blocks) * 512 >= static_cast<long long>(want.size()))
        GTEST_SKIP() << "this file system keeps no holes";

    run_result r = run(ATREXPAND_PATH, {"-m", "f"}, dir.path);
    if (c.difference.empty()) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "f.dcm: up to date, f.atr\n0 expanded, 1 skipped, 0 failed\n");
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "0 expanded, 0 skipped, 1 failed\n");
        EXPECT_EQ(r.err, "f.dcm: f.atr differs from its archive (first " + c.difference + "); not replaced\n");
    }
    // Without -f the file must read the same after the run, whether it was found up to date or
    // refused.
    EXPECT_EQ(read_file(dir.file("f.atr")), have);

    // With -f an image that differs is replaced and counted as expanded, while one that matches is
    // still skipped. Either way the file ends up as the archive's image.
    run_result f = run(ATREXPAND_PATH, {"-qfm", "f"}, dir.path);
    EXPECT_EQ(f.exit_code, 0) << f.err;
    EXPECT_EQ(f.out, c.difference.empty() ? "0 expanded, 1 skipped, 0 failed\n" : "1 expanded, 0 skipped, 0 failed\n");
    EXPECT_TRUE(same_image(read_file(dir.file("f.atr")), want));
}

// The sector reported is the lowest one that differs. With the header alone, sectors 1 to 99 are
// zero on both sides, so 100 comes first; once 100 is written, 700 does. The stray sectors 400 and
// 1 are ones the archive does not store, so the check has to compare those with zeros too, not
// just the stored sectors.
INSTANTIATE_TEST_SUITE_P(
    holes, sparse_existing_images,
    ::testing::Values(sparse_case{"header_and_holes", {}, {}, "at sector 100"},
                      sparse_case{"second_sector_a_hole", {100}, {}, "at sector 700"},
                      sparse_case{"both_sectors", {100, 700}, {}, ""},
                      sparse_case{"both_sectors_and_stray_data", {100, 700}, {{400, 0x66}}, "at sector 400"},
                      sparse_case{"data_where_the_archive_has_none", {100, 700}, {{1, 0x77}}, "at sector 1"}),
    row_name());

}  // namespace
