// Both programs on one archive built from the fuzzer's bytes as choices, in
// the forms whose decoding the two share (tests/support/agreeable_archive.h):
// both must succeed and write the same disk, the headers differing only in
// the enhanced-density paragraph count (atrexpand 0x2080, PARTCONV 0x2300).
#include <algorithm>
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

// The image's bytes, the enhanced-density header given PARTCONV's paragraph
// count so that the two programs' images compare whole.
std::vector<std::uint8_t> comparable(std::vector<std::uint8_t> atr) {
    if (atr.size() > 16 && atr[2] == 0x80 && atr[3] == 0x20 && atr[4] == 0x80) {
        atr[2] = 0x00;
        atr[3] = 0x23;
    }
    return atr;
}

// What the fuzzer's choices do to the archive after it is made.
enum class damage { none, cut, trailing_bytes };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::memory_file atr_image("atr"), partition_image("partition");
    byte_choices choices{data, size};
    const auto what = static_cast<damage>(choices.pick(0, 2));
    std::vector<std::uint8_t> archive = testsupport::agreeable_archive(choices);
    if (what == damage::cut) {
        archive.resize(static_cast<std::size_t>(choices.pick(0, static_cast<int>(archive.size()) - 1)));
    } else if (what == damage::trailing_bytes) {
        for (int n = choices.pick(1, 64); n > 0; --n) archive.push_back(choices.byte());
    }

    fuzz::atrexpand_run a = fuzz::atrexpand_in_memory(archive.data(), archive.size(), atr_image);
    fuzz::partconv_run p = fuzz::partconv_in_memory(archive.data(), archive.size(), partition_image);
    std::vector<std::uint8_t> atr = comparable(contents(atr_image)), partition = contents(partition_image);
    if (what == damage::cut) {
        // An archive that ends before its last pass's end: both fail, and
        // both keep the image made so far. Cut between two blocks (PARTCONV's
        // status 1) it is one image; cut inside a block (error 100) the
        // sector that the block was making may differ, atrexpand keeping
        // what it decoded of it.
        fuzz::check(a.exit_code == 1 && (p.exit_code == 1 || p.exit_code == 100), "a cut archive: both programs fail");
        fuzz::check(a.header_written == p.header_written, "a cut archive: both make an image or neither");
        fuzz::check(atr.size() == partition.size(), "a cut archive: images of one length");
        std::size_t first = atr.size(), last = 0;
        for (std::size_t i = 0; i < atr.size(); ++i)
            if (atr[i] != partition[i]) {
                first = std::min(first, i);
                last = i;
            }
        if (p.exit_code == 1) fuzz::check(first == atr.size(), "a cut between blocks: the same image so far");
        else fuzz::check(first == atr.size() || last - first < 256, "a cut inside a block: the same image but for one sector");
        return 0;
    }
    // Whole, with or without bytes behind its last pass: both succeed with
    // one disk, since the last pass's end is where both stop reading.
    fuzz::check(a.exit_code == 0 && p.exit_code == 0, "both programs succeed");
    fuzz::check(atr.size() == partition.size() && atr.size() > 16, "images of one length");
    fuzz::check(atr == partition, "the same header and sector area");
    return 0;
}
