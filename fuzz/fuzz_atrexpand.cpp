// atrexpand's walk on the fuzzer's bytes as the archive, the image in memory.
// Beyond the sanitizers it checks what every run must leave: exit code 0 or 1,
// no failed image write, and an image that is empty or starts with one of the
// three headers and its whole zero-filled sector area.
#include <cstring>

#include "expander.h"
#include "fuzz_common.h"

namespace {

// The furthest byte a sector can reach: sector 65535 of a 256-byte-sector disk.
constexpr long largest_image = 16 + 384 + 256L * (65535 - 4) + 256;

struct density {
    std::uint8_t header[6];
    long size;
};
constexpr density densities[] = {
    {{0x96, 0x02, 0x80, 0x16, 0x80, 0x00}, 92176},
    {{0x96, 0x02, 0x00, 0x2D, 0x00, 0x01}, 184336},
    {{0x96, 0x02, 0x80, 0x20, 0x80, 0x00}, 133136},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::memory_file archive("archive"), image("image");
    static std::FILE* null_console = std::fopen("/dev/null", "w");
    fuzz::check(null_console != nullptr, "/dev/null");

    archive.reset();
    image.reset();
    fuzz::check(size == 0 || pwrite(archive.fd, data, size, 0) == static_cast<ssize_t>(size), "archive write");

    expander e;
    e.in_name = "fuzz.dcm";
    e.out_name = "fuzz.atr";
    e.console_out = null_console;
    e.console_err = null_console;
    e.in_file = archive.stream("rb");
    e.out_file = image.stream("wb");
    int code = 1;
    if (check_first_byte(e)) code = walk(e);
    bool closed = close_files(e);

    fuzz::check(code == 0 || code == 1, "exit code is 0 or 1");
    fuzz::check(closed && e.out_errno == 0, "image writes to memory never fail");
    fuzz::check(code != 0 || (e.done && e.header_written), "success only after a pass");
    long written = image.size();
    if (!e.header_written) {
        fuzz::check(written == 0, "no pass header, no image bytes");
        return 0;
    }
    std::uint8_t header[16];
    fuzz::check(image.read_at(header, sizeof header, 0), "header readable");
    const density* d = nullptr;
    for (const density& k : densities)
        if (std::memcmp(header, k.header, 6) == 0) d = &k;
    fuzz::check(d != nullptr, "one of the three headers");
    for (int i = 6; i < 16; ++i) fuzz::check(header[i] == 0, "reserved header bytes are zero");
    fuzz::check(written >= d->size && written <= largest_image, "image holds its sector area, no more than sector 65535 reaches");
    return 0;
}
