// The sample archive shipped with the project: it is what its description
// says, and it expands into the known image.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// The image's SHA-256, and that of each of its sectors that is not all zero.
const char* const image_sha256 = "48decca1136254d904082efda2834b66a1842de264d0b1362692b99f4c54c574";
// Keys are sector numbers counted from 1. A number absent here is expected to be 128 zero bytes,
// which first_differing_sector compares directly instead of hashing. Equal hashes, as for 4, 5 and
// 6, mean equal contents.
const std::map<unsigned, std::string> sector_sha256 = {
    {1, "e9401ff74de7a22406698fda14b9ee96be26479c6f0ad890d3e8e1c3f51f85f4"},
    {2, "bea9726e6640015b88bd77f2a391f501a47a915f549e007596fef7e91cbc4763"},
    {3, "e4621342310edb2612374e1d3c5af191757da173fb15355562cda9e6dd4b31a3"},
    {4, "c60a327471542ff4716ec0896bf9455f79f9ab8198e6ce87a6ae3126fc0183d1"},
    {5, "c60a327471542ff4716ec0896bf9455f79f9ab8198e6ce87a6ae3126fc0183d1"},
    {6, "c60a327471542ff4716ec0896bf9455f79f9ab8198e6ce87a6ae3126fc0183d1"},
    {20, "7515adbd661a2d40d6d47628e6c157e15659763521f4b1cc6bade357c44c6b6b"},
    {21, "6498c4e4af367b866c229c2a24450a204d96f3512b31209f0f8fab42e24af6eb"},
    {22, "6498c4e4af367b866c229c2a24450a204d96f3512b31209f0f8fab42e24af6eb"},
    {23, "471fb943aa23c511f6f72f8d1652d9c880cfa392ad80503120547703e56a2be5"},
    {361, "fd1ef0de42b2e976045ee3725e6f9e4d2ef0c47f56d1f470b0a76cc57c8bc523"},
    {362, "fd1ef0de42b2e976045ee3725e6f9e4d2ef0c47f56d1f470b0a76cc57c8bc523"},
};

// SHA-256 of each file in `dir`, by sha256sum in one run: file name to hash.
std::map<std::string, std::string> sha256_of(const temp_dir& dir, const std::vector<std::string>& names) {
    // The names are relative to the working directory, so sha256sum prints them bare and they can
    // serve as the map's keys unchanged.
    run_result r = run("/usr/bin/sha256sum", names, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> sums;
    std::istringstream lines(r.out);
    // Extraction splits at white space, so a file name containing a space would break the pairing
    // of hash and name.
    std::string hash, name;
    while (lines >> hash >> name) sums[name] = hash;
    return sums;
}

// The first sector that differs from the known image, or 0.
unsigned first_differing_sector(const bytes& image) {
    temp_dir dir;
    std::vector<std::string> names;
    // The listed sectors are all written out first, so that a single sha256sum process hashes them
    // together.
    for (const auto& [s, hash] : sector_sha256) {
        names.push_back("sector" + std::to_string(s));
        write_file(dir.file(names.back()), sector(image, s, 128));
    }
    std::map<std::string, std::string> sums = sha256_of(dir, names);
    // Sectors count from 1 and are tried in ascending order, so the lowest difference is returned
    // and 0 stays free to mean none.
    for (unsigned s = 1; s <= 720; ++s) {
        auto known = sector_sha256.find(s);
        bool same = known == sector_sha256.end() ? sector(image, s, 128) == fill(128, 0)
                                                 : sums["sector" + std::to_string(s)] == known->second;
        if (!same) return s;
    }
    return 0;
}

TEST(sample, archive_matches_its_description_and_expands_to_the_known_image) {
    std::ifstream in(std::string(SOURCE_DIR) + "/samples/sample.txt");
    std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(description.empty());
    // The description is assembled afresh and compared byte for byte, so changing either sample
    // file without the other fails here.
    EXPECT_EQ(read_file(std::string(SOURCE_DIR) + "/samples/sample.dcm"), build_archive(description));

    temp_dir dir;
    run_result r = run(ATREXPAND_PATH, {"-q", std::string(SOURCE_DIR) + "/samples/sample.dcm", dir.file("s.atr")}, dir.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    bytes image = read_file(dir.file("s.atr"));
    // A wrong length ends the test here, because the sector comparison below reads all 720
    // sectors.
    ASSERT_EQ(image.size(), single_density_image_size);
    EXPECT_EQ(slice(image, 0, 16), atr_header(single_density));
    // The streamed message is evaluated only when the hashes differ, so the search for the sector
    // costs nothing on success.
    EXPECT_EQ(sha256_of(dir, {"s.atr"})["s.atr"], image_sha256)
        << "the first sector that differs from the known image: " << first_differing_sector(image);
    // This runs even when the whole hash matches, which keeps the sector table in agreement with
    // image_sha256.
    EXPECT_EQ(first_differing_sector(image), 0u);
}

}  // namespace
