// A file of the user's named like a temporary name of ours is no leftover:
// a many-form run that writes into its folder tells it and leaves it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// Named like a temporary name, but no file of ours: a file of the user's
// (text, or empty), a folder, a link. Each is told and left; also in an
// output folder. A name of another shape is not looked at.
#ifdef WINDOWS_PROGRAMS
const std::vector<std::string> look_alikes = {".atrexpand-12-1.tmp", ".atrexpand-12-2.tmp", ".atrexpand-12-3.tmp"};
const std::string other_shape = ".atrexpand-x.tmp";
#else
const std::vector<std::string> look_alikes = {".atrexpand-abc123", ".atrexpand-empty0", ".atrexpand-dir000",
                                              ".atrexpand-link00"};
const std::string other_shape = ".atrexpand-short";
#endif

TEST(leftovers, that_only_look_like_one_stay) {
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    write_file(dir.file("out/" + look_alikes[0]), to_bytes("my notes"));
    write_file(dir.file("out/" + look_alikes[1]), {});
    ASSERT_EQ(::chmod(dir.file("out/" + look_alikes[1]).c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.file("out/" + look_alikes[2]).c_str(), 0755), 0);
    if (look_alikes.size() > 3) {
        ASSERT_EQ(::symlink("nowhere", dir.file("out/" + look_alikes[3]).c_str()), 0);
    }
    write_file(dir.file("out/" + other_shape), {});
    write_file(dir.file("a.dcm"), build_archive(good));
    run_result r = run(ATREXPAND_PATH, {"--output-dir", "out", "a"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const std::string& name : look_alikes) {
        std::string line = "out" + sep + name + ": named like a temporary file, but not one; left alone\n";
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
        EXPECT_TRUE(exists(dir.file("out/" + name))) << name;
    }
    EXPECT_EQ(r.err.find(other_shape), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("out/" + look_alikes[0])), to_bytes("my notes"));
    EXPECT_TRUE(exists(dir.file("out/a.atr")));
}

}  // namespace
