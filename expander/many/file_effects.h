// Every change that the many forms make to the file system, behind one small
// interface: the folders of an image, its pending file and its content, its
// name (also over an image that differed), the removal of what a failed
// archive made, and of what a killed run left. The run takes one of three: the real one, the dry run's that
// does nothing, or a test's that takes other paths or fails on demand. Each
// returns 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoding/image_writer.h"
#include "platform/make_folders.h"
#include "platform/pending_image.h"

namespace atrexpand {

struct file_effects {
    // The folder at `path` and the parents it lacks, each one made kept in
    // the record (make_folders).
    int (*make_folders)(const std::string& path, folders_made& record);
    // The temporary names in `folder`, each found with what it is; those
    // that a killed run left removed (pending_leftovers).
    int (*clear_leftovers)(const std::string& folder, std::vector<leftover>& found);
    // The pending image in `folder`; `unnamed` allows an unnamed file where
    // the system has them (pending_create).
    int (*create_pending)(pending_image& p, const std::string& folder, unsigned mode, bool unnamed);
    // The image made in memory into the pending file, through the writer,
    // whose descriptor is then closed.
    int (*write_pending)(pending_image& p, image_writer& w, const memory_image& image);
    // -x: a file's bytes into the pending file, whose descriptor is then
    // closed.
    int (*write_bytes)(pending_image& p, const std::uint8_t* bytes, std::size_t n);
    // The complete image under its name (pending_publish).
    int (*publish)(pending_image& p, const std::string& image, publish_mode mode);
    // The pending file removed (pending_discard).
    int (*discard)(pending_image& p);
};

// The file system itself.
const file_effects& real_file_effects();

// Nothing made, changed or removed: every effect succeeds but the naming,
// which fails where the real one would on what is there (a name taken, a
// folder in the way of a replacement); the leftovers are found, not removed.
const file_effects& dry_run_file_effects();

}  // namespace atrexpand
