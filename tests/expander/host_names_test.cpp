// The rule that names an extracted DOS file on the host: a table of DOS
// names and the names they get, the way back, and names that meet.
#include <gtest/gtest.h>

#include <random>

#include "catalogue/host_names.h"

namespace {

using atrexpand::dos_name_of;
using atrexpand::host_name;

// One row of the rule's table. The parts may be given short or already blank-padded, as in "B  ".
// The label also becomes the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct name_case {
    const char* what;
    std::string name, extension;
    std::string host;
};

// Without this, gtest would dump a failing row as raw bytes.
void PrintTo(const name_case& c, std::ostream* os) { *os << c.what; }

class host_names : public ::testing::TestWithParam<name_case> {};

TEST_P(host_names, follow_the_rule_and_decode_back) {
    const name_case& c = GetParam();
    EXPECT_EQ(host_name(c.name, c.extension), c.host);
    std::optional<atrexpand::dos_name> back = dos_name_of(c.host);
    ASSERT_TRUE(back) << c.host;
    // Decoding returns the parts at their full DOS widths, 8 and 3, filled up with blanks. "DOS"
    // is therefore compared as DOS and five blanks, and an empty extension as three blanks.
    std::string name = c.name, extension = c.extension;
    name.resize(8, ' ');
    extension.resize(3, ' ');
    EXPECT_EQ(back->name, name);
    EXPECT_EQ(back->extension, extension);
    // Copy 1 stands for a host name without a "~" number.
    EXPECT_EQ(back->copy, 1u);
}

// An escape is "%" and the byte's two capital hex digits: "/" is 0x2F and gives "%2F". A reserved
// device name has just its last character escaped, so "nul" becomes "nu%6C" and keeps its case.
// The row with control bytes passes a length of 3, since the zero byte would otherwise end the
// string early.
INSTANTIATE_TEST_SUITE_P(
    rule, host_names,
    ::testing::Values(
        name_case{"plain", "DOS", "SYS", "DOS.SYS"},
        name_case{"blank_extension", "AUTORUN", "", "AUTORUN"},
        name_case{"trailing_blanks_of_each_part", "GAME    ", "B  ", "GAME.B"},
        name_case{"blank_inside_stays", "MY FILE", "T X", "MY FILE.T X"},
        name_case{"lower_case_and_digits_stay", "game1", "bas", "game1.bas"},
        name_case{"plain_punctuation_stays", "A!#$&'()", "+,;", "A!#$&'().+,;"},
        name_case{"separators", "A/B\\C", "", "A%2FB%5CC"},
        name_case{"windows_forbidden", "A:*?\"<>|", "", "A%3A%2A%3F%22%3C%3E%7C"},
        name_case{"the_escape_itself", "100%", "", "100%25"},
        name_case{"dots_in_either_part", "A.B", ".", "A%2EB.%2E"},
        name_case{"a_trailing_dot", "END.", "", "END%2E"},
        name_case{"copy_mark", "A~1", "", "A%7E1"},
        name_case{"control_bytes", std::string("\x1b\x00Z", 3), "\x7f", "%1B%00Z.%7F"},
        name_case{"inverse_video_and_graphics", "\xc1\xc2", "\x9b", "%C1%C2.%9B"},
        name_case{"a_leading_blank", " X", "", "%20X"},
        name_case{"blank_name", "", "COM", "%20.COM"},
        name_case{"all_blank", "", "", "%20"},
        name_case{"dot_dot", "..", "", "%2E%2E"},
        name_case{"reserved_con", "CON", "", "CO%4E"},
        name_case{"reserved_with_an_extension", "nul", "TXT", "nu%6C.TXT"},
        name_case{"reserved_aux_any_case", "aUx", "", "aU%78"},
        name_case{"reserved_prn", "PRN", "X", "PR%4E.X"},
        name_case{"reserved_com1_and_lpt9", "COM1", "", "COM%31"},
        name_case{"reserved_lpt9", "LPT9", "DAT", "LPT%39.DAT"},
        name_case{"reserved_conout", "CONOUT$", "", "CONOUT%24"},
        name_case{"not_reserved_com0_and_an_extension_con", "COM0", "CON", "COM0.CON"},
        name_case{"not_reserved_longer", "CONSOLE", "", "CONSOLE"}),
    [](const auto& info) { return std::string(info.param.what); });

// The number follows the name part and precedes the extension. In "CO%4E~2" the reserved name is
// still escaped although a number follows it.
TEST(host_names_copies, a_taken_name_gets_a_number_and_decodes_back) {
    EXPECT_EQ(host_name("GAME", "BAS", 2), "GAME~2.BAS");
    EXPECT_EQ(host_name("README", "", 12), "README~12");
    EXPECT_EQ(host_name("CON", "", 2), "CO%4E~2");
    std::optional<atrexpand::dos_name> back = dos_name_of("GAME~2.BAS");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "GAME    ");
    EXPECT_EQ(back->extension, "BAS");
    EXPECT_EQ(back->copy, 2u);

    // Names meet regardless of case: "game.bas" clashes with "GAME.BAS" and gets 2, and the second
    // "GAME.BAS" gets 3. Results keep the order of the input.
    auto names = atrexpand::host_names_of_folder(
        {{"GAME", "BAS"}, {"game", "bas"}, {"GAME", "BAS"}, {"GAME", "BAS2"}, {"GAME~2", "BAS"}, {"OTHER", ""}});
    std::vector<std::string> hosts;
    for (const auto& n : names) hosts.push_back(n.host);
    EXPECT_EQ(hosts, (std::vector<std::string>{"GAME.BAS", "game~2.bas", "GAME~3.BAS", "GAME.BAS2", "GAME%7E2.BAS",
                                               "OTHER"}));
    EXPECT_EQ(names[1].copy, 2u);
    // The "~2" here belongs to the DOS name itself. Its tilde is escaped as "%7E", which keeps it
    // apart from a copy number.
    EXPECT_EQ(names[4].copy, 1u);
}

// Names that no DOS name gives: decoding refuses them, so that the way back
// is one to one.
TEST(host_names_copies, names_no_dos_name_gives_are_refused) {
    // Each has another spelling or none: "A%41" escapes a plain letter, "A%7e" has a small hex
    // digit, "A~1" numbers a first copy, "A~02" has a leading zero, and "LONGNAME9" is over 8
    // characters.
    for (const char* host : {"", ".", "..", "A.", "con", "CON", "a%4e", "A%2", "A%GG", "A%7e", "LONGNAME9", "A.EXTN",
                             "A~1", "A~02", "A~", "A~2~3", "A B ", " A", "A.B.C", "A/B", "100%", "A%41"})
        EXPECT_FALSE(dos_name_of(host)) << host;
}

// Over random DOS names: every name is one path component, safe on every
// system, and decodes back to the same bytes.
TEST(host_names_copies, random_names_round_trip) {
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::string name(random() % 9, ' '), extension(random() % 4, ' ');
        // About a quarter of the characters come from these 13, which makes reserved names, dots,
        // blanks, tildes and percent signs far more frequent than random bytes would.
        for (char& c : name) c = static_cast<char>(random() % 4 == 0 ? "CONPRULT.1 ~%"[random() % 13] : random());
        for (char& c : extension) c = static_cast<char>(random());
        // About a third of the names get a copy number from 2 to 51.
        unsigned copy = random() % 3 == 0 ? 2 + random() % 50 : 1;
        std::string host = host_name(name, extension, copy);
        ASSERT_FALSE(host.empty());
        for (unsigned char c : host) {
            ASSERT_TRUE(c >= 0x20 && c < 0x7f) << host;
            ASSERT_EQ(std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)), std::string_view::npos) << host;
        }
        // Windows drops dots and blanks at the end of a name, so two different names could end up
        // as one file.
        ASSERT_NE(host.back(), '.');
        ASSERT_NE(host.back(), ' ');
        ASSERT_NE(host.front(), ' ');
        std::optional<atrexpand::dos_name> back = dos_name_of(host);
        ASSERT_TRUE(back) << host;
        // Padded only after encoding, so that host_name also sees short and empty parts.
        name.resize(8, ' ');
        extension.resize(3, ' ');
        ASSERT_EQ(back->name, name) << host;
        ASSERT_EQ(back->extension, extension) << host;
        ASSERT_EQ(back->copy, copy) << host;
    }
}

}  // namespace
