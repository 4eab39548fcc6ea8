// The checksums of a disk image: the standards' test vectors, a pass fed in
// pieces, a hasher used again, and files checked against the system's own
// md5sum, sha1sum and gzip's CRC-32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "checksums.h"
#include "files.h"
#include "process.h"

namespace {

using namespace atrexpand;

image_checksums checksums_of(std::string_view bytes) {
    image_hasher h;
    EXPECT_EQ(hasher_begin(h), checksum_status::ok) << checksum_failure_message(h, checksum_status::library_failed);
    hasher_add(h, bytes.data(), bytes.size());
    return hasher_finish(h);
}

void expect_equal(const image_checksums& got, const image_checksums& want) {
    EXPECT_EQ(got.crc32, want.crc32);
    EXPECT_EQ(got.md5, want.md5);
    EXPECT_EQ(got.sha1, want.sha1);
}

struct vector_case {
    const char* name;
    std::string input;
    image_checksums want;
};

void PrintTo(const vector_case& c, std::ostream* os) { *os << c.name; }

class test_vectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(test_vectors, match_the_published_values) { expect_equal(checksums_of(GetParam().input), GetParam().want); }

// CRC-32's check value is that of "123456789"; MD5's and SHA-1's vectors for
// "" and "abc" are those of RFC 1321 and FIPS 180; a million 'a's is SHA-1's
// long vector, also given for MD5.
INSTANTIATE_TEST_SUITE_P(
    checksums, test_vectors,
    ::testing::Values(
        vector_case{"empty", "",
                    {"00000000", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}},
        vector_case{"abc", "abc",
                    {"352441c2", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"}},
        vector_case{"check_value", "123456789",
                    {"cbf43926", "25f9e794323b453885f5181f1b624d0b", "f7c3bc1d808e04732adf679965ccc34ca7ae3441"}},
        vector_case{"million_a", std::string(1000000, 'a'),
                    {"dc25bfbc", "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}}),
    [](const ::testing::TestParamInfo<vector_case>& info) { return std::string(info.param.name); });

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string b(size, '\0');
    for (char& c : b) c = static_cast<char>(generator() & 0xFF);
    return b;
}

TEST(checksum_pass, pieces_of_any_size_give_the_one_piece_result) {
    std::string bytes = random_bytes(200000, 1);
    image_hasher h;
    ASSERT_EQ(hasher_begin(h), checksum_status::ok);
    // Around the hashes' 64-byte blocks, empty pieces, then the rest.
    std::size_t sizes[] = {1, 0, 63, 64, 65, 0, 127, 4096, 65536, 1};
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        hasher_add(h, bytes.data() + at, size);
        at += size;
    }
    hasher_add(h, bytes.data() + at, bytes.size() - at);
    expect_equal(hasher_finish(h), checksums_of(bytes));
}

TEST(checksum_pass, a_hasher_used_again_starts_afresh) {
    image_checksums abc = checksums_of("abc");
    image_hasher h;
    ASSERT_EQ(hasher_begin(h), checksum_status::ok);
    hasher_add(h, "xyz", 3);
    expect_equal(hasher_finish(h), checksums_of("xyz"));
    ASSERT_EQ(hasher_begin(h), checksum_status::ok);
    hasher_add(h, "abc", 3);
    expect_equal(hasher_finish(h), abc);

    // A pass begun again before its end drops what it had.
    ASSERT_EQ(hasher_begin(h), checksum_status::ok);
    hasher_add(h, "xyz", 3);
    ASSERT_EQ(hasher_begin(h), checksum_status::ok);
    hasher_add(h, "abc", 3);
    expect_equal(hasher_finish(h), abc);
}

TEST(checksum_pass, without_an_open_pass_nothing_is_hashed) {
    image_hasher h;
    hasher_add(h, "abc", 3);
    expect_equal(hasher_finish(h), {});
    ASSERT_EQ(hasher_begin(h), checksum_status::ok);
    hasher_add(h, "abc", 3);
    hasher_finish(h);
    hasher_add(h, "abc", 3);  // after the pass's end
    expect_equal(hasher_finish(h), {});
}

// The output's first word: the digest of md5sum and sha1sum.
std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

struct file_case {
    const char* name;
    std::string path;  // empty: random bytes made by the test
};

void PrintTo(const file_case& c, std::ostream* os) { *os << c.name; }

class file_checksums : public ::testing::TestWithParam<file_case> {
protected:
    testsupport::temp_dir dir;
};

TEST_P(file_checksums, agree_with_the_system_tools) {
    std::string path = GetParam().path;
    if (path.empty()) {
        // Not a whole number of the read buffer's or the hashes' blocks.
        path = dir.file("image.atr");
        std::string bytes = random_bytes(3 * 65536 + 1041, 2);
        testsupport::write_file(path, testsupport::bytes(bytes.begin(), bytes.end()));
    } else if (!testsupport::exists(path)) {
        GTEST_SKIP() << path << " is absent";
    }
    testsupport::bytes contents = testsupport::read_file(path);
    image_hasher h;
    ASSERT_EQ(hasher_begin(h), checksum_status::ok);
    for (std::size_t at = 0; at < contents.size(); at += 65536)
        hasher_add(h, contents.data() + at, std::min<std::size_t>(65536, contents.size() - at));
    image_checksums sums = hasher_finish(h);

    testsupport::run_result md5 = testsupport::run("/usr/bin/env", {"md5sum", path}, dir.path);
    testsupport::run_result sha1 = testsupport::run("/usr/bin/env", {"sha1sum", path}, dir.path);
    // gzip's trailer holds the CRC-32 of the data, low byte first.
    testsupport::run_result gzip = testsupport::run("/usr/bin/env", {"gzip", "-c", path}, dir.path);
    ASSERT_EQ(md5.exit_code, 0) << md5.err;
    ASSERT_EQ(sha1.exit_code, 0) << sha1.err;
    ASSERT_EQ(gzip.exit_code, 0) << gzip.err;
    ASSERT_GE(gzip.out.size(), 8u);
    std::uint32_t crc = 0;
    for (int i = 3; i >= 0; --i) crc = crc << 8 | static_cast<std::uint8_t>(gzip.out[gzip.out.size() - 8 + i]);
    char crc_hex[9];
    std::snprintf(crc_hex, sizeof crc_hex, "%08x", crc);

    EXPECT_EQ(sums.md5, first_word(md5.out));
    EXPECT_EQ(sums.sha1, first_word(sha1.out));
    EXPECT_EQ(sums.crc32, crc_hex);
}

INSTANTIATE_TEST_SUITE_P(
    checksums, file_checksums,
    ::testing::Values(file_case{"random_image", ""},
                      file_case{"real_image", testsupport::real_archives_path() + "/mydos453-configured-dd.atr"},
                      file_case{"real_archive", testsupport::real_archives_path() + "/mydos453-release.dcm"}),
    [](const ::testing::TestParamInfo<file_case>& info) { return std::string(info.param.name); });

}  // namespace
