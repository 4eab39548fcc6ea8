// Both programs on one archive built from the fuzzer's bytes as choices, in
// the forms whose decoding the two share (tests/support/agreeable_archive.h):
// both must succeed and write the same disk, the headers differing only in
// the enhanced-density paragraph count (atrexpand 0x2080, PARTCONV 0x2300).
#include <vector>

#include "agreeable_archive.h"
#include "in_memory.h"

namespace {

// Choices taken from the fuzzer's bytes; once they run out, the smallest.
struct byte_choices {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    unsigned next() { return at < size ? data[at++] : 0; }
    int pick(int low, int high) {
        unsigned range = static_cast<unsigned>(high - low) + 1;
        unsigned v = next();
        if (range > 256) v = v << 8 | next();
        return low + static_cast<int>(v % range);
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }
};

std::vector<std::uint8_t> contents(const fuzz::memory_file& f) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(f.size()));
    fuzz::check(b.empty() || f.read_at(b.data(), b.size(), 0), "image readable");
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::memory_file atr_image("atr"), partition_image("partition");
    byte_choices choices{data, size};
    std::vector<std::uint8_t> archive = testsupport::agreeable_archive(choices);

    fuzz::atrexpand_run a = fuzz::atrexpand_in_memory(archive.data(), archive.size(), atr_image);
    fuzz::partconv_run p = fuzz::partconv_in_memory(archive.data(), archive.size(), partition_image);
    fuzz::check(a.exit_code == 0 && p.exit_code == 0, "both programs succeed");

    std::vector<std::uint8_t> atr = contents(atr_image), partition = contents(partition_image);
    fuzz::check(atr.size() == partition.size() && atr.size() > 16, "images of one length");
    bool enhanced = atr[2] == 0x80 && atr[3] == 0x20 && atr[4] == 0x80;
    if (enhanced) {
        fuzz::check(partition[2] == 0x00 && partition[3] == 0x23, "PARTCONV's enhanced header: 0x2300 paragraphs");
        atr[2] = partition[2];
        atr[3] = partition[3];
    }
    fuzz::check(atr == partition, "the same header and sector area");
    return 0;
}
