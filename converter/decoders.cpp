#include "decoders.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "checked_io.h"
#include "partition_writer.h"

namespace partconv {
namespace {

// "Sector N:" with Sector as a signed number.
bool SectorLine(converter_state& st, const here& where = here::current()) {
    char text[16] = "Sector ";
    char* end = std::to_chars(text + 7, text + sizeof text - 1, st.Sector).ptr;
    *end++ = ':';
    return PrintLine(st, std::string_view(text, static_cast<std::size_t>(end - text)), where);
}

bool ReadByte(converter_state& st, std::uint8_t& byte, const here& where = here::current()) {
    return ReadBytes(st, &byte, 1, where);
}

// Writes the rebuilt sector and moves on to the next one (16-bit, wrapping).
bool PlaceSector(converter_state& st) {
    if (!WriteSector(st, st.Buffer, static_cast<std::uint16_t>(st.Sector))) return false;
    st.Sector = static_cast<std::int16_t>(static_cast<std::uint16_t>(st.Sector) + 1u);
    return true;
}

// SectorSize is 0, 128 or 256.
int Size(const converter_state& st) { return st.SectorSize; }

}  // namespace

bool DumpBlock(converter_state& st) {
    // SectorSize bytes for every sector, sectors 1-3 of a 256-byte disk too.
    return SectorLine(st) && ReadBytes(st, st.Buffer.data(), static_cast<std::size_t>(Size(st))) && PlaceSector(st);
}

bool FillBlock(converter_state& st) {
    if (!SectorLine(st)) return false;
    std::uint8_t start;
    if (!ReadByte(st, start)) return false;
    // Positions start to SectorSize - 1 follow; a start beyond the sector has none.
    if (start <= Size(st) &&
        !ReadBytes(st, st.Buffer.data() + start, static_cast<std::size_t>(Size(st) - start)))
        return false;
    return PlaceSector(st);
}

bool HandleWeirdoBlock(converter_state& st) {
    if (!SectorLine(st)) return false;
    std::uint8_t count, fill;
    if (!ReadByte(st, count) || !ReadByte(st, fill)) return false;
    for (int i = count; i < Size(st); ++i) st.Buffer[static_cast<std::size_t>(i)] = fill;
    // The head of the sector comes last byte first.
    std::uint8_t head[255];
    if (!ReadBytes(st, head, count)) return false;
    for (int k = 0; k < count; ++k) st.Buffer[static_cast<std::size_t>(count - 1 - k)] = head[k];
    return PlaceSector(st);
}

bool DumpRLEBlock(converter_state& st, bool FillFirst) {
    if (!SectorLine(st)) return false;
    bool fill = FillFirst;
    int p = 0;  // sector bytes covered so far
    do {
        std::uint8_t offset;
        if (!ReadByte(st, offset)) return false;
        // An end offset of 0 is 256 on 256-byte sectors, except for a copy run
        // that starts the sector.
        int end = offset == 0 && Size(st) == 256 && (fill || p != 0) ? 256 : offset;
        if (fill) {
            std::uint8_t value;
            if (!ReadByte(st, value)) return false;
            for (int i = p; i < end; ++i) st.Buffer[static_cast<std::size_t>(i)] = value;
        } else if (end > p) {
            if (!ReadBytes(st, st.Buffer.data() + p, static_cast<std::size_t>(end - p))) return false;
        }
        // A copy run that ends below p has no bytes. Either way p follows the
        // end offset, also downwards.
        p = end;
        fill = !fill;
    } while (p != Size(st));
    return PlaceSector(st);
}

bool RepeatSector(converter_state& st, bool Sequential) {
    if (!SectorLine(st)) return false;
    return Sequential ? PlaceSector(st) : WriteSector(st, st.Buffer, static_cast<std::uint16_t>(st.Sector));
}

}  // namespace partconv
