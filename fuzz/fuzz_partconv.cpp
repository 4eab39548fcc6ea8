// PARTCONV's walk on the fuzzer's bytes as the archive, the image in memory
// and the console lines written to /dev/null. Beyond the sanitizers it checks
// what every run must leave: an orderly end (0, 1) or error 100 for an archive
// that ends too early, and an image that is empty or exactly one fixed header
// and its sector area, since sectors outside the disk are skipped.
#include "decoding/partition_writer.h"
#include "in_memory.h"

namespace {

struct density {
    const partconv::partition_header* header;
    long size;
};
const density densities[] = {
    {&partconv::single_density_header, 92176},
    {&partconv::double_density_header, 184336},
    {&partconv::enhanced_density_header, 133136},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::memory_file image("image");
    fuzz::partconv_run r = fuzz::partconv_in_memory(data, size, image);

    fuzz::check(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 100, "orderly end or error 100");
    fuzz::check(r.console_ok, "console to /dev/null never fails");
    long written = image.size();
    if (!r.header_written) {
        fuzz::check(written == 0, "no pass numbered 1, no image bytes");
        return 0;
    }
    partconv::partition_header header{};
    fuzz::check(image.read_at(header.data(), header.size(), 0), "header readable");
    const density* d = nullptr;
    for (const density& k : densities)
        if (header == *k.header) d = &k;
    fuzz::check(d != nullptr, "one of the three fixed headers");
    fuzz::check(written == d->size, "image is exactly its header and sector area");
    return 0;
}
