#include "decoding/partition_writer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "archive_format.h"
#include "atr_image.h"

namespace partconv {
namespace {

constexpr std::size_t fill_block_length = 4608;  // one fortieth of the largest sector area
constexpr int fill_writes = 40;

struct density {
    const partition_header* header;
    std::string_view line;
    std::int16_t sector_size;
    std::int16_t sector_count;
};

constexpr density single_disk = {&single_density_header, "Single Density disk", 128, 720};
constexpr density double_disk = {&double_density_header, "Double Density disk", 256, 720};
constexpr density enhanced_disk = {&enhanced_density_header, "Enhanced Density disk", 128, 1040};

constexpr unsigned word_at(const partition_header& h, unsigned offset) { return h[offset] | h[offset + 1] << 8; }

// Each fixed header is an image header of its density: the signature and
// the sector size at their places, and the sector area's paragraphs, which
// for an enhanced-density disk give room for 1,120 sectors of its 1,040.
constexpr bool heads(const density& d, std::uint32_t paragraphs) {
    const partition_header& h = *d.header;
    return word_at(h, atr::signature_offset) == atr::signature &&
           word_at(h, atr::sector_size_offset) == unsigned(d.sector_size) &&
           (word_at(h, atr::paragraphs_low_offset) | word_at(h, atr::paragraphs_high_offset) << 16) == paragraphs;
}
constexpr std::uint32_t paragraphs_of(std::uint32_t sectors, std::uint32_t sector_size) {
    return sectors * sector_size / atr::paragraph_size;
}
static_assert(heads(single_disk, paragraphs_of(720, 128)) && heads(double_disk, paragraphs_of(720, 256)) &&
              heads(enhanced_disk, paragraphs_of(1120, 128)));

// The zero-filled sector area behind the header.
[[nodiscard]] bool write_zero_fill(converter& st) {
    // malloc, not new (std::nothrow): libstdc++'s nothrow new calls the
    // throwing one and catches, and where memory has run out there may be
    // none left for the exception either, which ends the process at once.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> block(
        static_cast<std::uint8_t*>(std::malloc(fill_block_length)), &std::free);
    if (!block) return fail(st.outcome, no_memory_error, call_site::fill_memory);
    std::size_t length = static_cast<std::size_t>(st.sector_count / fill_writes) * static_cast<std::size_t>(st.sector_size);
    std::memset(block.get(), 0, length);
    // The block written fill_writes times one after another, given to the
    // system as one write: one system call instead of forty.
    if (!write_image_repeated(st.writer, st.outcome, block.get(), length, fill_writes, atr::header_size,
                              call_site::zero_fill))
        return false;
    block.reset();  // the block lives only inside the fill
    return true;
}

}  // namespace

bool create_image(converter& st, std::uint8_t density_code) {
    const density* d;
    switch (density_code) {
        case dcm::single_density: d = &single_disk; break;
        case dcm::double_density: d = &double_disk; break;
        case dcm::enhanced_density: d = &enhanced_disk; break;
        default:
            return print_line(st.console, st.outcome, "Error: bad disk type", call_site::bad_disk_type_line) &&
                   stop(st.outcome, 1);
    }
    st.header_written = true;
    if (!write_image(st.writer, st.outcome, d->header->data(), d->header->size(), 0, call_site::image_header))
        return false;
    if (!print_line(st.console, st.outcome, d->line, call_site::density_line)) return false;
    st.sector_size = d->sector_size;
    st.sector_count = d->sector_count;
    return write_zero_fill(st);
}

bool write_sector(converter& st, const std::array<std::uint8_t, 256>& bytes, std::uint16_t number) {
    // Unsigned number against signed count: before the image is made (count
    // 0) every sector is skipped, and so is every number from 0x8000 up.
    if (static_cast<std::int32_t>(number) > static_cast<std::int32_t>(st.sector_count)) return true;
    // Sector 0 would land in the header.
    if (number == 0) return true;

    // Before the image is made (size 0) no sector has a place.
    if (st.sector_size != 128 && st.sector_size != 256) return true;
    // Sectors 1-3 take 128 bytes on every disk. The number is at most the
    // sector count, so the place fits 32 bits.
    auto size = static_cast<std::uint32_t>(st.sector_size);
    auto place = static_cast<std::uint32_t>(atr::sector_place(number, size));
    return write_image(st.writer, st.outcome, bytes.data(), atr::sector_length(number, size), place,
                       call_site::write_sector);
}

}  // namespace partconv
