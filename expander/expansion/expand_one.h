// One archive, from its name to its closed image: the archive opened and its
// first byte checked, the image made in the sink the form chose, the walk,
// and both files closed. Every form goes through here.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "decoding/expander.h"
#include "decoding/walk.h"
#include "decoding/walk_outcome.h"
#include "expansion/file_names.h"
#include "platform/console.h"
#include "platform/pending_image.h"

namespace atrexpand {

enum class sink_kind {
    new_file,       // the single form: a new file under the image's name, made exclusively
    pending_image,  // the many forms: a file that gets its name only when complete
    sectors_only,   // the test form: nothing is written, the stored sectors are marked
    memory,         // the image is made in memory (and the stored sectors marked)
    given,          // the caller set up e.writer itself (tests, fuzzers)
};

struct image_sink {
    sink_kind kind = sink_kind::given;
    pending_image* pending = nullptr;       // pending_image: made here, published by the caller
    unsigned mode = 0666;                   // pending_image: the new file's mode bits
    bool allow_unnamed = true;              // pending_image: an unnamed file where the system has them
    // pending_image: how it is made (the run's file effects: pending_create, or a test's).
    int (*create_pending)(pending_image&, const std::string&, unsigned, bool) = pending_create;
    std::bitset<65536>* sectors = nullptr;  // sectors_only, memory: cleared, then marked
    memory_image* memory = nullptr;         // memory: cleared, then the image
};

// A fresh walk state for the next archive that keeps the files' buffers.
void clear_for_next_archive(expander& e);

// Opens n.archive, then as expand_open_archive.
walk_outcome expand_one(expander& e, const walk_settings& settings, const archive_names& n, const image_sink& sink,
                        text_output* progress);

// The same for an archive that e.reader already reads (tests, fuzzers):
// checks its first byte, makes the image, walks and closes both files.
walk_outcome expand_open_archive(expander& e, const walk_settings& settings, const archive_names& n,
                                 const image_sink& sink, text_output* progress);

// Closes whatever file is still open; false if the image failed to be
// written or closed.
bool close_files(expander& e);

}  // namespace atrexpand
