// How the work on one archive ended, as a value: each form turns it into its
// own messages.
#pragma once

#include <cstdint>

namespace atrexpand {

enum class outcome_kind {
    done,                // the last pass's end-of-pass block
    stopped,             // the user pressed Escape
    // Before the walk: the archive, its first byte, the image's name.
    archive_unopened,    // the archive could not be opened (`error`)
    archive_is_folder,   // its name can only be a folder's (it ends in a separator)
    image_is_folder,     // the image's name likewise
    first_byte_unread,   // its first byte could not be read (`error`)
    not_a_header,        // its first byte (`byte`) opens no pass header
    empty_archive,       // it holds no byte at all
    atr_image,           // it is an ATR image (its first bytes are an image's magic)
    image_exists,        // the image's name is taken
    image_unchecked,     // whether it is could not be told (`error`)
    image_uncreated,     // the image could not be created (`error`)
    out_of_memory,
    // The walk's failures.
    multi_part,          // a split archive's first part ended after a pass
    // What the many forms make of a walk that began with a pass other than
    // number 1: part of a split archive, no disk of its own (as_whole_disk).
    middle_part,         // it ends after a pass that is not the last
    later_part,          // it ends with the last pass
    early_end,           // the archive ended before the last pass did
    read_error,          // a read of the archive failed (`error`)
    archive_unclosed,    // the archive's close failed after its last pass (`error`)
    write_error,         // a write of the image failed (`error`)
    unknown_block,       // `byte` is no block type
    pass_not_ended,      // a pass header came while a pass was open
    unknown_density,     // `byte` is the pass header's density code
};

struct walk_outcome {
    outcome_kind kind = outcome_kind::done;
    std::uint8_t byte = 0;     // the block type or density code at fault
    std::uint16_t sector = 0;  // the latest sector written before the end; 0: none
    int error = 0;             // the errno value of a failed system call
    // The pass numbers of the first and the latest pass header (0-15), for
    // the parts of a split archive.
    std::uint8_t first_pass = 0;
    std::uint8_t latest_pass = 0;
};

}  // namespace atrexpand
