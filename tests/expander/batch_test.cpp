// The many forms (-m, --output-dir) and the test form (-t) from outside:
// their command lines, the names they derive, one line per archive, the
// summary and the exit code, and the rule that an image appears only when
// its archive expanded completely and never replaces anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "agreeable_archive.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// One sector is stored here: number 1, filled with 0x11. The @2 only names the next sector, and
// end closes the pass before anything is written there, so the test form counts 1 sector. Tests
// that compare image bytes rely on the 0x11.
const char* const good = "pass 80 @1 raw 11*128 @2 end";
// Sectors 1 and 10 come from separate passes, so the counts of passes and sectors are both 2 and
// the test form must print both plurals.
const char* const two_passes = "pass 00 @1 raw 22*128 @2 end pass 80 @10 raw 33*128 @11 end";
// The same bytes as good up to the missing end block: sector 1 is complete when the input stops,
// so the failure comes after there was already something to write.
const char* const truncated = "pass 80 @1 raw 11*128 @2";

#ifdef WINDOWS_PROGRAMS
// What the program puts between an output folder and a name when it joins them itself. A separator
// typed by the user is printed as typed, so expected lines use this only for joined names.
const std::string sep = "\\";
#else
const std::string sep = "/";
#endif

// Being declared in this unnamed namespace, this name hides a short_usage that the using
// directives above would bring in.
const std::string short_usage = program_name + " 1.2 by dcm-tools@example.org\n" + program_name +
                                " [-q] input[.dcm] [output[.atr]]\n";
// Built from short_usage, so it must stay below it: constants of one file are initialised from top
// to bottom, and an earlier place would read a string that does not exist yet.
const std::string long_usage = short_usage + program_name + " [-q] -m archive...\n" + program_name +
                               " [-q] --output-dir=DIR archive...\n" + program_name + " [-q] -t archive...\n" +
                               program_name + " --help | --version\n";

// Gives the listing expected after a run: the entries from before plus those the run made. The
// first list is a copy, so the caller's stays as it was. The result is compared with listing()
// element by element, hence the sort: a.dcm and b.dcm plus a.atr become a.atr, a.dcm, b.dcm.
// Duplicates are kept, so naming an entry that was already there makes the comparison fail.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// The name may hold a folder, as in "x/a.dcm"; the callers here make that folder first.
void put_archive(const temp_dir& d, const std::string& name, const std::string& description) {
    write_file(d.file(name), build_archive(description));
}

// Runs the program inside the temporary folder, so that relative arguments find the files put
// there and the printed names are free of the folder's random path. The arguments leave out the
// program itself, unlike run_options::argv, where it comes first.
run_result atrexpand(const temp_dir& d, const std::vector<std::string>& args) {
    return run(ATREXPAND_PATH, args, d.path);
}

// GoogleTest takes only letters, digits and '_' in the name of a parameterised test, and each name
// once per suite. Two rows whose names differ only in punctuation would therefore clash. The cast
// in the loop is needed because std::isalnum is undefined for a negative char.
std::string test_name(const char* name) {
    std::string s = name;
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

// --- Command lines -------------------------------------------------------

struct form_case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    // Both streams are compared whole, so a row must spell out every line, the summary included.
    std::string out, err;
    std::vector<std::string> made;  // entries the run adds to the folder
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// form_case. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const form_case& c, std::ostream* os) { *os << c.name; }

class batch_forms : public ::testing::TestWithParam<form_case> {};

// The folder holds a.dcm and b.dcm, which expand, t.dcm, which ends early,
// and the folder out.
TEST_P(batch_forms, give_their_lines_exit_code_and_images) {
    const form_case& c = GetParam();
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    put_archive(dir, "b.dcm", two_passes);
    put_archive(dir, "t.dcm", truncated);
    ::mkdir(dir.file("out").c_str(), 0755);
    // Taken after the fixture is complete and before the run, so that the difference is the run's
    // work alone.
    std::vector<std::string> before = listing(dir);
    run_result r = atrexpand(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Whole listings are compared, so a leftover temporary file or a vanished archive fails the
    // row just as a missing image does.
    EXPECT_EQ(listing(dir), plus(before, c.made));
}

// Holds for any command line that names a before b, even with a failing archive between them:
// failures go to standard error and leave no gap here.
const std::string ab_expanded = "a.dcm: expanded to a.atr\nb.dcm: expanded to b.atr\n";

// The summary accounts for every archive named: a, t and b give 2 expanded, 0 skipped and 1
// failed, and a single failure makes the exit code 1. Quiet drops the lines of expanded archives
// but keeps the failures and the summary. The letter q flips the setting each time while m only
// sets its own: "-qmq" flips twice and prints the lines again, "-mqm" flips once and stays quiet.
INSTANTIATE_TEST_SUITE_P(
    all, batch_forms,
    ::testing::Values(
        form_case{"many", {"-m", "a", "b"}, 0, ab_expanded + "2 expanded, 0 skipped, 0 failed\n", "", {"a.atr", "b.atr"}},
        form_case{"many_one_failure",
                  {"-m", "a", "t", "b"},
                  1,
                  ab_expanded + "2 expanded, 0 skipped, 1 failed\n",
                  "t.dcm: EOF before end block.\n",
                  {"a.atr", "b.atr"}},
        form_case{"many_missing_archive",
                  {"-m", "nothere", "a"},
                  1,
                  "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 1 failed\n",
                  "nothere.dcm: I couldn't open \"nothere.dcm\" for reading.\n",
                  {"a.atr"}},
        form_case{"quiet", {"-qm", "a", "t"}, 1, "1 expanded, 0 skipped, 1 failed\n", "t.dcm: EOF before end block.\n", {"a.atr"}},
        form_case{"upper_case", {"-M", "-Q", "a"}, 0, "1 expanded, 0 skipped, 0 failed\n", "", {"a.atr"}},
        form_case{"m_sets_and_never_toggles", {"-mqm", "a"}, 0, "1 expanded, 0 skipped, 0 failed\n", "", {"a.atr"}},
        form_case{"quiet_toggles_back", {"-qmq", "a"}, 0, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 0 failed\n", "", {"a.atr"}},
        form_case{"output_dir",
                  {"--output-dir=out", "a", "b"},
                  0,
                  "a.dcm: expanded to out" + sep + "a.atr\nb.dcm: expanded to out" + sep + "b.atr\n2 expanded, 0 skipped, 0 failed\n",
                  "",
                  {"out/a.atr", "out/b.atr"}},
        form_case{"output_dir_with_m_and_separator",
                  {"-m", "--output-dir=out/", "a"},
                  0,
                  "a.dcm: expanded to out/a.atr\n1 expanded, 0 skipped, 0 failed\n",
                  "",
                  {"out/a.atr"}},
        form_case{"output_dir_missing",
                  {"--output-dir=nope", "a"},
                  1,
                  "",
                  "I can't use \"nope\" as the output folder: No such file or directory\n",
                  {}},
        form_case{"output_dir_is_a_file", {"--output-dir=a.dcm", "a"}, 1, "", "I can't use \"a.dcm\" as the output folder: Not a directory\n", {}},
        form_case{"test",
                  {"-t", "a", "b", "t"},
                  1,
                  "a.dcm: ok (single density, 1 pass, 1 sector stored)\n"
                  "b.dcm: ok (single density, 2 passes, 2 sectors stored)\n2 ok, 1 failed\n",
                  "t.dcm: EOF before end block.\n",
                  {}},
        form_case{"test_quiet", {"-T", "-q", "a"}, 0, "1 ok, 0 failed\n", "", {}},
        form_case{"version", {"--version", "-x"}, 0, program_name + " 1.2 by dcm-tools@example.org\ndcm-tools 1.0.0\n", "", {}},
        form_case{"test_with_m", {"-tm", "a"}, 1, "", long_usage, {}},
        form_case{"test_with_output_dir", {"-t", "--output-dir=out", "a"}, 1, "", long_usage, {}},
        form_case{"m_without_archive", {"-m"}, 1, "", long_usage, {}},
        form_case{"output_dir_without_archive", {"--output-dir=out"}, 1, "", long_usage, {}},
        form_case{"test_without_archive", {"-q", "-t", "--"}, 1, "", long_usage, {}},
        form_case{"empty_output_dir", {"--output-dir=", "a"}, 1, "", long_usage, {}},
        form_case{"unknown_switch_after_m", {"-mx", "a"}, 1, "", "Unsupported switch:  x\n" + long_usage, {}},
        form_case{"unknown_switch_alone", {"-x", "a"}, 1, "", "Unsupported switch:  x\n" + short_usage, {}},
        // Whole-word switches count only where a switch group may stand.
        form_case{"help_after_a_file_name", {"-q", "a", "--help"}, 0, "", "", {"--help.atr"}},
        form_case{"version_after_end_of_switches",
                  {"--", "--version"},
                  1,
                  "",
                  "I couldn't open \"--version.dcm\" for reading.\n",
                  {}},
        form_case{"output_dir_after_a_file_name", {"-q", "a", "--output-dir=out"}, 0, "", "", {"--output-dir=out.atr"}}),
    [](const ::testing::TestParamInfo<form_case>& info) { return test_name(info.param.name); });

TEST(batch_help, fits_80_columns_on_standard_output_and_names_every_form) {
    temp_dir dir;
    // The second command line names an archive that does not exist in this empty folder, so exit
    // code 0 and an empty standard error show that --help was answered before any archive was
    // looked for.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-qm", "--help", "a"}}) {
        run_result r = atrexpand(dir, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        EXPECT_EQ(r.out.rfind("Usage: " + program_name + " [-q] input[.dcm] [output[.atr]]\n", 0), 0u) << r.out;
        std::size_t start = 0, lines = 0;
        // Steps from line feed to line feed; end - start is the length of a line without its line
        // feed. Afterwards start lies just past the last line feed, so it equals the size only if
        // no text follows: "ab\ncd" would leave start at 3 and the size at 5.
        for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
            EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
        EXPECT_EQ(start, r.out.size()) << "the text ends with a line feed";
        // Keeps the width check from passing on a text that has hardly any lines to measure.
        EXPECT_GT(lines, 5u);
        for (const char* form : {" -m archive...", " --output-dir=DIR archive...", " -t archive...", " --help | --version"})
            EXPECT_NE(r.out.find(form), std::string::npos) << form;
    }
    // Checked once after both runs, as neither may create anything.
    EXPECT_TRUE(listing(dir).empty());
}

// --- Names ---------------------------------------------------------------

struct name_case {
    const char* name;
    std::vector<std::string> args;  // the archive's name comes last
    std::string archive;            // the file made for it
    std::string image;              // where its image must appear, as the result line shows it
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.name; }

class batch_names : public ::testing::TestWithParam<name_case> {};

// Runs one archive per row and checks the printed names against the entry that really appears in
// the folder.
TEST_P(batch_names, come_from_the_file_name_alone) {
    const name_case& c = GetParam();
    temp_dir dir;
    // Every row gets both folders, whether it uses them or not. They are part of the listing taken
    // before the run and so never count as made.
    for (const char* folder : {"my.disks", "out"}) ::mkdir(dir.file(folder).c_str(), 0755);
    put_archive(dir, c.archive, good);
    std::vector<std::string> before = listing(dir);
    run_result r = atrexpand(dir, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The line shows the archive's name after ".dcm" was added: the argument "game" is reported as
    // "game.dcm".
    EXPECT_EQ(r.out, c.archive + ": expanded to " + c.image + "\n1 expanded, 0 skipped, 0 failed\n");
    std::string made = c.image;
    // The image is written in the row as the program prints it, perhaps with a backslash, while
    // listing() and the file helpers here use '/'.
    std::replace(made.begin(), made.end(), '\\', '/');
    EXPECT_EQ(listing(dir), plus(before, {made}));
    // The image has its full size although the archive stores a single sector of 128 bytes.
    EXPECT_EQ(file_size(dir.file(made)), 92176);
}

// An extension is looked for in the file name alone. "game." already ends in a '.', so no ".dcm"
// is added, and the image replaces that empty extension: "game.atr". "a.b.dcm" loses only its last
// part. The new ".atr" is in small letters even after "GAME.DCM". With an output folder the
// archive's own folder is dropped: "my.disks/game" lands in out as "game.atr".
INSTANTIATE_TEST_SUITE_P(
    rules, batch_names,
    ::testing::Values(name_case{"dcm_added", {"-m", "game"}, "game.dcm", "game.atr"},
                      name_case{"upper_case_extension", {"-m", "GAME.DCM"}, "GAME.DCM", "GAME.atr"},
                      name_case{"last_extension_replaced", {"-m", "a.b.dcm"}, "a.b.dcm", "a.b.atr"},
                      name_case{"trailing_dot", {"-m", "game."}, "game.", "game.atr"},
                      // A '.' in a folder's name neither keeps ".dcm" off nor cuts the image's name.
                      name_case{"dotted_folder", {"-m", "my.disks/game"}, "my.disks/game.dcm", "my.disks/game.atr"},
                      name_case{"dotted_folder_into_dir",
                                {"--output-dir=out", "my.disks/game"},
                                "my.disks/game.dcm",
                                "out" + sep + "game.atr"},
                      name_case{"dash_name_after_end_of_switches", {"-m", "--", "-z"}, "-z.dcm", "-z.atr"}),
    [](const ::testing::TestParamInfo<name_case>& info) { return test_name(info.param.name); });

// --- One line per failure --------------------------------------------------

struct failure_case {
    const char* name;
    std::string archive;  // description
    std::string line;     // after "x.dcm: "
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

// Each row is one broken archive, run through the -m form and then through the test form.
class batch_failures : public ::testing::TestWithParam<failure_case> {};

// A failed archive leaves no image and no temporary file, and the batch goes
// on: the archives before and after it expand. The test form says the same.
TEST_P(batch_failures, are_one_line_and_leave_nothing_behind) {
    const failure_case& c = GetParam();
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    write_file(dir.file("x.dcm"), build_archive(c.archive));
    put_archive(dir, "b.dcm", good);
    // Holds the three archives only, so an x.atr or a temporary file left by the failure would
    // show up as an extra entry.
    std::vector<std::string> before = listing(dir);

    // The broken archive stands in the middle, so that b shows the batch going on and a shows that
    // earlier work is kept.
    run_result r = atrexpand(dir, {"-m", "a", "x", "b"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "x.dcm: " + c.line + "\n");
    EXPECT_EQ(r.out, ab_expanded + "2 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(listing(dir), plus(before, {"a.atr", "b.atr"}));

    // x.atr must not exist by now, and the test form must not need it. Quiet leaves the failure's
    // line in place, so standard error can be compared as it is.
    run_result t = atrexpand(dir, {"-qt", "x"});
    EXPECT_EQ(t.exit_code, 1);
    // Compared with the first run's text and not with the row's, which ties the wording of the two
    // forms together.
    EXPECT_EQ(t.err, r.err);
    EXPECT_EQ(t.out, "0 ok, 1 failed\n");
}

// A sector cut off after 100 of its 128 bytes gets the same message as a missing end block, since
// both run out of input. In the unknown density, 0x90 has the value 1 in bits 4 to 6, the number
// that the message shows; the headers accepted in these tables have 0 there (0x80), 2 (0xa0) or 4
// (0x40).
INSTANTIATE_TEST_SUITE_P(
    walk_messages, batch_failures,
    ::testing::Values(
        failure_case{"ends_inside_a_pass", truncated, "EOF before end block."},
        failure_case{"ends_inside_a_sector", "pass 80 @1 raw 11*100", "EOF before end block."},
        failure_case{"parts_not_joined", "pass9 00 @1 raw 11*128 @2 end", "multi-part archive: join the parts first"},
        failure_case{"unknown_block", "pass 80 @1 42", "0x42 is not a known block type.  File may be corrupt."},
        failure_case{"unknown_density", "pass 90 @1 end", "Density type is unknown, density type=1"},
        failure_case{"pass_inside_a_pass", "pass 00 @1 pass 80 @1 end",
                     "Trying to start section but last section never had an end section block."},
        failure_case{"no_pass_header", "41 00", "0x41 is not a known header block."},
        failure_case{"empty", "", "0xFF is not a known header block."}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return test_name(info.param.name); });

// --- The test form ---------------------------------------------------------

struct test_case {
    const char* name;
    std::string archive;
    std::string result;  // inside "x.dcm: ok (...)"
};

void PrintTo(const test_case& c, std::ostream* os) { *os << c.name; }

// Rows are archives that are sound; broken ones in the test form belong to batch_failures.
class batch_test_form : public ::testing::TestWithParam<test_case> {};

TEST_P(batch_test_form, counts_what_the_archive_stores_and_writes_nothing) {
    const test_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("x.dcm"), build_archive(c.archive));
    run_result r = atrexpand(dir, {"-t", "x"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "x.dcm: ok (" + c.result + ")\n1 ok, 0 failed\n");
    // One exact listing shows two things: no image was made, and the archive is still there.
    EXPECT_EQ(listing(dir), std::vector<std::string>{"x.dcm"});
}

// The counts are of different sector numbers. In the rewritten case raw+ moves on by itself, so
// sectors 4 and 5 are written, then 4 again: three writes, 2 sectors. In the longer one the first
// pass writes 0, 1040, 2000 and 1, the second 1, 2 and 1 again; without 0 that leaves 1, 2, 1040
// and 2000, which is 4. Its density comes from header 40, though the last pass has 80.
INSTANTIATE_TEST_SUITE_P(
    counts, batch_test_form,
    ::testing::Values(
        test_case{"one_sector", good, "single density, 1 pass, 1 sector stored"},
        // A sector written twice counts once.
        test_case{"rewritten_sector", "pass a0 @4 raw+ 11*256 raw 22*256 @4 repeat @5 end",
                  "double density, 1 pass, 2 sectors stored"},
        // Sector 0 has no place and is not stored; a number past the disk is
        // stored where the image would grow to hold it. The density is the
        // first pass's, which the image would have.
        test_case{"sector_zero_and_past_the_disk", "pass 40 @0 repeat @1040 repeat @2000 repeat @1 end pass 80 @1 repeat+ repeat @1 end",
                  "enhanced density, 2 passes, 4 sectors stored"},
        test_case{"no_sector", "pass 80 @1 end", "single density, 1 pass, 0 sectors stored"}),
    [](const ::testing::TestParamInfo<test_case>& info) { return test_name(info.param.name); });

// --- Existing images -------------------------------------------------------

TEST(batch_rerun, skips_every_image_without_reading_its_archive) {
    // The first runs create the images, then the archives are replaced by FIFOs, and the second
    // runs must finish without opening one.
    temp_dir dir;
    std::vector<std::string> names = {"a", "b", "c"};
    for (const std::string& n : names) put_archive(dir, n + ".dcm", good);
    ASSERT_EQ(atrexpand(dir, {"-qm", "a", "b", "c"}).exit_code, 0);
    // An image that a failed single run left counts as existing too.
    put_archive(dir, "t.dcm", truncated);
    // The single form differs from the batch here: its failed run leaves an image behind, and the
    // next line makes sure of that before the test builds on it.
    ASSERT_EQ(atrexpand(dir, {"-q", "t"}).exit_code, 1);
    ASSERT_TRUE(exists(dir.file("t.atr")));
    names.push_back("t");
    for (const std::string& n : names) {
        // An archive that a second run opened would hold it up.
        std::filesystem::remove(dir.file(n + ".dcm"));
        // Opening a FIFO for reading waits until someone opens it for writing, which nobody does
        // here. The archive has to be removed first because mkfifo refuses a path that exists.
        ASSERT_EQ(::mkfifo(dir.file(n + ".dcm").c_str(), 0644), 0);
    }
    std::vector<std::string> before = listing(dir);
    // Both forms expect the same text: quiet does not hide the lines about skipped archives.
    for (const char* quiet : {"-m", "-qm"}) {
        run_options o;
        o.argv = {ATREXPAND_PATH, quiet, "a", "b", "c", "t"};
        o.cwd = dir.path;
        // Turns a run that hangs on a FIFO into a failed check instead of a test that never ends.
        o.timeout_seconds = 10;
        run_result r = run(o);
        EXPECT_FALSE(r.timed_out);
        // A skipped archive is no failure, so a run that only skips ends with 0.
        EXPECT_EQ(r.exit_code, 0) << quiet;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out,
                  "a.dcm: skipped, a.atr exists\nb.dcm: skipped, b.atr exists\nc.dcm: skipped, c.atr exists\n"
                  "t.dcm: skipped, t.atr exists\n0 expanded, 4 skipped, 0 failed\n");
        EXPECT_EQ(listing(dir), before);
    }
}

// Only images that existed before the run are skipped: one this run made is
// never overwritten by a later archive of the same image name.
TEST(batch_rerun, an_image_made_by_this_run_fails_a_later_archive) {
    // Each row makes two archives want one image. The second spells the path as "./x/a", which a
    // comparison of names as text would take for a different file. The third meets only in the
    // output folder, where x/a and y/a both become a.atr.
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"same archive twice", {"-m", "x/a", "x/a"}, "x/a.dcm: I can't use \"x/a.atr\" for output, it already exists.\n"},
        {"same image by another path", {"-m", "x/a", "./x/a"}, "./x/a.dcm: I can't use \"./x/a.atr\" for output, it already exists.\n"},
        {"two folders into one", {"--output-dir=out", "x/a", "y/a"},
         "y/a.dcm: I can't use \"out" + sep + "a.atr\" for output, it already exists.\n"},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        for (const char* folder : {"x", "y", "out"}) ::mkdir(dir.file(folder).c_str(), 0755);
        put_archive(dir, "x/a.dcm", good);
        // Filled with 0x99 where x/a.dcm has 0x11, so that an image overwritten by the later
        // archive could be told from the first one.
        put_archive(dir, "y/a.dcm", "pass 80 @1 raw 99*128 @2 end");
        run_result r = atrexpand(dir, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        // Only the summary is looked for, because the line of the first archive comes before it
        // and differs between the rows.
        EXPECT_NE(r.out.find("1 expanded, 0 skipped, 1 failed\n"), std::string::npos) << c.what;
        // The image that x/a.dcm alone gives: an empty disk with sector 1 filled with 0x11.
        bytes want = empty_image(0);
        put_sector(want, 1, 128, fill(128, 0x11));
        std::string image = c.args[0] == "-m" ? "x/a.atr" : "out/a.atr";
        EXPECT_EQ(read_file(dir.file(image)), want) << c.what;
        EXPECT_EQ(listing(dir).size(), 6u) << c.what;  // three folders, two archives, one image
    }
}

// --- Agreement -------------------------------------------------------------

// Every image of a -m run is byte for byte the single form's image of the
// same archive.
TEST(batch_agreement, each_image_is_the_single_forms) {
    temp_dir dir;
    std::vector<bytes> archives = {read_file(std::string(SOURCE_DIR) + "/samples/sample.dcm"),
                                   build_archive(two_passes)};
    // These archives are optional: with no folder for them the string is empty and the test goes
    // on with the others.
    if (std::string real = real_archives_dir(); !real.empty())
        archives.push_back(read_file(real + "/mydos453-release.dcm"));
    random_choices choices(12);
    for (int i = 0; i < 20; ++i) archives.push_back(agreeable_archive(choices));

    // Quiet leaves the summary as the only output, so it can be compared whole below. The number
    // in it is taken from the list, which has 22 archives or, with the optional one, 23.
    std::vector<std::string> args = {"-qm"};
    for (std::size_t k = 0; k < archives.size(); ++k) {
        write_file(dir.file("m" + std::to_string(k) + ".dcm"), archives[k]);
        args.push_back("m" + std::to_string(k));
    }
    run_result r = atrexpand(dir, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(archives.size()) + " expanded, 0 skipped, 0 failed\n");
    for (std::size_t k = 0; k < archives.size(); ++k) {
        std::string m = "m" + std::to_string(k), s = "s" + std::to_string(k);
        // The second name sends the single form's image to s0.atr, s1.atr and so on. Without it
        // the run would aim at m0.atr, the very image it is to be compared with.
        run_result single = atrexpand(dir, {"-q", m, s});
        ASSERT_EQ(single.exit_code, 0) << single.err;
        EXPECT_EQ(read_file(dir.file(m + ".atr")), read_file(dir.file(s + ".atr"))) << m;
    }
}

// --- Console -------------------------------------------------------------

TEST(batch_console, standard_output_that_takes_nothing_fails_the_run_but_not_the_images) {
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    run_options o;
    o.argv = {ATREXPAND_PATH, "-m", "a"};
    o.cwd = dir.path;
    // On Linux every write to this device fails with "No space left on device", which stands in
    // for a full disk under a redirected log.
    o.stdout_path = "/dev/full";
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, program_name + ": cannot write to standard output: No space left on device\n");
    // The image is complete although its result line could not be printed.
    EXPECT_EQ(file_size(dir.file("a.atr")), 92176);
}

// Where standard output is no terminal, a log gets whole lines only.
TEST(batch_console, a_pipe_gets_no_carriage_return) {
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    put_archive(dir, "b.dcm", two_passes);
    // The -t run comes second and finds the images of the -m run in the folder; it still ends with
    // 0, as it writes no image that could collide with them.
    for (const char* form : {"-m", "-t"}) {
        run_result r = atrexpand(dir, {form, "a", "b"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    }
}

}  // namespace
