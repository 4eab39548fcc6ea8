/*
 * Runs one archive through expand_one with a new file as the sink, then turns the outcome into
 * console text and an exit code, 0 for done and 1 for the rest. Folder names are caught beforehand
 * and become outcomes of their own, so they share the failure path below.
 */
#include "single/single_form.h"

#include "expansion/expand_one.h"
#include "expansion/outcome_text.h"

namespace atrexpand {

int run_single(expander& e, const run_options& options, const walk_settings& settings, const archive_names& n,
               console& c) {
    take_buffer(e.reader);
    take_buffer(e.writer);
    image_sink sink;
    sink.kind = sink_kind::new_file;
    walk_outcome o;
    // The archive is tested first, so when both names are folders the archive is the one reported.
    if (names_a_folder(n.archive))
        o.kind = outcome_kind::archive_is_folder;
    else if (names_a_folder(n.image))
        o.kind = outcome_kind::image_is_folder;
    else
        o = expand_one(e, settings, n, sink, options.quiet ? nullptr : &c.out);
    switch (o.kind) {
        case outcome_kind::done:
            if (!options.quiet) print(c.out, "\r%s has been successfully decompressed.\n", n.image.c_str());
            return 0;
        case outcome_kind::early_end:
        case outcome_kind::multi_part:
        case outcome_kind::read_error:
            // The end of the archive: what the walk showed comes first.
            flush_text(c.out);
            break;
        default: break;
    }
    if (out_of_memory_caused(o))
        print_out_of_memory(c.err, options.program_name);
    else
        put_text(c.err, single_form_message(o, n));
    return 1;
}

}  // namespace atrexpand
