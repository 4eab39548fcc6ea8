// The system error codes that the black-box tests cannot bring about, and the
// rule for codes outside the table.
#include <cerrno>
#include <gtest/gtest.h>

#include "runtime_error.h"

namespace {

TEST(ErrorNumbers, SystemCodesMapOntoRunTimeErrors) {
    struct row {
        int system_error, error_number;
    };
    for (row r : {row{ENFILE, 4}, row{EPERM, 5}, row{EDQUOT, 101}, row{EROFS, 150}, row{ENODEV, 152},
                  row{EIO, 162},
                  row{ELOOP, ELOOP}, row{ENAMETOOLONG, ENAMETOOLONG},  // any other: its own value
                  row{0, 162}, row{300, 162}})
        EXPECT_EQ(partconv::error_number_for(r.system_error), r.error_number) << "errno " << r.system_error;
}

}  // namespace
