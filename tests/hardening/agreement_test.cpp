// Where their decoders agree, the two programs write the same disk: on random
// archives that keep to the forms both decode alike, the sector areas are
// identical and the headers differ only in the enhanced-density paragraph
// count (atrexpand 0x2080, PARTCONV's fixed header 0x2300).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "agreeable_archive.h"
#include "files.h"
#include "hardening_support.h"
#include "process.h"

namespace {

using namespace hardening;
using namespace testsupport;

struct images {
    bytes atr, partition;
    int atr_exit, partition_exit;
    std::string atr_err, partition_out;  // what each program said, shown when it failed
};

images expand_both(const bytes& archive) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), archive);
    images r;
    run_result atr = run(ATREXPAND_PATH, {"-q", "a.dcm", "a.atr"}, dir.path);
    run_result partition = run(PARTCONV_PATH, {"a.dcm", "a.img"}, dir.path, "\n");
    r.atr_exit = atr.exit_code;
    r.partition_exit = partition.exit_code;
    r.atr_err = atr.err;
    r.partition_out = partition.out;
    if (exists(dir.file("a.atr"))) r.atr = read_file(dir.file("a.atr"));
    if (exists(dir.file("a.img"))) r.partition = read_file(dir.file("a.img"));
    return r;
}

// Same length, same bytes, except bytes 2-3 of an enhanced-density header.
::testing::AssertionResult same_disk(const images& r) {
    if (r.atr_exit != 0 || r.partition_exit != 0)
        return ::testing::AssertionFailure() << "exit codes " << r.atr_exit << " and " << r.partition_exit
                                             << "; atrexpand said: " << r.atr_err
                                             << "; PARTCONV said: " << r.partition_out;
    if (r.atr.size() != r.partition.size() || r.atr.size() < 16)
        return ::testing::AssertionFailure() << "image sizes " << r.atr.size() << " and " << r.partition.size();
    bool enhanced = r.atr[2] == 0x80 && r.atr[3] == 0x20 && r.atr[4] == 0x80;
    for (std::size_t i = 0; i < r.atr.size(); ++i) {
        if (enhanced && (i == 2 || i == 3)) continue;
        if (r.atr[i] != r.partition[i])
            return ::testing::AssertionFailure() << "images differ at offset " << i << " (sector area from 16)";
    }
    if (enhanced && (r.partition[2] != 0x00 || r.partition[3] != 0x23))
        return ::testing::AssertionFailure() << "PARTCONV's enhanced header holds no 0x2300 paragraphs";
    return ::testing::AssertionSuccess();
}

TEST(agreement, random_archives_of_the_common_forms_give_the_same_disk) {
    // Fewer in the sanitizer build, where each run costs ten times as much.
    const int cases = sanitized_programs() ? 80 : 250;
    int enhanced = 0, sectors_written = 0;
    for (int i = 0; i < cases; ++i) {
        random_choices choices(1000 + i);
        bytes archive = agreeable_archive(choices);
        images r = expand_both(archive);
        ASSERT_TRUE(same_disk(r)) << "archive " << i << ": " << describe(archive);
        enhanced += r.atr.size() == 133136;
        for (std::size_t k = 16; k < r.atr.size(); ++k) sectors_written += r.atr[k] != 0;
    }
    // The generator must reach every density and put data on the disks.
    EXPECT_GT(enhanced, 0);
    EXPECT_GT(sectors_written, 0);
}

// The real archive is a plain one: both programs expand it to the same disk.
TEST(agreement, the_real_archive_gives_the_same_disk) {
    std::string dir = real_archives_dir();
    if (dir.empty()) GTEST_SKIP() << "no real archives: " << real_archives_path() << " is absent";
    EXPECT_TRUE(same_disk(expand_both(read_file(dir + "/mydos453-release.dcm"))));
}

}  // namespace
