// The archive's block type bytes and the pass-info byte's fields: the data
// that both programs read, named once.
#pragma once

#include <cstdint>

namespace dcm {

// The byte in front of every block.
inline constexpr std::uint8_t pass_header = 0xFA;
inline constexpr std::uint8_t multi_part_header = 0xF9;  // a pass header that opens a split archive
inline constexpr std::uint8_t end_of_pass = 0x45;
// The sector blocks. Without the sequential flag the block is followed by
// the number of the next block's sector; with it, that sector is the next one.
inline constexpr std::uint8_t reversed_head_block = 0x41;
inline constexpr std::uint8_t runs_block = 0x43;
inline constexpr std::uint8_t tail_block = 0x44;
inline constexpr std::uint8_t repeat_block = 0x46;
inline constexpr std::uint8_t raw_block = 0x47;
inline constexpr std::uint8_t sequential_flag = 0x80;

// The pass-info byte: the last-pass flag, the density code in bits 6-4 and
// the pass number in bits 3-0.
inline constexpr std::uint8_t last_pass_flag = 0x80;
inline constexpr int density_shift = 4;
inline constexpr std::uint8_t density_mask = 0x07;
inline constexpr std::uint8_t pass_number_mask = 0x0F;

// Density codes.
inline constexpr std::uint8_t single_density = 0;
inline constexpr std::uint8_t double_density = 2;
inline constexpr std::uint8_t enhanced_density = 4;

}  // namespace dcm
