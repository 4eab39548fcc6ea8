// The rule for the system error codes outside the table: each is reported as
// its own value, and a code no run-time error number can hold as general failure.
#include <cerrno>
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

struct code_case {
    const char* name;
    int system_error;
    int error_number;
};

void PrintTo(const code_case& c, std::ostream* os) { *os << c.name; }

class error_numbers : public ::testing::TestWithParam<code_case> {};

TEST_P(error_numbers, codes_outside_the_table) {
    const code_case& c = GetParam();
    EXPECT_EQ(partconv::error_number_for(c.system_error), c.error_number);
}

INSTANTIATE_TEST_SUITE_P(rules, error_numbers,
                         ::testing::Values(code_case{"own_value_loop", ELOOP, ELOOP},
                                           code_case{"own_value_name_too_long", ENAMETOOLONG, ENAMETOOLONG},
                                           code_case{"zero_is_general_failure", 0, 162},
                                           code_case{"above_254_is_general_failure", 300, 162}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
