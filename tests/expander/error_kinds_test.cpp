// --json's error member: each failure's kind and the errno value the system
// gave, made to happen one by one. The kinds that only a failing system call
// can give (a failed write, creation or close) are made in the fault matrix
// and the in-process tests.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdlib.h>

#include <gpg-error.h>

#include <nlohmann/json.hpp>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

struct kind_case {
    const char* name;
    std::function<void(const temp_dir&)> setup;  // makes x.dcm (or what stands for it)
    std::vector<std::string> args;               // before --json
    std::string kind;
    int error_number;          // 0: null
    std::string message = "";  // "": only that it is the reason
    bool fips_mode = false;    // libgcrypt forced into FIPS mode
};

void PrintTo(const kind_case& c, std::ostream* os) { *os << c.name; }

void archive(const temp_dir& d, const std::string& name, const std::string& description) {
    write_file(d.file(name), build_archive(description));
}

std::function<void(const temp_dir&)> archive_x(std::string description) {
    return [description](const temp_dir& d) { archive(d, "x.dcm", description); };
}

class error_kinds : public ::testing::TestWithParam<kind_case> {};

TEST_P(error_kinds, name_the_failure_and_its_errno_value) {
    const kind_case& c = GetParam();
#ifdef WINDOWS_PROGRAMS
    if (c.fips_mode)
        GTEST_SKIP() << "under Wine a run with LIBGCRYPT_FORCE_FIPS_MODE set ends the Wine server that the tests "
                        "running beside it share";
#endif
    temp_dir dir;
    c.setup(dir);
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.fips_mode) ::setenv("LIBGCRYPT_FORCE_FIPS_MODE", "1", 1);
    run_result r = run(ATREXPAND_PATH, args, dir.path);
    if (c.fips_mode) ::unsetenv("LIBGCRYPT_FORCE_FIPS_MODE");
    EXPECT_EQ(r.exit_code, 1);
    std::string first = r.out.substr(0, r.out.find('\n'));
    nlohmann::json o = nlohmann::json::parse(first);
    ASSERT_TRUE(o.contains("error")) << first;
    EXPECT_EQ(o["outcome"], "failed");
    EXPECT_EQ(o["error"]["kind"], c.kind);
    EXPECT_EQ(o["error"]["errno"], c.error_number ? nlohmann::json(c.error_number) : nlohmann::json(nullptr));
    EXPECT_EQ(o["error"]["message"], o["reason"]);
    if (!c.message.empty()) {
        EXPECT_EQ(o["error"]["message"], c.message);
    }
}

const std::vector<kind_case> kinds = {
        kind_case{"open_failed", [](const temp_dir&) {}, {"-m", "x"}, "open_failed", ENOENT},
        kind_case{"is_folder", [](const temp_dir& d) { std::filesystem::create_directory(d.file("x")); },
                  {"-m", "x/"}, "is_folder", 0},
        kind_case{"not_an_archive", archive_x("41 00"), {"-m", "x"}, "not_an_archive", 0},
        kind_case{"empty", archive_x(""), {"-t", "x"}, "empty", 0},
        kind_case{"atr_image", archive_x("96 02 80 16 80 00 00 00"), {"-m", "x"}, "atr_image", 0},
        kind_case{"multi_part", archive_x("pass9 00 @1 raw 11*128 @2 end"), {"-m", "x"}, "multi_part", 0},
        // Parts of a split archive named alone: a middle one, the last one.
        kind_case{"middle_part", archive_x("pass9 03 @30 raw 03*128 @31 end"), {"-t", "x"}, "middle_part", 0},
        kind_case{"later_part", archive_x("pass9 84 @40 raw 04*128 @41 end"), {"-m", "x"}, "later_part", 0},
        kind_case{"early_end", archive_x("pass 80 @1 raw 11*128 @2"), {"-m", "x"}, "early_end", 0},
        kind_case{"unknown_block", archive_x("pass 80 @1 42"), {"-m", "x"}, "unknown_block", 0},
        kind_case{"pass_not_ended", archive_x("pass 00 @1 pass 80 @1 end"), {"-m", "x"}, "pass_not_ended", 0},
        kind_case{"bad_density", archive_x("pass 90 @1 end"), {"-m", "x"}, "bad_density", 0},
        // libgcrypt in FIPS mode refuses MD5 and CRC-32 as algorithms it
        // does not offer.
        kind_case{"checksum_failed", archive_x(good), {"-m", "x"}, "checksum_failed", 0,
                  std::string("the checksum library libgcrypt cannot compute the checksums: ") +
                      gpg_strerror(GPG_ERR_DIGEST_ALGO),
                  true},
        kind_case{"own_image", [](const temp_dir& d) { archive(d, "x.atr", good); }, {"-m", "x.atr"}, "own_image",
                  0},
        kind_case{"differs",
                  [](const temp_dir& d) {
                      archive(d, "x.dcm", good);
                      write_file(d.file("x.atr"), blank_image(single_density));
                  },
                  {"-m", "x"}, "differs", 0},
        kind_case{"not_an_image",
                  [](const temp_dir& d) {
                      archive(d, "x.dcm", good);
                      std::filesystem::create_directory(d.file("x.atr"));
                  },
                  {"-m", "x"}, "not_an_image", 0},
        kind_case{"image_place_taken",
                  [](const temp_dir& d) {
                      std::filesystem::create_directories(d.file("in/sub"));
                      archive(d, "in/sub/x.dcm", good);
                      std::filesystem::create_directory(d.file("out"));
                      write_file(d.file("out/sub"), bytes{'f'});  // a file where the folder would be
                  },
#ifdef WINDOWS_PROGRAMS
                  // Windows looks the image up in the file's place without
                  // a word; its folder is then what cannot be made.
                  {"-r", "--output-dir=out", "in"}, "folder_failed", EEXIST}
#else
                  {"-r", "--output-dir=out", "in"}, "check_failed", ENOTDIR},
        // A folder opens on POSIX systems; its read fails.
        kind_case{"read_error", [](const temp_dir& d) { std::filesystem::create_directory(d.file("x.dcm")); },
                  {"-m", "x"}, "read_error", EISDIR}
#endif
};

INSTANTIATE_TEST_SUITE_P(each, error_kinds, ::testing::ValuesIn(kinds), row_name{});

}  // namespace
