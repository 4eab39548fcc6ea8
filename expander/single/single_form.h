// The single form's files: the archive opened and its first byte checked,
// an existing image refused and the new one created, both closed at the end.
#pragma once

#include <string>

#include "decoding/expander.h"

namespace atrexpand {

// The messages about the files, without their line end; the many forms
// show them in their own lines.
std::string image_exists_text(const std::string& image);
std::string open_failure_text(const std::string& archive);
std::string create_failure_text(const std::string& image, int err);

// Opens the archive, checks its first byte, refuses an existing image and
// creates it. Returns false after printing the reason (exit 1).
bool open_files(expander& e);

// Checks the archive's first byte (a pass header's), without taking it.
// Returns false after printing the reason.
bool check_first_byte(expander& e);

// Closes whatever file is still open; returns false if the image failed to
// be written or closed.
bool close_files(expander& e);

// The run after open_files on files that the caller gave e.reader and
// e.writer (tests, the fuzzers): the first byte's check, the walk, and the
// close. Returns the exit code.
int expand_open_files(expander& e);

}  // namespace atrexpand
