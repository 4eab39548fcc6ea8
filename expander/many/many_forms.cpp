// The loop that joins the three steps of each archive: decide (many/plan),
// act (many/act) and report (many/report).
#include "many/many_forms.h"

#include <cerrno>
#include <cstring>

#include "expansion/expand_one.h"
#include "expansion/outcome_text.h"
#include "many/act.h"
#include "many/plan.h"
#include "many/report.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

// The next archive: the next name given, or with -r the next archive that
// the search of a folder named finds. A name that is neither a file nor a
// folder is taken as an archive's name, which tells why it fails to open.
// False when there is none left.
bool next_archive(const request& r, archive_source& s, found_archive& found, bool& as_found) {
    for (;;) {
        if (s.searching) {
            if (folder_search_next(s.search, found)) {
                as_found = true;
                return true;
            }
            s.searching = false;
        }
        if (s.next_name == r.names.size()) return false;
        const std::string& given = r.names[s.next_name++];
        bool images = r.form == command_form::list || r.form == command_form::extract;
        if (r.recursive && folder_search_start(s.search, given, images) == 0) {
            s.searching = true;
            continue;
        }
        found = found_archive{given, "", 0};
        as_found = false;
        return true;
    }
}

// After a stop: the archives that the run did not come to.
unsigned archives_left(const request& r, archive_source& s) {
    unsigned left = 0;
    found_archive found;
    bool as_found = false;
    while (next_archive(r, s, found, as_found))
        if (found.error == 0) ++left;
    return left;
}

// One archive: decided, carried out, reported.
void take_archive(many_run& m, const request& r, const found_archive& found, bool as_found) {
    ++m.seen;
    archive_plan p;
    if (found.error) {
        // A folder of the search that could not be read.
        p.facts.archive = found.path;
        p.action = plan_action::refuse;
        p.reason = walk_outcome{outcome_kind::folder_unread, 0, 0, found.error};
    } else {
        p = plan_names(r, found.path, found.relative_folder, as_found);
        if (m.progress) show_progress(m, r, p.names.archive);
        decide(m, r, p, found.path, as_found);
    }
    report(m, r, p, act(m, p));
}

}  // namespace

int run_many(const request& r, const walk_settings& settings, many_run& m) {
    m.settings = settings;
    if (r.dry_run) m.effects = &dry_run_file_effects();
    if (r.output_dir) {
        // A dry run makes no folder, but fails where the real run would at
        // once: on a name that is there and is no folder.
        int err = r.dry_run ? folder_check(*r.output_dir) : m.effects->make_folders(*r.output_dir);
        if (r.dry_run && err == ENOENT) err = 0;
        if (err) {
            if (err == EEXIST) err = ENOTDIR;  // a file of that name
            put_text(m.console_err,
                     "I can't use " + quoted(*r.output_dir) + " as the output folder: " + std::strerror(err) + "\n");
            return 1;
        }
    }
    m.image_mode = new_file_mode();
    // JSON Lines hold nothing else: no progress line.
    bool terminal = false;  // a descriptor that is not open is no terminal
    if (!r.options.quiet && !r.json && m.console_out.fd >= 0) is_terminal(m.console_out.fd, terminal);
    m.progress = terminal;

    defer_stops(true);
    try {
        found_archive found;
        bool as_found = false;
        while (!m.counts.stopped && next_archive(r, m.source, found, as_found)) {
            take_archive(m, r, found, as_found);
            report_left_file(m, found.path);
        }
    } catch (...) {
        // Out of memory: main reports it; the pending image must not stay.
        close_files(m.current);
        (void)m.effects->discard(m.pending);
        defer_stops(false);
        throw;
    }
    defer_stops(false);
    // The archive being worked on when the run stopped, and those after it.
    if (m.counts.stopped) m.counts.not_done = 1 + archives_left(r, m.source);
    report_summary(m, r);
    return m.counts.failed || m.counts.stopped || m.console_out.error ? 1 : 0;
}

}  // namespace atrexpand
