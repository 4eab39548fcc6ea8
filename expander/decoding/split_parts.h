// The parts of a split archive: each is checked on its own, then they are
// read in their order as the one archive that they make together.
//
// A split archive's first part opens with a split archive's pass header
// (0xF9) numbered 1 and ends right after the end of a pass that is not the
// last; each next part goes on with the pass after the last one of the part
// before; the last part ends with the last pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoding/archive_reader.h"
#include "decoding/expander.h"
#include "decoding/walk_outcome.h"
#include "decoding/walk.h"

namespace atrexpand {

enum class part_fault {
    none,
    unopened,          // the part cannot be opened (`error`)
    unread,            // a read of it failed (`error`)
    no_archive,        // its first byte (`byte`) opens no pass header
    damaged,           // its walk failed inside (`outcome`)
    cut,               // it ends inside a pass (`found_pass`: that pass)
    not_split,         // the first part is a whole archive (its first byte `byte` is no 0xF9, or it ends the disk)
    not_first,         // the first part begins with pass `found_pass`, not 1
    foreign,           // a later part begins a disk of its own, or has another density (`byte`)
    out_of_order,      // it begins with pass `found_pass`, which came already; `expected_pass` was due
    missing_before,    // it begins with pass `found_pass`, after `expected_pass`: a part is missing before it
    after_the_end,     // a part after the one that ended the disk
    missing_after,     // the last part ends after pass `found_pass`, which is not the last
    stopped,           // Escape or a stopping signal
};

struct part_check {
    part_fault fault = part_fault::none;
    std::size_t part = 0;            // the part at fault (its index in the names)
    std::uint8_t expected_pass = 0;  // the pass it was to begin with
    std::uint8_t found_pass = 0;     // the pass it begins (or ends) with
    std::uint8_t byte = 0;           // the first byte, or the density code, at fault
    int error = 0;                   // the errno value of a failed open or read
    walk_outcome outcome;            // damaged: how its walk ended
};

// Walks each part in turn in `scratch` (nothing is written) and checks them
// against each other, in the order given; the first fault found.
[[nodiscard]] part_check check_parts(const std::vector<std::string>& parts, expander& scratch,
                                     const walk_settings& settings);

// The parts as one stream of bytes: each opened when the one before has
// ended. A part that cannot be opened is a read error of the stream.
struct part_chain {
    const std::vector<std::string>* parts = nullptr;
    std::size_t next = 0;  // the next part to open
    int fd = -1;           // the part being read
};

// Makes `r` read through `chain`, which must outlive the reading.
void read_parts(archive_reader& r, part_chain& chain, const std::vector<std::string>& parts);

// Closes the part being read; 0 or the errno value of a failed close.
[[nodiscard]] int close_parts(part_chain& chain);

}  // namespace atrexpand
