// Switch groups, file names and the names derived from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

#include "expander_test_support.h"

namespace {

using namespace testsupport;

// Stores sector 1 only; the contents matter little here, as these tests look at names, sizes and
// messages.
const char* const one_pass = "pass 80 @1 raw 11*128 @2 end";
const std::string usage = expander_test::short_usage;
// Follows the image's name in the single form's closing line.
const std::string success_tail = " has been successfully decompressed.\n";

struct naming_case {
    std::vector<std::string> args;
    std::string archive;  // the name the archive is put under
    std::string image;    // the name the image must appear under
    // Whether the closing line is expected; false means that standard output stays empty.
    bool verbose;
};

// A command line as a test name: small letters and digits as they are, a
// run of capitals as "upper" and its letters in small ones, the other
// characters spelled out, every part joined by '_' ({"-Qq", "game."}:
// "dash_upper_q_q_game_dot"); no argument at all is "none".
std::string command_line_name(const std::vector<std::string>& args) {
    // Letters and digits collect in word, and any other character or a change of case closes it:
    // "v1.0/GAME" gives "v1_dot_0_slash_upper_game". The ends of arguments leave no mark of their
    // own, so {"-", "game"} and {"-game"} would get the same name. GoogleTest wants each name once
    // in a suite, so two such rows cannot stand in one table.
    std::string name;
    // Puts '_' before every part but the first, so the name neither starts with one nor has two in
    // a row.
    auto part = [&name](const std::string& p) { name += (name.empty() ? "" : "_") + p; };
    for (const std::string& a : args) {
        std::string word;
        bool capitals = false;  // the word is a run of capitals
        // Does nothing on an empty word, so it may be called at every boundary, even between two
        // dashes. The "upper_" mark keeps {"-Q", "game"} apart from {"-q", "game"} once the
        // letters are small.
        auto end_word = [&] {
            if (!word.empty()) part(capitals ? "upper_" + word : word);
            word.clear();
        };
        for (char ch : a) {
            // The functions of cctype are undefined for a negative char, so they get the unsigned
            // value.
            const auto c = static_cast<unsigned char>(ch);
            if (std::isalnum(c)) {
                // std::isupper may return any nonzero number for a capital; storing it in a bool
                // makes the comparison with capitals sound. Digits count as not capital, so "A1"
                // becomes "upper_a_1". The flag may be left over from an earlier word, which does
                // no harm: at a new word's first letter either it fits already or it is set here
                // while the word is still empty.
                if (bool capital = std::isupper(c); capital != capitals) {
                    end_word();
                    capitals = capital;
                }
                word += static_cast<char>(std::tolower(c));
                continue;
            }
            // The word before a punctuation mark has to be written first, or the parts would come
            // out in the wrong order.
            end_word();
            switch (ch) {
                case '-': part("dash"); break;
                case '.': part("dot"); break;
                case '/': part("slash"); break;
                case '?': part("query"); break;
                // The number is the character's decimal code: a space becomes "char32".
                default: part("char" + std::to_string(c));
            }
        }
        // Closes the word that reaches the end of the argument; without it "game" would vanish,
        // and the next argument's letters could run on in the same word.
        end_word();
    }
    return name.empty() ? "none" : name;
}

// Quotes each argument, so that a failing row shows where one ends and the next begins. GoogleTest
// finds this through the type's namespace.
void PrintTo(const naming_case& c, std::ostream* os) {
    for (std::size_t i = 0; i < c.args.size(); ++i) *os << (i ? " \"" : "\"") << c.args[i] << '"';
}

class names : public ::testing::TestWithParam<naming_case> {};

TEST_P(names, archive_is_read_from_and_image_written_to_derived_names) {
    const naming_case& c = GetParam();
    temp_dir dir;
    // All three folders have a '.' in their names and exist for every row, so a row that reads or
    // writes in one needs no setup of its own.
    for (const char* folder : {"disks.old", "v1.0", "d.x"}) ::mkdir(dir.file(folder).c_str(), 0755);
    write_file(dir.file(c.archive), build_archive(one_pass));
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Stops the test here if the image is absent, as its size would mean nothing then.
    ASSERT_TRUE(exists(dir.file(c.image)));
    EXPECT_EQ(file_size(dir.file(c.image)), 92176);
    if (c.verbose) {
        // Searched for and not compared whole, since other output may come before it. The carriage
        // return belongs to the expected text, and the image is named as derived from the command
        // line, "./game.atr" included.
        EXPECT_NE(r.out.find("\r" + c.image + success_tail), std::string::npos) << r.out;
    } else {
        // The single form prints no summary, so quiet leaves nothing at all.
        EXPECT_EQ(r.out, "");
    }
}

// ".dcm" and ".atr" are added only to names without an extension, so "game.arc" is read and
// "out.img" written as given. Each q or Q flips quiet: "-Qq" flips twice and is verbose again. In
// "-q-" the q counts first and the dash then ends the switches, so "-z" is a name and the run is
// quiet.
INSTANTIATE_TEST_SUITE_P(
    rules, names,
    ::testing::Values(naming_case{{"game"}, "game.dcm", "game.atr", true},
                      naming_case{{"game.arc"}, "game.arc", "game.atr", true},
                      naming_case{{"game", "out"}, "game.dcm", "out.atr", true},
                      naming_case{{"game", "out.img"}, "game.dcm", "out.img", true},
                      // Only the file name has an extension: a '.' in a folder's name is none.
                      naming_case{{"disks.old/game"}, "disks.old/game.dcm", "disks.old/game.atr", true},
                      naming_case{{"v1.0/GAME"}, "v1.0/GAME.dcm", "v1.0/GAME.atr", true},
                      naming_case{{"./game"}, "game.dcm", "./game.atr", true},
                      naming_case{{"game", "d.x/out"}, "game.dcm", "d.x/out.atr", true},
                      // The last extension is replaced; a leading '.' starts no extension.
                      naming_case{{"game.v2.dcm"}, "game.v2.dcm", "game.v2.atr", true},
                      naming_case{{".hidden"}, ".hidden.dcm", ".hidden.atr", true},
                      naming_case{{"--", "-z.dcm"}, "-z.dcm", "-z.atr", true},
                      naming_case{{"-q-", "-z"}, "-z.dcm", "-z.atr", false},
                      naming_case{{"-", "game"}, "game.dcm", "game.atr", true},
                      // After a file name, "-q" is a file name too.
                      naming_case{{"game", "-q"}, "game.dcm", "-q.atr", true},
                      naming_case{{"-q", "game"}, "game.dcm", "game.atr", false},
                      naming_case{{"-qq", "game"}, "game.dcm", "game.atr", true},
                      naming_case{{"-q", "-q", "game"}, "game.dcm", "game.atr", true},
                      naming_case{{"-Qq", "game"}, "game.dcm", "game.atr", true},
                      naming_case{{"-Q", "game"}, "game.dcm", "game.atr", false}),
    [](const auto& info) { return command_line_name(info.param.args); });

struct refusal_case {
    std::vector<std::string> args;
    // All of standard error, not just a part of it.
    std::string err;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
    for (std::size_t i = 0; i < c.args.size(); ++i) *os << (i ? " \"" : "\"") << c.args[i] << '"';
}

class refusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refusals, print_usage_and_create_nothing) {
    temp_dir dir;
    // A good archive is in place, so a command line that was wrongly accepted could really expand
    // it and leave game.atr.
    write_file(dir.file("game.dcm"), build_archive(one_pass));
    run_result r = run(ATREXPAND_PATH, GetParam().args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_FALSE(exists(dir.file("game.atr")));
}

// Letters are taken one at a time, so the message names the first that fails: in "--quiet" the q
// passes and u is refused, in "--recurse" it is r. No folder d exists in this test, so the two
// messages about folders must come from the trailing separator alone.
INSTANTIATE_TEST_SUITE_P(
    command_lines, refusals,
    ::testing::Values(refusal_case{{}, usage}, refusal_case{{"-q"}, usage}, refusal_case{{"-q", "--"}, usage},
                      refusal_case{{"game", "out", "more"}, usage},
                      refusal_case{{"-z", "game"}, "Unsupported switch:  z\n" + usage},
                      refusal_case{{"-qz", "game"}, "Unsupported switch:  z\n" + usage},
                      // Switches are read group by group up to the first failure.
                      refusal_case{{"-q", "-?", "game"}, "Unsupported switch:  ?\n" + usage},
                      // Long names that no form knows, and -q's, are the single form's groups.
                      refusal_case{{"--recurse", "game"}, "Unsupported switch:  r\n" + usage},
                      refusal_case{{"--quiet", "game"}, "Unsupported switch:  u\n" + usage},
                      // A name that ends in a separator is a folder's: never "d/.dcm" or "d/.atr".
                      refusal_case{{"d/"}, "I can't read \"d/\", it is a folder.\n"},
                      refusal_case{{"game", "d/"}, "I can't use \"d/\" for output, it is a folder.\n"}),
    [](const auto& info) { return command_line_name(info.param.args); });

// --- The many forms' switches -------------------------------------------

struct placement_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> made;  // entries the run adds, sorted
    // Selects between exactly one line and more than one on standard output.
    bool quiet;                     // only the summary on standard output
};

void PrintTo(const placement_case& c, std::ostream* os) { *os << c.name; }

class many_switches : public ::testing::TestWithParam<placement_case> {};

// a.dcm, b.dcm, "-q.dcm" and coll/c.dcm; the folder out.
void put_many_fixture(const temp_dir& dir) {
    // The archive called "-q.dcm" lets a row show that "-q" was taken as a name: only then can
    // "-q.atr" appear.
    for (const char* name : {"a.dcm", "b.dcm", "-q.dcm"}) write_file(dir.file(name), build_archive(one_pass));
    ::mkdir(dir.file("coll").c_str(), 0755);
    ::mkdir(dir.file("out").c_str(), 0755);
    // Written after its folder is made; it is the archive that the recursive rows have to find.
    write_file(dir.file("coll/c.dcm"), build_archive(one_pass));
}

TEST_P(many_switches, count_wherever_they_stand_before_the_end_of_switches) {
    const placement_case& c = GetParam();
    temp_dir dir;
    put_many_fixture(dir);
    std::vector<std::string> before = listing(dir);
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.made.begin(), c.made.end());
    // The row's entries were added at the end, while listing() is expected in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(dir), expected);
    // Every line ends with a line feed, so counting those counts the lines, whatever their
    // wording.
    std::size_t lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    if (c.quiet) {
        EXPECT_EQ(lines, 1u) << r.out;
    } else {
        EXPECT_GT(lines, 1u) << r.out;
    }
    // The listing shows that the images are there, this that they are full size. Rows that only
    // test or list make none, so the loop is empty for them and the listing shows that nothing was
    // written.
    for (const std::string& image : c.made) EXPECT_EQ(file_size(dir.file(image)), 92176) << image;
}

// Long and short spellings share one setting: "-q" and "--quiet" together flip it twice, so the
// lines come back. In "-mq-" the m and q count before the dash ends the switches, and the "-q"
// after it is an archive's name; as it no longer flips anything, the run stays quiet. With an
// output folder, coll/c.dcm becomes out/c.atr, without its own folder.
INSTANTIATE_TEST_SUITE_P(
    placements, many_switches,
    ::testing::Values(
        placement_case{"m_after_the_name", {"a", "-m"}, {"a.atr"}, false},
        placement_case{"many_between_names", {"a", "--many", "b"}, {"a.atr", "b.atr"}, false},
        placement_case{"output_dir_after_the_names", {"a", "b", "--output-dir", "out"}, {"out/a.atr", "out/b.atr"}, false},
        placement_case{"quiet_after_the_names", {"a", "--output-dir=out", "-q"}, {"out/a.atr"}, true},
        placement_case{"quiet_long", {"--quiet", "-m", "a"}, {"a.atr"}, true},
        placement_case{"quiet_toggles_back", {"-q", "a", "--quiet", "-m"}, {"a.atr"}, false},
        placement_case{"recursive_after_the_folder", {"coll", "--recursive"}, {"coll/c.atr"}, false},
        placement_case{"recursive_grouped_upper_case", {"coll", "-QR"}, {"coll/c.atr"}, true},
        placement_case{"recursive_into_output_dir", {"coll", "-r", "--output-dir=out"}, {"out/c.atr"}, false},
        placement_case{"end_of_switches_makes_names", {"a", "-m", "--", "-q"}, {"-q.atr", "a.atr"}, false},
        placement_case{"group_ending_switches", {"-mq-", "-q"}, {"-q.atr"}, true},
        placement_case{"test_long", {"a", "--test"}, {}, false},
        placement_case{"list_long", {"--list", "coll", "-r"}, {}, false},
        placement_case{"json_after_the_name", {"a", "-m", "--json"}, {"a.atr"}, false},
        placement_case{"force_long", {"--force", "a"}, {"a.atr"}, false}),
    expander_test::row_name{});

struct bad_case {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // after "atrexpand: "
};

void PrintTo(const bad_case& c, std::ostream* os) { *os << c.name; }

class many_refusals : public ::testing::TestWithParam<bad_case> {};

// The folder holds archives that these command lines could expand, so an unchanged listing shows
// that the switches were checked before any work began.
TEST_P(many_refusals, name_the_switch_and_touch_nothing) {
    const bad_case& c = GetParam();
    temp_dir dir;
    put_many_fixture(dir);
    // Gives the --files-from rows a list that exists, so their refusal comes from the repeated
    // switch and not from a missing file.
    write_file(dir.file("names"), to_bytes("a\n"));
    std::vector<std::string> before = listing(dir);
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The row holds only the message; refused() makes the whole expected text of standard error
    // from it.
    EXPECT_EQ(r.err, expander_test::refused(c.message));
    EXPECT_EQ(listing(dir), before);
}

// Switches are named as they were typed: "-t and -l", but "--list and --force". Their order in the
// message need not be that of the command line: "--extract" before "-l" is reported as "-l and
// --extract". An unknown letter is taken out of its group, so "-mqz" gives '-z', and an unknown
// long name is shown without its value. An unknown switch wins over a later --help. For --join,
// "x.atr" does not count as a part, so "a" and "x.atr" are one part too few.
INSTANTIATE_TEST_SUITE_P(
    combinations, many_refusals,
    ::testing::Values(
        bad_case{"unknown_long_name", {"-m", "a", "--recurse"}, "unknown switch '--recurse'"},
        bad_case{"unknown_long_name_with_value", {"--recurse=yes", "-r", "coll"}, "unknown switch '--recurse'"},
        bad_case{"unknown_letter_in_a_group", {"a", "-mqz"}, "unknown switch '-z'"},
        bad_case{"extract_with_m", {"-m", "a", "-x"}, "-x and -m do not go together"},
        bad_case{"extract_with_list", {"--extract", "-l", "a"}, "-l and --extract do not go together"},
        bad_case{"names_without_list", {"--names", "a"}, "--names goes only with -l"},
        bad_case{"names_with_json", {"-l", "--names", "--json", "a"}, "--names and --json do not go together"},
        bad_case{"first_wrong_switch_wins", {"-m", "--bogus", "--help", "a"}, "unknown switch '--bogus'"},
        bad_case{"m_with_output_dir_after_the_name", {"a", "-m", "--output-dir=out"}, "-m and --output-dir do not go together"},
        bad_case{"test_with_output_dir_long", {"--test", "a", "--output-dir", "out"}, "--test and --output-dir do not go together"},
        bad_case{"test_with_list", {"-l", "a", "-t"}, "-t and -l do not go together"},
        bad_case{"list_with_force", {"a", "--list", "--force"}, "--list and --force do not go together"},
        bad_case{"join_with_m", {"--join", "a", "b", "-m"}, "--join and -m do not go together"},
        bad_case{"join_with_recursive", {"--join", "a", "b", "-r"}, "--join and -r do not go together"},
        bad_case{"join_with_exclude", {"--join", "a", "b", "--exclude=x"}, "--join and --exclude do not go together"},
        bad_case{"join_of_one_part", {"a", "--join"}, "--join needs two parts or more"},
        bad_case{"join_of_one_part_and_an_image", {"--join", "a", "x.atr"}, "--join needs two parts or more"},
        bad_case{"value_for_a_plain_switch", {"-m", "a", "--json=yes"}, "--json takes no value"},
        bad_case{"exclude_without_pattern", {"-r", "coll", "--exclude"}, "--exclude needs a pattern"},
        bad_case{"empty_exclude", {"-r", "coll", "--exclude="}, "--exclude needs a pattern"},
        bad_case{"files_from_twice", {"--files-from=names", "--files-from", "names"}, "--files-from is given twice"},
        bad_case{"null_without_files_from", {"-m", "a", "-0"}, "-0 goes only with --files-from"}),
    expander_test::row_name{});

}  // namespace
