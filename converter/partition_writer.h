// The partition file: its fixed headers, the zero fill, and each sector's place.
#pragma once

#include <array>
#include <cstdint>

#include "converter_state.h"

namespace partconv {

using Header = std::array<std::uint8_t, 16>;

// Magic word 0x0296, paragraphs of the sector area (low word), sector size,
// paragraphs (high word), eight reserved bytes.
inline constexpr Header SingleHeader = {0x96, 0x02, 0x80, 0x16, 0x80, 0x00};
inline constexpr Header DoubleHeader = {0x96, 0x02, 0x00, 0x2D, 0x00, 0x01};
// 0x2300 paragraphs, room for 1,120 sectors, though the disk has 1,040.
inline constexpr Header EnhancedHeader = {0x96, 0x02, 0x00, 0x23, 0x80, 0x00};

// Handles a pass header whose type byte has just been read.
[[nodiscard]] bool GetFileHeader(converter_state& st);

// Writes the sector's first 128 or 256 bytes at its place in the image, or
// nothing for a sector the image has no place for.
[[nodiscard]] bool WriteSector(converter_state& st, const std::array<std::uint8_t, 256>& Bytes, std::uint16_t Number);

}  // namespace partconv
