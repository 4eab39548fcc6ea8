// The many forms (-m, --output-dir) and the test form (-t) from outside:
// their command lines, the names they derive, one line per archive, the
// summary and the exit code, and the rule that an image appears only when
// its archive expanded completely and never replaces anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "agreeable_archive.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

const char* const two_passes = "pass 00 @1 raw 22*128 @2 end pass 80 @10 raw 33*128 @11 end";

std::vector<std::string> listing_with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

void put_archive(const temp_dir& d, const std::string& name, const std::string& description) {
    write_file(d.file(name), build_archive(description));
}

run_result atrexpand(const temp_dir& d, const std::vector<std::string>& args) {
    return run(ATREXPAND_PATH, args, d.path);
}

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
    std::string out, err;
    std::vector<std::string> made;  // entries the run adds to the folder
};

void PrintTo(const form_case& c, std::ostream* os) { *os << c.name; }

class many_forms : public ::testing::TestWithParam<form_case> {};

// The folder holds a.dcm and b.dcm, which expand, t.dcm, which ends early,
// and the folder out.
TEST_P(many_forms, give_their_lines_exit_code_and_images) {
    const form_case& c = GetParam();
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    put_archive(dir, "b.dcm", two_passes);
    put_archive(dir, "t.dcm", first_part);
    ::mkdir(dir.file("out").c_str(), 0755);
    std::vector<std::string> before = listing(dir);
    run_result r = atrexpand(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listing(dir), listing_with(before, c.made));
}

const std::string ab_expanded = "a.dcm: expanded to a.atr\nb.dcm: expanded to b.atr\n";

INSTANTIATE_TEST_SUITE_P(
    all, many_forms,
    ::testing::Values(
        form_case{"many", {"-m", "a", "b"}, 0, ab_expanded + "2 expanded, 0 skipped, 0 failed\n", "", {"a.atr", "b.atr"}},
        form_case{"many_one_failure",
                  {"-m", "a", "t", "b"},
                  1,
                  ab_expanded + "2 expanded, 0 skipped, 1 failed\n",
                  "t.dcm: EOF before end block, after sector 1\n",
                  {"a.atr", "b.atr"}},
        form_case{"many_missing_archive",
                  {"-m", "nothere", "a"},
                  1,
                  "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 1 failed\n",
                  "nothere.dcm: I couldn't open \"nothere.dcm\" for reading: No such file or directory\n",
                  {"a.atr"}},
        form_case{"quiet", {"-qm", "a", "t"}, 1, "1 expanded, 0 skipped, 1 failed\n", "t.dcm: EOF before end block, after sector 1\n", {"a.atr"}},
        form_case{"upper_case", {"-M", "-Q", "a"}, 0, "1 expanded, 0 skipped, 0 failed\n", "", {"a.atr"}},
        form_case{"m_sets_and_never_toggles", {"-mqm", "a"}, 0, "1 expanded, 0 skipped, 0 failed\n", "", {"a.atr"}},
        form_case{"quiet_toggles_back", {"-qmq", "a"}, 0, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 0 failed\n", "", {"a.atr"}},
        form_case{"output_dir",
                  {"--output-dir=out", "a", "b"},
                  0,
                  "a.dcm: expanded to out" + sep + "a.atr\nb.dcm: expanded to out" + sep + "b.atr\n2 expanded, 0 skipped, 0 failed\n",
                  "",
                  {"out/a.atr", "out/b.atr"}},
        form_case{"output_dir_with_separator",
                  {"--output-dir=out/", "a"},
                  0,
                  "a.dcm: expanded to out/a.atr\n1 expanded, 0 skipped, 0 failed\n",
                  "",
                  {"out/a.atr"}},
        form_case{"output_dir_as_two_arguments",
                  {"-q", "--output-dir", "out", "a"},
                  0,
                  "1 expanded, 0 skipped, 0 failed\n",
                  "",
                  {"out/a.atr"}},
        // A choice the user did not make is not made for them.
        form_case{"output_dir_with_m", {"-m", "--output-dir=out", "a"}, 1, "", refused("-m and --output-dir do not go together"), {}},
        form_case{"output_dir_twice", {"--output-dir=out", "--output-dir=out", "a"}, 1, "", refused("--output-dir is given twice"), {}},
        form_case{"output_dir_without_folder", {"--output-dir"}, 1, "", refused("--output-dir needs a folder"), {}},
        form_case{"replace_with_test", {"-tf", "a"}, 1, "", refused("-t and -f do not go together"), {}},
        form_case{"folder_name", {"-m", "out/", "a"}, 1, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 1 failed\n",
                  "out/: is a folder (with -r its archives are taken)\n", {"a.atr"}},
        form_case{"folder_named_without_r", {"-m", "out", "a"}, 1, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 1 failed\n",
                  "out: is a folder (with -r its archives are taken)\n", {"a.atr"}},
        // The output folder and its parents are made when missing.
        form_case{"output_dir_missing",
                  {"-q", "--output-dir=new/images", "a"},
                  0,
                  "1 expanded, 0 skipped, 0 failed\n",
                  "",
                  {"new", "new/images", "new/images/a.atr"}},
        // The separator the user gave joins the image's name to the folder.
        form_case{"output_dir_separator_kept",
                  {"--output-dir=new/images", "a"},
                  0,
                  "a.dcm: expanded to new/images/a.atr\n1 expanded, 0 skipped, 0 failed\n",
                  "",
                  {"new", "new/images", "new/images/a.atr"}},
        form_case{"output_dir_is_a_file", {"--output-dir=a.dcm", "a"}, 1, "", "I can't use \"a.dcm\" as the output folder: Not a directory\n", {}},
        form_case{"test",
                  {"-t", "a", "b", "t"},
                  1,
                  "a.dcm: ok (single density, 1 pass, 1 sector stored)\n"
                  "b.dcm: ok (single density, 2 passes, 2 sectors stored)\n2 ok, 1 failed\n",
                  "t.dcm: EOF before end block, after sector 1\n",
                  {}},
        form_case{"test_quiet", {"-T", "-q", "a"}, 0, "1 ok, 0 failed\n", "", {}},
        form_case{"version", {"--version", "-z"}, 0, program_name + " 1.2 by dcm-tools@example.org\ndcm-tools 1.0.0\n", "", {}},
        form_case{"test_with_m", {"-tm", "a"}, 1, "", refused("-t and -m do not go together"), {}},
        form_case{"test_with_output_dir", {"-t", "--output-dir=out", "a"}, 1, "", refused("-t and --output-dir do not go together"), {}},
        form_case{"m_without_archive", {"-m"}, 1, "", long_usage, {}},
        form_case{"output_dir_without_archive", {"--output-dir=out"}, 1, "", long_usage, {}},
        form_case{"test_without_archive", {"-q", "-t", "--"}, 1, "", long_usage, {}},
        form_case{"empty_output_dir", {"--output-dir=", "a"}, 1, "", refused("--output-dir needs a folder"), {}},
        form_case{"unknown_switch_after_m", {"-mz", "a"}, 1, "", refused("unknown switch '-z'"), {}},
        form_case{"unknown_switch_alone", {"-z", "a"}, 1, "", "Unsupported switch:  z\n" + short_usage, {}},
        // Whole-word switches count only where a switch group may stand.
        form_case{"help_after_a_file_name", {"-q", "a", "--help"}, 0, "", "", {"--help.atr"}},
        form_case{"version_after_end_of_switches",
                  {"--", "--version"},
                  1,
                  "",
                  "I couldn't open \"--version.dcm\" for reading.\n",
                  {}},
        // A switch of the many forms after a name chooses them all the same.
        form_case{"output_dir_after_a_file_name", {"-q", "a", "--output-dir=out"}, 0, "1 expanded, 0 skipped, 0 failed\n", "", {"out/a.atr"}}),
    [](const ::testing::TestParamInfo<form_case>& info) { return test_name(info.param.name); });

// A name whose last extension is no archive's, where no file has it but
// one with ".dcm" added is there: that file is taken, and a line says so.
TEST(many_names_without_extension, take_the_archive_and_say_so) {
    temp_dir dir;
    put_archive(dir, "MyDOS 4.53 release.dcm", good);
    for (const char* form : {"-m", "-r"}) {
        run_result r = atrexpand(dir, {form, "MyDOS 4.53 release"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "MyDOS 4.53 release: no such file; MyDOS 4.53 release.dcm taken\n");
        EXPECT_EQ(r.out, std::string(form) == "-m" ? "MyDOS 4.53 release.dcm: expanded to MyDOS 4.53 release.atr\n"
                                                     "1 expanded, 0 skipped, 0 failed\n"
                                                   : "MyDOS 4.53 release.dcm: up to date, MyDOS 4.53 release.atr\n"
                                                     "0 expanded, 1 skipped, 0 failed\n");
    }
    EXPECT_EQ(file_size(dir.file("MyDOS 4.53 release.atr")), 92176);
    // A name that is a file's is taken as it is.
    put_archive(dir, "MyDOS 4.53 release", first_part);
    run_result r = atrexpand(dir, {"-t", "MyDOS 4.53 release"});
    EXPECT_EQ(r.err, "MyDOS 4.53 release: EOF before end block, after sector 1\n");
}

TEST(many_help, fits_80_columns_on_standard_output_and_names_every_form) {
    temp_dir dir;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-qm", "--help", "a"}}) {
        run_result r = atrexpand(dir, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: " + program_name + " [-q] input[.dcm] [output[.atr]]\n", 0), 0u) << r.out;
        std::size_t start = 0, lines = 0;
        for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
            EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
        EXPECT_EQ(start, r.out.size()) << "the text ends with a line feed";
        EXPECT_GT(lines, 5u);
        for (const char* form : {" -m archive...", " --output-dir=DIR archive...", " -r [--output-dir=DIR] path...",
                                 " -t path...", " --help | --version"})
            EXPECT_NE(r.out.find(form), std::string::npos) << form;
    }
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

class many_names : public ::testing::TestWithParam<name_case> {};

TEST_P(many_names, come_from_the_file_name_alone) {
    const name_case& c = GetParam();
    temp_dir dir;
    for (const char* folder : {"my.disks", "out"}) ::mkdir(dir.file(folder).c_str(), 0755);
    put_archive(dir, c.archive, good);
    std::vector<std::string> before = listing(dir);
    run_result r = atrexpand(dir, c.args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.archive + ": expanded to " + c.image + "\n1 expanded, 0 skipped, 0 failed\n");
    std::string made = c.image;
    std::replace(made.begin(), made.end(), '\\', '/');
    EXPECT_EQ(listing(dir), listing_with(before, {made}));
    EXPECT_EQ(file_size(dir.file(made)), 92176);
}

INSTANTIATE_TEST_SUITE_P(
    rules, many_names,
    ::testing::Values(name_case{"dcm_added", {"-m", "game"}, "game.dcm", "game.atr"},
                      name_case{"upper_case_extension", {"-m", "GAME.DCM"}, "GAME.DCM", "GAME.atr"},
                      name_case{"last_extension_replaced", {"-m", "a.b.dcm"}, "a.b.dcm", "a.b.atr"},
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

class many_failures : public ::testing::TestWithParam<failure_case> {};

// A failed archive leaves no image and no temporary file, and the run goes
// on: the archives before and after it expand. The test form says the same.
TEST_P(many_failures, are_one_line_and_leave_nothing_behind) {
    const failure_case& c = GetParam();
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    write_file(dir.file("x.dcm"), build_archive(c.archive));
    put_archive(dir, "b.dcm", good);
    std::vector<std::string> before = listing(dir);

    run_result r = atrexpand(dir, {"-m", "a", "x", "b"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "x.dcm: " + c.line + "\n");
    EXPECT_EQ(r.out, ab_expanded + "2 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(listing(dir), listing_with(before, {"a.atr", "b.atr"}));

    run_result t = atrexpand(dir, {"-qt", "x"});
    EXPECT_EQ(t.exit_code, 1);
    EXPECT_EQ(t.err, r.err);
    EXPECT_EQ(t.out, "0 ok, 1 failed\n");
}

INSTANTIATE_TEST_SUITE_P(
    walk_messages, many_failures,
    ::testing::Values(
        failure_case{"ends_inside_a_pass", first_part, "EOF before end block, after sector 1"},
        failure_case{"ends_inside_a_sector", "pass 80 @1 raw 11*100", "EOF before end block, after sector 1"},
        failure_case{"ends_later", "pass 80 @1 raw+ 11*128 raw+ 22*128 raw 33*128 @712 raw 44*128", "EOF before end block, after sector 712"},
        failure_case{"parts_not_joined", "pass9 01 @1 raw 11*128 @2 end",
                     "first part of a split archive (pass 1), no disk of its own: expand it with the parts after it, "
                     "in order, with --join"},
        failure_case{"unknown_block", "pass 80 @1 42", "0x42 is not a known block type.  File may be corrupt."},
        failure_case{"unknown_density", "pass 90 @1 end", "Density type is unknown, density type=1"},
        failure_case{"pass_inside_a_pass", "pass 00 @1 pass 80 @1 end",
                     "Trying to start section but last section never had an end section block."},
        failure_case{"no_pass_header", "41 00", "0x41 is not a known header block."},
        failure_case{"empty", "", "empty file"},
        failure_case{"atr_image", "96 02 80 16 80 00 00 00", "an ATR image, not an archive"},
        failure_case{"image_magic_alone", "96 03", "0x96 is not a known header block."}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return test_name(info.param.name); });

// --- The test form ---------------------------------------------------------

struct test_case {
    const char* name;
    std::string archive;
    std::string result;  // inside "x.dcm: ok (...)"
};

void PrintTo(const test_case& c, std::ostream* os) { *os << c.name; }

class many_test_form : public ::testing::TestWithParam<test_case> {};

TEST_P(many_test_form, counts_what_the_archive_stores_and_writes_nothing) {
    const test_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("x.dcm"), build_archive(c.archive));
    run_result r = atrexpand(dir, {"-t", "x"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "x.dcm: ok (" + c.result + ")\n1 ok, 0 failed\n");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"x.dcm"});
}

INSTANTIATE_TEST_SUITE_P(
    counts, many_test_form,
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

struct existing_case {
    const char* name;
    std::function<bytes()> existing;  // what a.atr holds before the run
    std::string difference;           // empty: up to date; else where it differs
};

void PrintTo(const existing_case& c, std::ostream* os) { *os << c.name; }

class many_existing_images : public ::testing::TestWithParam<existing_case> {};

// An existing image is compared with what its archive gives: equal is up to
// date (and never rewritten, not even by -f); anything else fails and stays
// as it is, unless -f replaces it with the whole image.
TEST_P(many_existing_images, are_trusted_only_when_equal) {
    const existing_case& c = GetParam();
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    write_file(dir.file("a.atr"), c.existing());
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("a.atr").c_str(), &before), 0);

    run_result r = atrexpand(dir, {"-m", "a"});
    if (c.difference.empty()) {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "a.dcm: up to date, a.atr\n0 expanded, 1 skipped, 0 failed\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(atrexpand(dir, {"-qm", "a"}).out, "0 expanded, 1 skipped, 0 failed\n");
    } else {
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "0 expanded, 0 skipped, 1 failed\n");
        EXPECT_EQ(r.err, "a.dcm: a.atr differs from its archive (first " + c.difference + "); not replaced\n");
    }
    EXPECT_EQ(read_file(dir.file("a.atr")), c.existing());

    run_result f = atrexpand(dir, {"-fm", "a"});
    EXPECT_EQ(f.exit_code, 0) << f.err;
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(read_file(dir.file("a.atr")), good_image());
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("a.atr").c_str(), &after), 0);
    if (c.difference.empty()) {
        EXPECT_EQ(f.out, "a.dcm: up to date, a.atr\n0 expanded, 1 skipped, 0 failed\n");
        EXPECT_EQ(after.st_ino, before.st_ino) << "an equal image is never rewritten";
    } else {
        EXPECT_EQ(f.out, "a.dcm: expanded to a.atr, replacing the image that differed\n1 expanded, 0 skipped, 0 failed\n");
    }
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm"}));
}

INSTANTIATE_TEST_SUITE_P(
    kinds, many_existing_images,
    ::testing::Values(
        existing_case{"equal", good_image, ""},
        // What the single form leaves after Escape or Ctrl-C: the zero fill.
        existing_case{"zero_filled", [] { return blank_image(single_density); }, "at sector 1"},
        existing_case{"another_disk", [] { bytes i = good_image(); put_sector(i, 300, 128, fill(128, 0x99)); return i; },
                      "at sector 300"},
        existing_case{"cut_short", [] { bytes i = good_image(); i.resize(1000); return i; }, "at sector 8"},
        existing_case{"longer", [] { bytes i = good_image(); i.push_back(0); return i; }, "at sector 721"},
        existing_case{"double_density_header", [] { return blank_image(double_density); }, "in its header"},
        existing_case{"a_users_file", [] { return bytes{'n', 'o', 't', 'e', 's', '\n'}; }, "in its header"},
        existing_case{"empty_file", [] { return bytes{}; }, "in its header"}),
    [](const ::testing::TestParamInfo<existing_case>& info) { return test_name(info.param.name); });

// An entry of the image's name that is no file is never read (a named pipe
// would never end): it differs, and stays.
TEST(many_existing_images, that_are_no_files_are_not_read) {
#ifdef WINDOWS_PROGRAMS
    GTEST_SKIP() << "no named pipes in a Windows folder";
#endif
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    put_archive(dir, "b.dcm", good);
    ASSERT_EQ(::mkfifo(dir.file("a.atr").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.file("b.atr").c_str(), 0755), 0);
    run_options o;
    o.argv = {ATREXPAND_PATH, "-m", "a", "b"};
    o.cwd = dir.path;
    o.timeout_seconds = 10;
    run_result r = run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "a.dcm: a.atr differs from its archive (it is not a file); not replaced\n"
                     "b.dcm: b.atr differs from its archive (it is not a file); not replaced\n");
    EXPECT_EQ(r.out, "0 expanded, 0 skipped, 2 failed\n");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("a.atr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// An archive that fails leaves the image there alone, with or without -f.
TEST(many_existing_images, stay_when_their_archive_fails) {
    temp_dir dir;
    put_archive(dir, "t.dcm", first_part);
    // The partial image of a failed single run.
    ASSERT_EQ(atrexpand(dir, {"-q", "t"}).exit_code, 1);
    bytes partial = read_file(dir.file("t.atr"));
    for (const char* form : {"-m", "-fm"}) {
        run_result r = atrexpand(dir, {form, "t"});
        EXPECT_EQ(r.exit_code, 1) << form;
        EXPECT_EQ(r.err, "t.dcm: EOF before end block, after sector 1\n") << form;
        EXPECT_EQ(read_file(dir.file("t.atr")), partial) << form;
    }
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"t.atr", "t.dcm"}));
}

// Two archives with one image name: the first makes it, every later one
// fails and names it, whether it gives the same disk or not, on every run.
TEST(many_existing_images, of_one_name_are_the_first_archive_s) {
    temp_dir dir;
    for (const char* folder : {"x", "y", "z", "out"}) ::mkdir(dir.file(folder).c_str(), 0755);
    put_archive(dir, "x/a.dcm", good);
    put_archive(dir, "y/a.dcm", "pass 80 @1 raw 99*128 @2 end");
    put_archive(dir, "z/a.dcm", good);
    for (int run = 0; run < 2; ++run) {
        run_result r = atrexpand(dir, {"--output-dir=out", "x/a", "y/a", "z/a"});
        EXPECT_EQ(r.exit_code, 1);
        std::string taken = ": out" + sep + "a.atr is already the image of x/a.dcm in this run; not made\n";
        EXPECT_EQ(r.err, "y/a.dcm" + taken + "z/a.dcm" + taken);
        std::string first = run == 0 ? "x/a.dcm: expanded to out" + sep + "a.atr\n" : "x/a.dcm: up to date, out" + sep + "a.atr\n";
        EXPECT_EQ(r.out, first + (run == 0 ? "1 expanded, 0 skipped, 2 failed\n" : "0 expanded, 1 skipped, 2 failed\n"));
        EXPECT_EQ(read_file(dir.file("out/a.atr")), good_image());
    }
}

// An archive is never its own image: by name, or as the same file.
TEST(many_existing_images, never_the_archive_itself) {
    temp_dir dir;
    bytes archive = build_archive(good);
    write_file(dir.file("real.atr"), archive);
    write_file(dir.file("b.dcm"), archive);
    ASSERT_EQ(::link(dir.file("b.dcm").c_str(), dir.file("b.atr").c_str()), 0);
    for (const char* form : {"-m", "-fm"}) {
        run_result r = atrexpand(dir, {form, "real.atr", "b"});
        EXPECT_EQ(r.exit_code, 1) << form;
        EXPECT_EQ(r.err, "real.atr: the archive is its own image real.atr; nothing done\n"
                         "b.dcm: the archive is its own image b.atr; nothing done\n")
            << form;
        EXPECT_EQ(r.out, "0 expanded, 0 skipped, 2 failed\n") << form;
        EXPECT_EQ(read_file(dir.file("real.atr")), archive);
        EXPECT_EQ(read_file(dir.file("b.dcm")), archive);
    }
}

// --- Folders (-r) ------------------------------------------------------------

// disks/ holds archives in nested folders with names in mixed case, a
// file that is none, a damaged archive, and a link to a folder.
void make_disks(const temp_dir& dir) {
    for (const char* folder : {"disks", "disks/a", "disks/a/deep", "more"}) ::mkdir(dir.file(folder).c_str(), 0755);
    put_archive(dir, "disks/B.DCM", good);
    put_archive(dir, "disks/a.dcm", good);
    put_archive(dir, "disks/a/x.Dcm", two_passes);
    write_file(dir.file("disks/a/notes.txt"), bytes{'h', 'i'});
    put_archive(dir, "disks/a/deep/y.dcm", first_part);
#ifndef WINDOWS_PROGRAMS
    // Under Wine a link to a folder is a folder.
    ASSERT_EQ(::symlink("a", dir.file("disks/link").c_str()), 0);  // never entered
#endif
    put_archive(dir, "more/a.dcm", "pass 80 @1 raw 99*128 @2 end");
}

// A path as the program shows it: the folders that a search adds are joined
// by the system's separator.
std::string found(const std::string& named, const std::string& below) {
    std::string p = below;
    std::replace(p.begin(), p.end(), '/', sep[0]);
    return named + sep + p;
}

const std::string disks_failure = found("disks", "a/deep/y.dcm") + ": EOF before end block, after sector 1\n";

#ifndef WINDOWS_PROGRAMS
// An output folder below a link that leads nowhere: the link is named, and
// nothing is made.
TEST(many_folders, an_output_folder_below_a_dangling_link_names_the_link) {
    temp_dir dir;
    make_disks(dir);
    ASSERT_EQ(::symlink("nowhere", dir.file("out").c_str()), 0);
    run_result r = run(ATREXPAND_PATH, {"-r", "--output-dir", "out/tree", "disks"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "I can't use \"out/tree\" as the output folder: \"out\" is a symbolic link that leads nowhere\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(exists(dir.file("nowhere")));
}
#endif

// Depth first, in byte order of the names; the images beside their archives.
TEST(many_folders, are_searched_depth_first_in_byte_order) {
    temp_dir dir;
    make_disks(dir);
    std::vector<std::string> before = listing(dir);
    run_result r = atrexpand(dir, {"-r", "disks"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              found("disks", "B.DCM") + ": expanded to " + found("disks", "B.atr") + "\n" +
                  found("disks", "a/x.Dcm") + ": expanded to " + found("disks", "a/x.atr") + "\n" +
                  found("disks", "a.dcm") + ": expanded to " + found("disks", "a.atr") + "\n" +
                  "3 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(r.err, disks_failure);
    EXPECT_EQ(listing(dir), listing_with(before, {"disks/B.atr", "disks/a.atr", "disks/a/x.atr"}));
    // A re-run finds them up to date; a file named is taken as it is.
    run_result again = atrexpand(dir, {"-qr", "disks", "disks/a/notes.txt"});
    EXPECT_EQ(again.out, "0 expanded, 3 skipped, 2 failed\n");
    EXPECT_EQ(again.err, disks_failure + "disks/a/notes.txt: 0x68 is not a known header block.\n");
}

// With --output-dir the images mirror the tree below each folder named; a
// folder is made only where an image goes, and of two folders named that
// hold one name the second's archive fails and names the first.
TEST(many_folders, mirror_into_the_output_folder) {
    temp_dir dir;
    make_disks(dir);
    std::vector<std::string> before = listing(dir);
    run_result r = atrexpand(dir, {"-r", "--output-dir", "out", "disks", "more"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              found("disks", "B.DCM") + ": expanded to " + found("out", "B.atr") + "\n" +
                  found("disks", "a/x.Dcm") + ": expanded to " + found("out", "a/x.atr") + "\n" +
                  found("disks", "a.dcm") + ": expanded to " + found("out", "a.atr") + "\n" +
                  "3 expanded, 0 skipped, 2 failed\n");
    EXPECT_EQ(r.err, disks_failure + found("more", "a.dcm") + ": " + found("out", "a.atr") +
                         " is already the image of " + found("disks", "a.dcm") + " in this run; not made\n");
    EXPECT_EQ(listing(dir), listing_with(before, {"out", "out/B.atr", "out/a", "out/a.atr", "out/a/x.atr"}));
    EXPECT_EQ(read_file(dir.file("out/a.atr")), good_image());
}

// A name with control characters is shown with C escapes: each line stays
// one line, and the files keep their names.
TEST(many_lines, show_control_characters_escaped) {
#ifdef WINDOWS_PROGRAMS
    GTEST_SKIP() << "Windows file names hold no control characters";
#endif
    temp_dir dir;
    put_archive(dir, "a\nb\t.dcm", good);
    put_archive(dir, "c\x01.dcm", first_part);
    run_result r = atrexpand(dir, {"-m", "a\nb\t", "c\x01"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "a\\nb\\t.dcm: expanded to a\\nb\\t.atr\n1 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(r.err, "c\\x01.dcm: EOF before end block, after sector 1\n");
    EXPECT_EQ(read_file(dir.file("a\nb\t.atr")), good_image());
}

// --- Agreement -------------------------------------------------------------

// Every image of a -m run is byte for byte the single form's image of the
// same archive.
TEST(many_agreement, each_image_is_the_single_forms) {
    temp_dir dir;
    std::vector<bytes> archives = {read_file(std::string(SOURCE_DIR) + "/samples/sample.dcm"),
                                   build_archive(two_passes)};
    if (std::string real = real_archives_dir(); !real.empty())
        archives.push_back(read_file(real + "/mydos453-release.dcm"));
    random_choices choices(12);
    for (int i = 0; i < 20; ++i) archives.push_back(agreeable_archive(choices));

    std::vector<std::string> args = {"-qm"};
    for (std::size_t k = 0; k < archives.size(); ++k) {
        write_file(dir.file("m" + std::to_string(k) + ".dcm"), archives[k]);
        args.push_back("m" + std::to_string(k));
    }
    run_result r = atrexpand(dir, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(archives.size()) + " expanded, 0 skipped, 0 failed\n");
    // The images made in memory first: for JSON, and in folders still to be made.
    args[0] = "--json";
    args.insert(args.begin(), {"-q", "--output-dir=made/here"});
    run_result j = atrexpand(dir, args);
    ASSERT_EQ(j.exit_code, 0) << j.err;
    for (std::size_t k = 0; k < archives.size(); ++k) {
        std::string m = "m" + std::to_string(k), s = "s" + std::to_string(k);
        run_result single = atrexpand(dir, {"-q", m, s});
        ASSERT_EQ(single.exit_code, 0) << single.err;
        bytes image = read_file(dir.file(s + ".atr"));
        EXPECT_EQ(read_file(dir.file(m + ".atr")), image) << m;
        EXPECT_EQ(read_file(dir.file("made/here/" + m + ".atr")), image) << m;
    }
}

// --- Console -------------------------------------------------------------

TEST(many_console, standard_output_that_takes_nothing_fails_the_run_but_not_the_images) {
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    run_options o;
    o.argv = {ATREXPAND_PATH, "-m", "a"};
    o.cwd = dir.path;
    o.stdout_path = "/dev/full";
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, program_name + ": cannot write to standard output: No space left on device\n");
    EXPECT_EQ(file_size(dir.file("a.atr")), 92176);
}

// Where standard output is no terminal, a log gets whole lines only.
TEST(many_console, a_pipe_gets_no_carriage_return) {
    temp_dir dir;
    put_archive(dir, "a.dcm", good);
    put_archive(dir, "b.dcm", two_passes);
    for (const char* form : {"-m", "-t"}) {
        run_result r = atrexpand(dir, {form, "a", "b"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    }
}

}  // namespace
