// PARTCONV with standard output closed: its report cannot be shown, the exit
// code still tells.
#include <gtest/gtest.h>

#include "partconv_faults.h"

namespace hardening {

INSTANTIATE_TEST_SUITE_P(files, partconv_faults,
                         ::testing::Values(partconv_fault{"standard_output_closed", "a.dcm", "new.atr", 6, "", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace hardening
