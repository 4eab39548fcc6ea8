// How the work on one archive ended, as a value: each form turns it into its
// own messages (expansion/outcome_text.h holds every text, and the kind's
// name in JSON).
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
    // The many forms' own, around the walk.
    is_folder,           // a name given (without -r) is a folder's
    own_image,           // the archive is its own image
    image_differs,       // the image there differs first at `sector` (0: in its header)
    image_not_a_file,    // the entry of the image's name is no regular file
    folder_unmade,       // the image's folder could not be made (`error`)
    folder_unread,       // a folder being searched could not be read (`error`)
    name_unchecked,      // with -r, what a name given is could not be told (`error`: anything but ENOENT)
    checksum_failed,     // the checksums could not be taken (`byte`: the checksum_status, `error`: libgcrypt's code)
    signalled,           // a stopping signal (`error`: its number) ended the run
    output_full,         // the output's file system takes no more (`error`): the run stops after the archive
    same_image,          // an archive before it in the run made, or is to make, the same image
    // A file of the disk that -x extracts (its path where the image's is).
    file_differs,        // the file there differs from the disk's; not replaced
    link_in_the_way,     // a symbolic link (or reparse point) stands on the file's path
    damaged_file,        // the file's chain is damaged (`byte`: the dos2_damage, `sector`: where)
};

struct walk_outcome {
    outcome_kind kind = outcome_kind::done;
    std::uint8_t byte = 0;     // the block type or density code at fault
    std::uint32_t sector = 0;  // the latest sector written before the end; 0: none
    int error = 0;             // the errno value of a failed system call
    // The pass numbers of the first and the latest pass header (0-15), for
    // the parts of a split archive.
    std::uint8_t first_pass = 0;
    std::uint8_t latest_pass = 0;
};

}  // namespace atrexpand
