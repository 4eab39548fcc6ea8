// Switch groups, file names and the names derived from them.
#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>

#include "expander_test_support.h"

namespace {

using namespace testsupport;

const char* const one_pass = "pass 80 @1 raw 11*128 @2 end";
const std::string usage = expander_test::short_usage;
const std::string success_tail = " has been successfully decompressed.\n";

struct naming_case {
    std::vector<std::string> args;
    std::string archive;  // the name the archive is put under
    std::string image;    // the name the image must appear under
    bool verbose;
};

// A command line as a test name: small letters and digits as they are, a
// run of capitals as "upper" and its letters in small ones, the other
// characters spelled out, every part joined by '_' ({"-Qq", "game."}:
// "dash_upper_q_q_game_dot"); no argument at all is "none".
std::string command_line_name(const std::vector<std::string>& args) {
    std::string name;
    auto part = [&name](const std::string& p) { name += (name.empty() ? "" : "_") + p; };
    for (const std::string& a : args) {
        std::string word;
        bool capitals = false;  // the word is a run of capitals
        auto end_word = [&] {
            if (!word.empty()) part(capitals ? "upper_" + word : word);
            word.clear();
        };
        for (char ch : a) {
            const auto c = static_cast<unsigned char>(ch);
            if (std::isalnum(c)) {
                if (bool capital = std::isupper(c); capital != capitals) {
                    end_word();
                    capitals = capital;
                }
                word += static_cast<char>(std::tolower(c));
                continue;
            }
            end_word();
            switch (ch) {
                case '-': part("dash"); break;
                case '.': part("dot"); break;
                case '/': part("slash"); break;
                case '?': part("query"); break;
                default: part("char" + std::to_string(c));
            }
        }
        end_word();
    }
    return name.empty() ? "none" : name;
}

void PrintTo(const naming_case& c, std::ostream* os) {
    for (std::size_t i = 0; i < c.args.size(); ++i) *os << (i ? " \"" : "\"") << c.args[i] << '"';
}

class names : public ::testing::TestWithParam<naming_case> {};

TEST_P(names, archive_is_read_from_and_image_written_to_derived_names) {
    const naming_case& c = GetParam();
    temp_dir dir;
    for (const char* folder : {"disks.old", "v1.0", "d.x"}) ::mkdir(dir.file(folder).c_str(), 0755);
    write_file(dir.file(c.archive), build_archive(one_pass));
    run_result r = run(ATREXPAND_PATH, c.args, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(exists(dir.file(c.image)));
    EXPECT_EQ(file_size(dir.file(c.image)), 92176);
    if (c.verbose) {
        EXPECT_NE(r.out.find("\r" + c.image + success_tail), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.out, "");
    }
}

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
    std::string err;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
    for (std::size_t i = 0; i < c.args.size(); ++i) *os << (i ? " \"" : "\"") << c.args[i] << '"';
}

class refusals : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refusals, print_usage_and_create_nothing) {
    temp_dir dir;
    write_file(dir.file("game.dcm"), build_archive(one_pass));
    run_result r = run(ATREXPAND_PATH, GetParam().args, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_FALSE(exists(dir.file("game.atr")));
}

INSTANTIATE_TEST_SUITE_P(
    command_lines, refusals,
    ::testing::Values(refusal_case{{}, usage}, refusal_case{{"-q"}, usage}, refusal_case{{"-q", "--"}, usage},
                      refusal_case{{"game", "out", "more"}, usage},
                      refusal_case{{"-x", "game"}, "Unsupported switch:  x\n" + usage},
                      refusal_case{{"-qx", "game"}, "Unsupported switch:  x\n" + usage},
                      // Switches are read group by group up to the first failure.
                      refusal_case{{"-q", "-?", "game"}, "Unsupported switch:  ?\n" + usage},
                      // A name that ends in a separator is a folder's: never "d/.dcm" or "d/.atr".
                      refusal_case{{"d/"}, "I can't read \"d/\", it is a folder.\n"},
                      refusal_case{{"game", "d/"}, "I can't use \"d/\" for output, it is a folder.\n"}),
    [](const auto& info) { return command_line_name(info.param.args); });

}  // namespace
