// Standard output closed or a full device (/dev/full): the rows of
// standard_output_cases.h that only a POSIX system gives.
#include <gtest/gtest.h>

#include "standard_output_cases.h"

namespace {

void closed(run_options& o) { o.close_stdout = true; }
void full_device(run_options& o) { o.stdout_path = "/dev/full"; }

INSTANTIATE_TEST_SUITE_P(outputs, standard_output,
                         ::testing::Values(output_case{"closed", closed, "Bad file descriptor", false},
                                           output_case{"closed_quiet", closed, "", true},
                                           output_case{"full_device", full_device, "No space left on device", false},
                                           output_case{"full_device_quiet", full_device, "", true}),
                         row_name());

}  // namespace
