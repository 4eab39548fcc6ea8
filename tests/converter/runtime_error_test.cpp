// The rule for the system error codes outside the table: each is reported as
// its own value, and a code no run-time error number can hold as general failure.
#include <cerrno>
#include <gtest/gtest.h>

#include "converter/platform/platform.h"

namespace {

struct code_case {
    const char* name;
    int system_error;
    int error_number;
};

void PrintTo(const code_case& c, std::ostream* os) { *os << c.name; }

class ErrorNumbers : public ::testing::TestWithParam<code_case> {};

TEST_P(ErrorNumbers, CodesOutsideTheTable) {
    const code_case& c = GetParam();
    EXPECT_EQ(partconv::error_number_for(c.system_error), c.error_number);
}

INSTANTIATE_TEST_SUITE_P(Rules, ErrorNumbers,
                         ::testing::Values(code_case{"OwnValueLoop", ELOOP, ELOOP},
                                           code_case{"OwnValueNameTooLong", ENAMETOOLONG, ENAMETOOLONG},
                                           code_case{"ZeroIsGeneralFailure", 0, 162},
                                           code_case{"Above254IsGeneralFailure", 300, 162}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
