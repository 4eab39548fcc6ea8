// The loop that joins the three steps of each archive: decide (many/plan),
// act (many/act) and report (many/report).
#include "many/many_forms.h"

#include <cerrno>
#include <cstring>

#include "expansion/expand_one.h"
#include "expansion/outcome_text.h"
#include "many/act.h"
#include "many/archive_selection.h"
#include "many/plan.h"
#include "many/report.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

// A found archive's path below the folder named: its folders there and its
// file name.
std::string below_named(const found_archive& found) {
    std::size_t cut = found.path.size();
    while (cut > 0 && !is_folder_separator(found.path[cut - 1])) --cut;
    std::string file = found.path.substr(cut);
    return found.relative_folder.empty() ? file : found.relative_folder + folder_separator + file;
}

// The next archive: the next name given (on the command line, then in the
// list of --files-from) or with -r the next archive that the search of a
// folder named finds, less those that --exclude leaves out. A name that is
// neither a file nor a folder is taken as an archive's name, which tells
// why it fails to open. False when there is none left.
bool next_archive(const request& r, archive_source& s, found_archive& found, bool& as_found) {
    for (;;) {
        if (s.searching) {
            if (folder_search_next(s.search, found)) {
                as_found = true;
                if (found.error == 0 && excluded(r.excludes, below_named(found))) continue;
                return true;
            }
            s.searching = false;
        }
        std::size_t total = r.names.size() + s.listed.size();
        if (s.next_name == total) return false;
        std::size_t i = s.next_name++;
        const std::string& given = i < r.names.size() ? r.names[i] : s.listed[i - r.names.size()];
        bool images = r.form == command_form::list || r.form == command_form::extract;
        if (r.recursive && folder_search_start(s.search, given, images) == 0) {
            s.searching = true;
            continue;
        }
        if (excluded(r.excludes, given)) continue;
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
    act_outcome o = act(m, p);
    note_image(m, p, o.result);
    report(m, r, p, o);
}

// The parts of a split archive (--join), as one archive.
void take_join(many_run& m, const request& r) {
    ++m.seen;
    if (m.progress) show_progress(m, r, many_form_names(r.names[0], std::nullopt).archive);
    archive_plan p = decide_join(m, r);
    act_outcome o = act(m, p);
    note_image(m, p, o.result);
    report(m, r, p, o);
}

}  // namespace

int run_many(const request& r, const walk_settings& settings, many_run& m) {
    m.settings = settings;
    if (r.dry_run) m.effects = &dry_run_file_effects();
    if (r.files_from) {
        if (int err = read_name_list(*r.files_from, r.null_separated, m.source.listed)) {
            put_text(m.console_err, r.options.program_name + ": I can't read the list " + quoted(*r.files_from) +
                                        ": " + std::strerror(err) + "\n");
            return 1;
        }
    }
    // The progress line's total: --join's one archive, or the names given
    // and listed less those that --exclude leaves out.
    if (r.join) {
        m.named = 1;
    } else {
        auto count = [&](const std::vector<std::string>& names) {
            for (const std::string& name : names)
                if (!excluded(r.excludes, name)) ++m.named;
        };
        count(r.names);
        count(m.source.listed);
    }
    // -l only names the images below --output-dir.
    if (r.output_dir && r.form == command_form::many) {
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
        if (r.join) {
            take_join(m, r);
            report_left_file(m, r.names[0]);
        }
        found_archive found;
        bool as_found = false;
        while (!r.join && !m.counts.stopped && next_archive(r, m.source, found, as_found)) {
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
    if (m.counts.stopped) m.counts.not_done = 1 + (r.join ? 0 : archives_left(r, m.source));
    report_summary(m, r);
    return m.counts.failed || m.counts.stopped || m.console_out.error ? 1 : 0;
}

}  // namespace atrexpand
