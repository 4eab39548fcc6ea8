// The name the program shows for itself comes from argv[0], which only a
// native run chooses (Wine passes the .exe's own path).
#include <gtest/gtest.h>

#include "expander_test_support.h"

namespace {

using namespace testsupport;

TEST(program_name, is_cut_at_the_last_slash_or_backslash) {
    temp_dir dir;
    for (const char* arg0 : {"C:\\tools\\ATREXP.EXE", "/usr/local/bin/atrexp", "dir\\sub/x.y"}) {
        run_options o;
        o.exec_path = ATREXPAND_PATH;
        o.argv = {arg0};
        o.cwd = dir.path;
        run_result r = run(o);
        std::string name = std::string(arg0).substr(std::string(arg0).find_last_of("/\\") + 1);
        EXPECT_EQ(r.err, name + " 1.2 by dcm-tools@example.org\n" + name + " [-q] input[.dcm] [output[.atr]]\n");
    }
}

}  // namespace
