// The decision for one archive of a many-form run, as plain data: what the
// run is to do with it and why. Deciding reads (the archive, decoded in
// memory where its image must be compared or checksummed, and the image
// that is there) but never writes.
#pragma once

#include <string>

#include "decoding/walk_outcome.h"
#include "expansion/file_names.h"
#include "many/archive_report.h"
#include "many/many_run.h"
#include "request.h"

namespace atrexpand {

enum class plan_action {
    expand_new,  // a new image, under a name that is free
    up_to_date,  // the image there is what the archive gives
    replace,     // -f: the image there differs and is replaced
    refuse,      // the archive fails, or its image's name cannot be used: `reason`
    test,        // -t: the archive decodes
    list,        // -l: the archive decodes; its disk listed
    stop,        // Escape or a stopping signal: the run ends here (`reason`)
};

struct archive_plan {
    archive_names names;     // as the files are opened and made
    archive_names shown_as;  // as the lines show them
    plan_action action = plan_action::refuse;
    walk_outcome reason;     // refuse, stop: why
    // expand_new, replace: the image is in the run's memory image (else it
    // is made straight into its pending file by the act).
    bool in_memory = false;
    bool make_folder = false;  // expand_new: the image's folder is still to be made
    // The image's folder is searched for temporary names that runs left
    // (once per folder in a run), before the image is made.
    bool look_for_leftovers = false;
    archive_report facts;      // the names and what the archive gives, where decoded
};

// The names of an archive, by the name given or as a folder search found
// it (with its folder below the folder named).
[[nodiscard]] archive_plan plan_names(const request& r, const std::string& given, const std::string& relative_folder,
                                      bool as_found);

// Decides p (from plan_names) for the archive `given`.
void decide(many_run& m, const request& r, archive_plan& p, const std::string& given, bool as_found);

// A stopping signal that came meanwhile takes the place of `o`; Escape's
// stop (o.kind stopped) is said as a signal's if one came too.
[[nodiscard]] walk_outcome stop_or(const walk_outcome& o);

}  // namespace atrexpand
