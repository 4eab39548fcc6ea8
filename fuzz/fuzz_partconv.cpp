// PARTCONV's walk on the fuzzer's bytes as the archive, the image in memory
// and the console lines written to /dev/null. Beyond the sanitizers it checks
// what every run must leave: an orderly end (0, 1) or error 100 for an archive
// that ends too early, and an image that is empty or exactly one fixed header
// and its sector area, since sectors outside the disk are skipped.
#include <cstring>
#include <fcntl.h>
#include <memory>

#include "checked_io.h"
#include "driver.h"
#include "fuzz_common.h"
#include "partition_writer.h"

namespace {

struct density {
    const partconv::Header* header;
    long size;
};
const density densities[] = {
    {&partconv::SingleHeader, 92176},
    {&partconv::DoubleHeader, 184336},
    {&partconv::EnhancedHeader, 133136},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::memory_file image("image");
    static int null_console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    fuzz::check(null_console >= 0, "/dev/null");

    image.reset();
    auto st = std::make_unique<partconv::converter_state>();
    partconv::AttachConsole(*st, null_console, -1);  // no console input: waits return at once
    partconv::UseArchiveBytes(*st, data, size);
    st->OutFile = image.fd;
    int code = partconv::convert(*st);
    bool flushed = partconv::FlushConsole(*st);

    fuzz::check(code == 0 || code == 1 || code == 100, "orderly end or error 100");
    fuzz::check(flushed, "console to /dev/null never fails");
    long written = image.size();
    if (!st->HeaderWritten) {
        fuzz::check(written == 0, "no pass numbered 1, no image bytes");
        return 0;
    }
    partconv::Header header{};
    fuzz::check(image.read_at(header.data(), header.size(), 0), "header readable");
    const density* d = nullptr;
    for (const density& k : densities)
        if (header == *k.header) d = &k;
    fuzz::check(d != nullptr, "one of the three fixed headers");
    fuzz::check(written == d->size, "image is exactly its header and sector area");
    return 0;
}
