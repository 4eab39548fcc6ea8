// What the user reads about an archive's outcome: the single form's messages
// and the many forms' one line, both from the same value.
#pragma once

#include <string>

#include "decoding/split_parts.h"
#include "decoding/walk_outcome.h"
#include "expansion/file_names.h"

namespace atrexpand {

// A name in double quotes, as the messages show it.
std::string quoted(const std::string& s);

// The outcome as one line, without leading blanks and without a line end:
// what the many forms show after the archive's name, in lines and in JSON
// alike. `replacing`: the image was to replace one that differed, which a
// failure to make it leaves as it is.
std::string outcome_line(const walk_outcome& o, const archive_names& n, bool replacing = false);

// The kind's name in JSON ("read_error", "exists", ...); "none" for done.
const char* outcome_kind_name(outcome_kind kind);

// Likewise for the fault of a part named with --join.
const char* part_fault_kind_name(part_fault fault);

// The single form's message on standard error, with its leading blanks or
// line feeds and its line ends; empty for done. (An outcome that the system's
// lack of memory caused is the out-of-memory line instead: see
// out_of_memory_caused.) The many forms' own kinds have no message here.
std::string single_form_message(const walk_outcome& o, const archive_names& n);

// True when the outcome is a failed allocation in the system's calls: the
// single form then prints the out-of-memory line.
bool out_of_memory_caused(const walk_outcome& o);

}  // namespace atrexpand
