#include "partition_writer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "checked_io.h"
#include "runtime_error.h"

namespace partconv {
namespace {

constexpr std::uint32_t HeaderLength = 16;
constexpr std::size_t FillBlockLength = 4608;  // one fortieth of the largest sector area
constexpr int FillWrites = 40;

struct density {
    const Header* header;
    std::string_view line;
    std::int16_t sector_size;
    std::int16_t sector_count;
};

// Writes the header and the zero-filled sector area of a new image.
bool WriteHeaderAndFill(converter_state& st, const density& d) {
    if (!WriteImage(st, d.header->data(), d.header->size(), 0)) return false;
    if (!PrintLine(st, d.line)) return false;
    st.SectorSize = d.sector_size;
    st.SectorCount = d.sector_count;

    // malloc, not new (std::nothrow): libstdc++'s nothrow new calls the
    // throwing one and catches, and where memory has run out there may be
    // none left for the exception either, which ends the process at once.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> block(
        static_cast<std::uint8_t*>(std::malloc(FillBlockLength)), &std::free);
    if (!block) return fail(st, ErrorNoMemory, here::current());
    std::size_t length = static_cast<std::size_t>(st.SectorCount / FillWrites) * static_cast<std::size_t>(st.SectorSize);
    std::memset(block.get(), 0, length);
    // The block written FillWrites times one after another, given to the
    // system as one write: one system call instead of forty.
    if (!WriteImageRepeated(st, block.get(), length, FillWrites, HeaderLength)) return false;
    block.reset();  // the block lives only inside the fill
    return true;
}

}  // namespace

bool GetFileHeader(converter_state& st) {
    std::uint8_t info;
    if (!ReadBytes(st, &info, 1)) return false;

    // Only the first pass numbered 1 makes the image. Another one (two
    // archives joined into one file) is taken like any later pass: writing a
    // header and fill again would wipe the sectors placed so far, and a new
    // sector size or count would not fit the layout already written.
    if ((info & 0x0F) == 1 && !st.HeaderWritten) {
        density d;
        switch (info & 0x70) {
            case 0x00: d = {&SingleHeader, "Single Density disk", 128, 720}; break;
            case 0x20: d = {&DoubleHeader, "Double Density disk", 256, 720}; break;
            case 0x40: d = {&EnhancedHeader, "Enhanced Density disk", 128, 1040}; break;
            default: return PrintLine(st, "Error: bad disk type") && stop(st, 1);
        }
        st.HeaderWritten = true;
        if (!WriteHeaderAndFill(st, d)) return false;
    }
    st.LastPass = (info & 0x80) != 0;

    std::uint8_t number[2];
    if (!ReadBytes(st, number, 2)) return false;
    st.Sector = static_cast<std::int16_t>(number[0] | number[1] << 8);
    return true;
}

bool WriteSector(converter_state& st, const std::array<std::uint8_t, 256>& Bytes, std::uint16_t Number) {
    // Unsigned number against signed count: before the first pass (count 0)
    // every sector is skipped, and so is every number from 0x8000 up.
    if (static_cast<std::int32_t>(Number) > static_cast<std::int32_t>(st.SectorCount)) return true;
    // Sector 0 would land in the header.
    if (Number == 0) return true;

    std::uint32_t place;
    std::size_t length;
    if (st.SectorSize == 128) {
        place = HeaderLength + 128u * (Number - 1u);
        length = 128;
    } else if (st.SectorSize == 256) {
        if (Number <= 3) {
            place = HeaderLength + 128u * (Number - 1u);
            length = 128;
        } else {
            place = HeaderLength + 384u + 256u * (Number - 4u);
            length = 256;
        }
    } else {
        return true;
    }
    return WriteImage(st, Bytes.data(), length, place);
}

}  // namespace partconv
