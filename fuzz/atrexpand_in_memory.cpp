#include <algorithm>
#include <bitset>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "archive_format.h"
#include "decoding/expander.h"
#include "expansion/expand_one.h"
#include "in_memory.h"

namespace fuzz {
namespace {

bool all_zero(const std::uint8_t* p, std::size_t n) {
    static const std::uint8_t zeros[1 << 16] = {};
    for (std::size_t k; n > 0; p += k, n -= k) {
        k = std::min(n, sizeof zeros);
        if (std::memcmp(p, zeros, k) != 0) return false;
    }
    return true;
}

// The outcomes that a walk of an archive in memory into an image that never
// fails can end with, and the state that each leaves.
bool outcome_agrees(const atrexpand::walk_outcome& o, const atrexpand::expander& e) {
    using atrexpand::outcome_kind;
    switch (o.kind) {
        case outcome_kind::done: return e.done && e.header_written && e.passes > 0;
        case outcome_kind::not_a_header:
        case outcome_kind::empty_archive:
        case outcome_kind::atr_image: return !e.header_written && e.passes == 0;
        case outcome_kind::unknown_density:
            return !e.done && o.error == 0 && o.byte != dcm::single_density && o.byte != dcm::double_density &&
                   o.byte != dcm::enhanced_density;
        case outcome_kind::unknown_block: {
            const auto type = static_cast<std::uint8_t>(o.byte & ~dcm::sequential_flag);
            return !e.done && o.error == 0 && o.byte == e.block_type && o.byte != dcm::pass_header &&
                   o.byte != dcm::end_of_pass && type != dcm::reversed_head_block && type != dcm::runs_block &&
                   type != dcm::tail_block && type != dcm::repeat_block && type != dcm::raw_block;
        }
        case outcome_kind::multi_part:
        case outcome_kind::early_end:  // only where no byte is left
            return !e.done && o.error == 0 && atrexpand::archive_ended(e.reader);
        case outcome_kind::pass_not_ended: return !e.done && o.error == 0 && e.pass_open;
        default: return false;  // a file's or a system's failure: none here
    }
}

}  // namespace

atrexpand_run atrexpand_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image) {
    static int null_console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(null_console >= 0, "/dev/null");
    image.reset();

    atrexpand::expander e;
    atrexpand::text_output progress = atrexpand::written_to(null_console);  // the progress lines are written too
    atrexpand::read_from_memory(e.reader, data, size);
    int image_fd = dup(image.fd);
    check(image_fd >= 0, "dup");
    atrexpand::write_to_descriptor(e.writer, image_fd);
    atrexpand_run r;
    atrexpand::archive_names n{"fuzz.dcm", "fuzz.atr", ""};
    atrexpand::walk_outcome o =
        atrexpand::expand_open_archive(e, atrexpand::walk_settings{}, n, atrexpand::image_sink{}, &progress);
    r.exit_code = o.kind == atrexpand::outcome_kind::done ? 0 : 1;
    r.done = e.done;
    r.header_written = e.header_written;
    r.image_ok = e.writer.error == 0;
    r.outcome_ok = outcome_agrees(o, e);
    return r;
}

void check_memory_image(const std::uint8_t* data, std::size_t size, const atrexpand_run& file_run,
                        const memory_file& image) {
    // Kept from one input to the next, as the many forms keep theirs from
    // one archive to the next.
    static atrexpand::memory_image memory;
    static std::bitset<65536> sectors;
    atrexpand::expander e;
    atrexpand::read_from_memory(e.reader, data, size);
    atrexpand::image_sink sink;
    sink.kind = atrexpand::sink_kind::memory;
    sink.memory = &memory;
    sink.sectors = &sectors;
    atrexpand::archive_names n{"fuzz.dcm", "fuzz.atr", ""};
    atrexpand::walk_outcome o = atrexpand::expand_open_archive(e, atrexpand::walk_settings{}, n, sink, nullptr);
    check((o.kind == atrexpand::outcome_kind::done ? 0 : 1) == file_run.exit_code && e.done == file_run.done &&
              e.header_written == file_run.header_written,
          "the walk into memory ends as the walk into a file");
    check(e.writer.error == 0, "an image in memory never fails");
    // A first byte that opens no pass comes before the image is made: the
    // memory image is still the last archive's, which no form then uses.
    if (o.kind == atrexpand::outcome_kind::not_a_header || o.kind == atrexpand::outcome_kind::empty_archive ||
        o.kind == atrexpand::outcome_kind::atr_image)
        return;

    check(static_cast<long>(memory.length) == image.size(), "the memory image is as long as the file image");
    check(memory.storage.size() >= memory.length, "the memory image lies in its storage");
    const std::uint8_t* bytes = atrexpand::image_bytes(memory);
    static std::uint8_t chunk[1 << 16];
    for (std::size_t at = 0, k; at < memory.length; at += k) {
        k = std::min(memory.length - at, sizeof chunk);
        check(image.read_at(chunk, k, static_cast<long>(at)), "image readable");
        check(std::memcmp(chunk, bytes + at, k) == 0, "the memory image is the file image");
    }
    // Between the written ranges, and past the length as far as the last
    // image reached (the rest of the storage was zero before it).
    static std::size_t last_length = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = memory.written;
    std::sort(ranges.begin(), ranges.end());
    std::size_t from = 0;
    for (const auto& [start, end] : ranges) {
        check(start < end && end <= memory.length, "written ranges within the image");
        if (start > from) check(all_zero(bytes + from, start - from), "zeros where nothing was written");
        from = std::max<std::size_t>(from, end);
    }
    std::size_t reach = std::min(memory.storage.size(), std::max(last_length, memory.length));
    if (reach > from) check(all_zero(bytes + from, reach - from), "zeros where nothing was written");
    last_length = memory.length;
}

}  // namespace fuzz
