// atrexpand's walk on the fuzzer's bytes as the archive, the image in a
// memory file. Beyond the sanitizers it checks what every run must leave: an
// outcome that a walk from memory can give and that agrees with the walk's
// state (success only after a pass; a refused first byte before any image),
// no failed image write, and an image that is empty or starts with one of
// the three headers and holds its whole zero-filled sector area, reaching no
// further than sector 65535 can. Then the same walk into an image made in
// memory, as the many forms make it, must give the same image
// (check_memory_image).
#include <cstring>

#include "in_memory.h"

namespace {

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
    static fuzz::memory_file image("image");
    fuzz::atrexpand_run r = fuzz::atrexpand_in_memory(data, size, image);

    fuzz::check(r.outcome_ok, "an outcome that a walk from memory gives, agreeing with the walk's state");
    fuzz::check(r.image_ok, "image writes to memory never fail");
    fuzz::check(r.exit_code != 0 || (r.done && r.header_written), "success only after a pass");
    fuzz::check_memory_image(data, size, r, image);
    long written = image.size();
    if (!r.header_written) {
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
    fuzz::check(written >= d->size && written <= largest_image,
                "image holds its sector area, no more than sector 65535 reaches");
    return 0;
}
