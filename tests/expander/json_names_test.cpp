// File names in JSON: well-formed UTF-8 stays a plain string; any other name
// comes back byte for byte from its base64 field after the object has been
// written out and read in again, and its shown form marks each bad byte.
#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json_names.h"
#include "process.h"

namespace {

using namespace atrexpand;
using nlohmann::json;

const std::string replacement = "\xEF\xBF\xBD";

// The object as another program would get it: written out (dump's strict
// default, which throws on a string that is not UTF-8) and parsed again.
json written_and_read(const json& object) {
    std::string text;
    EXPECT_NO_THROW(text = object.dump());
    return json::parse(text);
}

// The bytes that the system's base64 decodes from `text`.
std::string decoded(const std::string& text) {
    testsupport::run_result r = testsupport::run("/usr/bin/env", {"base64", "-d"}, "", text);
    EXPECT_EQ(r.exit_code, 0) << text << ": " << r.err;
    return r.out;
}

struct name_case {
    const char* name;
    std::string bytes;
    std::string shown = "";  // the display form of a malformed name
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.name; }

std::string case_name(const ::testing::TestParamInfo<name_case>& info) { return info.param.name; }

class well_formed_names : public ::testing::TestWithParam<name_case> {};

TEST_P(well_formed_names, stay_plain_strings) {
    const std::string& bytes = GetParam().bytes;
    EXPECT_TRUE(valid_utf8(bytes));
    json object = json::object();
    put_name(object, "name", bytes);
    json read = written_and_read(object);
    EXPECT_EQ(read, json({{"name", bytes}}));  // no name_base64 beside it
}

INSTANTIATE_TEST_SUITE_P(
    json_names, well_formed_names,
    ::testing::Values(name_case{"empty", ""}, name_case{"dos_name", "DOS.SYS"},
                      name_case{"newline_and_tab", "A\nB\tC"}, name_case{"nul_inside", std::string("A\0B", 3)},
                      name_case{"two_bytes", "caf\xC3\xA9"}, name_case{"three_bytes", "\xE2\x82\xAC"},
                      name_case{"four_bytes", "\xF0\x9F\x98\x80"},
                      // The ends of each range that the strict check narrows.
                      name_case{"last_one_byte_and_first_two_byte", "\x7F\xC2\x80"},
                      name_case{"last_two_byte_and_first_three_byte", "\xDF\xBF\xE0\xA0\x80"},
                      name_case{"around_the_surrogates", "\xED\x9F\xBF\xEE\x80\x80"},
                      name_case{"last_three_byte_and_first_four_byte", "\xEF\xBF\xBF\xF0\x90\x80\x80"},
                      name_case{"last_code_point", "\xF4\x8F\xBF\xBF"}),
    case_name);

class malformed_names : public ::testing::TestWithParam<name_case> {};

TEST_P(malformed_names, round_trip_through_base64) {
    const name_case& c = GetParam();
    EXPECT_FALSE(valid_utf8(c.bytes));
    EXPECT_EQ(utf8_for_display(c.bytes), c.shown);
    json object = {{"size", 92160}};
    put_name(object, "name", c.bytes);
    json read = written_and_read(object);
    EXPECT_EQ(read["size"], 92160);
    EXPECT_EQ(read["name"], c.shown);
    ASSERT_TRUE(read["name_base64"].is_string());
    EXPECT_EQ(decoded(read["name_base64"].get<std::string>()), c.bytes);
}

std::string shown(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += p;
    return s;
}
const std::string& r = replacement;

INSTANTIATE_TEST_SUITE_P(
    json_names, malformed_names,
    ::testing::Values(
        name_case{"lone_continuation", "\x80", r},
        name_case{"end_of_line_byte", "GAME\x9B", shown({"GAME", r})},
        name_case{"inverse_letters", "\xC1\xC2\xC3.DAT", shown({r, r, r, ".DAT"})},
        name_case{"cut_short_at_the_end", "A\xE2\x82", shown({"A", r, r})},
        name_case{"cut_short_before_a_letter", "\xE2\x82" "B", shown({r, r, "B"})},
        name_case{"overlong_two_bytes", "\xC0\xAF", shown({r, r})},
        name_case{"overlong_three_bytes", "\xE0\x80\xAF", shown({r, r, r})},
        name_case{"overlong_four_bytes", "\xF0\x80\x80\xAF", shown({r, r, r, r})},
        name_case{"high_surrogate", "\xED\xA0\x80", shown({r, r, r})},
        name_case{"low_surrogate", "\xED\xBF\xBF", shown({r, r, r})},
        name_case{"surrogate_pair", "\xED\xA0\xBD\xED\xB8\x80", shown({r, r, r, r, r, r})},
        name_case{"above_the_last_code_point", "\xF4\x90\x80\x80", shown({r, r, r, r})},
        name_case{"five_byte_lead", "\xF8\x88\x80\x80\x80", shown({r, r, r, r, r})},
        name_case{"fe_and_ff", "\xFE\xFF", shown({r, r})},
        name_case{"good_around_bad", "caf\xC3\xA9\x80\xE2\x82\xAC", shown({"caf\xC3\xA9", r, "\xE2\x82\xAC"})},
        name_case{"newline_and_bad_byte", "A\n\x9B", shown({"A\n", r})},
        name_case{"nul_and_bad_byte", std::string("\0\xFF", 2), shown({std::string(1, '\0'), r})}),
    case_name);

TEST(json_name_fields, a_name_ends_where_its_view_does) {
    // A name taken from a larger buffer, here cut inside the sequence for U+20AC.
    std::string_view cut("\xE2\x82\xAC", 2);
    EXPECT_FALSE(valid_utf8(cut));
    EXPECT_EQ(utf8_for_display(cut), r + r);
    json object;
    put_name(object, "name", cut);
    EXPECT_EQ(decoded(written_and_read(object)["name_base64"].get<std::string>()), cut);
}

TEST(json_name_fields, a_later_well_formed_name_drops_the_base64_field) {
    json object;  // null becomes an object
    put_name(object, "name", "\x9B");
    ASSERT_TRUE(object.contains("name_base64"));
    put_name(object, "name", "DOS.SYS");
    EXPECT_EQ(object, json({{"name", "DOS.SYS"}}));
}

TEST(json_name_fields, fields_of_two_names_stay_apart) {
    json object;
    put_name(object, "archive", "\xFF");
    put_name(object, "image", "ok");
    EXPECT_EQ(object, json({{"archive", r}, {"archive_base64", "/w=="}, {"image", "ok"}}));
}

TEST(json_lines, one_line_per_value_that_parses_back) {
    json object;
    put_name(object, "name", "A\nB\x9B");
    object["sizes"] = {1, 2};
    std::string line = json_line(object);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(json::parse(line), object);
}

TEST(json_lines, a_string_that_is_not_utf8_comes_out_marked) {
    json object = {{"raw", "A\xFF" "B"}};  // put in without put_name
    std::string line;
    ASSERT_NO_THROW(line = json_line(object));
    EXPECT_EQ(json::parse(line)["raw"], "A" + r + "B");
}

}  // namespace
