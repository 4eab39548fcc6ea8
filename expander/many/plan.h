// The decision for one archive of a many-form run, as plain data: what the
// run is to do with it and why. Deciding reads (the archive, decoded in
// memory where its image must be compared or checksummed, and the image
// that is there) but never writes.
#pragma once

#include <string>
#include <vector>

#include "decoding/split_parts.h"
#include "decoding/walk_outcome.h"
#include "expansion/expand_one.h"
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
    extract,     // -x: the disk's files, each as `files` decides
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
    // extract: each file of m.extraction as decided (extracted: to write
    // new; replaced: to write over the one that differs; folder: to make
    // when missing), by the plan's index.
    std::vector<file_report> files;
    // The names given that no file has, where the name with ".dcm" added
    // is a file's: that file is taken, and the report says so first.
    std::vector<std::string> dcm_taken_for;
    // --join: the parts read as the archive, and the fault of the first
    // that does not go on from the part before (refuse).
    std::vector<std::string> parts;
    part_check parts_check;
    std::string first_archive;  // same_image: the archive before it that has the image
};

// The names of an archive, by the name given or as a folder search found
// it (with its folder below the folder named).
[[nodiscard]] archive_plan plan_names(const request& r, const std::string& given, const std::string& relative_folder,
                                      bool as_found);

// Decides p (from plan_names) for the archive `given`.
void decide(many_run& m, const request& r, archive_plan& p, const std::string& given, bool as_found);

// -x: where the file f of the run's plan is written.
[[nodiscard]] std::string extraction_path(const archive_plan& p, const dos2_planned_file& f);
// The plan of --join: r.names are the parts of one split archive, checked
// against each other, then decided as the one archive that they make,
// under the first part's name (or r.join_image).
[[nodiscard]] archive_plan decide_join(many_run& m, const request& r);

// The walk of p's archive into `sink`; only a whole disk is done: a part
// of a split archive fails, so that it never gives an image, an ok or a
// catalogue entry. The parts of --join (p.parts) are read in turn as one.
[[nodiscard]] walk_outcome walk_whole_disk(many_run& m, const archive_plan& p, const image_sink& sink);

// After p's act: an image made, replaced or up to date (or, with -n, one
// that would be) is the run's, so that no later archive gives it again.
void note_image(many_run& m, const archive_plan& p, archive_result result);

// A stopping signal that came meanwhile takes the place of `o`; Escape's
// stop (o.kind stopped) is said as a signal's if one came too.
[[nodiscard]] walk_outcome stop_or(const walk_outcome& o);

}  // namespace atrexpand
