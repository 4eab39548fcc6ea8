// PARTCONV's faults that its own suite leaves out, a table whose rows differ
// in what they need: an unreadable archive and a read-only folder need Unix
// permissions (permissions_test.cpp), a closed standard output a POSIX
// system (closed_output_test.cpp). Included once in each of those executables.
#pragma once

#include <gtest/gtest.h>

#include "faults_support.h"

namespace hardening {

// PARTCONV's faults that its own suite leaves out. The archive is opened
// before the image is made, so an archive that cannot be read leaves no image.
struct partconv_fault {
    const char* name;
    const char* archive;
    const char* image;
    int number;
    const char* place;  // "": the report cannot be shown
    bool as_nobody = false;
    bool close_stdout = false;
};

inline void PrintTo(const partconv_fault& c, std::ostream* os) { *os << c.name; }

class partconv_faults : public ::testing::TestWithParam<partconv_fault> {};

TEST_P(partconv_faults, each_ends_with_its_error_number_and_no_image) {
    const partconv_fault& c = GetParam();
    temp_dir dir;
    ::chmod(dir.path.c_str(), 0777);
    write_file(dir.file("a.dcm"), build_archive(good));
    ::chmod(dir.file("a.dcm").c_str(), 0644);
    write_file(dir.file("secret.dcm"), build_archive(good));
    ::chmod(dir.file("secret.dcm").c_str(), 0);
    ::mkdir(dir.file("locked").c_str(), 0555);

    run_options o;
    o.argv = {PARTCONV_PATH, c.archive, c.image};
    o.cwd = dir.path;
    // Constructed in place: assigning a C string to the optional makes
    // GCC 12 at -O3 warn (-Wrestrict) falsely inside std::string's copy.
    o.input.emplace("\n");
    o.as_nobody = c.as_nobody;
    o.close_stdout = c.close_stdout;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, c.number);
    EXPECT_EQ(r.signal, 0);
    if (*c.place != 0) {
        EXPECT_TRUE(reports(r, c.number, c.place));
    }
    EXPECT_FALSE(exists(dir.file(c.image)));
    EXPECT_EQ(read_file(dir.file("a.dcm")), build_archive(good));
}

}  // namespace hardening
