// The loop that joins the three steps of each archive: decide (many/plan),
// act (many/act) and report (many/report).
#include "many/many_forms.h"

#include <cerrno>
#include <cstring>

#include "catalogue/checksums.h"
#include "expansion/expand_one.h"
#include "expansion/outcome_text.h"
#include "many/act.h"
#include "many/archive_selection.h"
#include "many/dry_run_effects.h"
#include "many/plan.h"
#include "many/report.h"
#include "platform/make_folders.h"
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
        int kind_error = r.recursive ? folder_search_start(s.search, given, images) : ENOENT;
        if (kind_error == 0) {
            s.searching = true;
            continue;
        }
        if (excluded(r.excludes, given)) continue;
        // Only a name that is not there is an archive's name without its
        // extension; any other failure of its test is the name's own.
        found = found_archive{given, "", kind_error == ENOENT ? 0 : kind_error};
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

bool stops(const walk_outcome& o) { return o.kind == outcome_kind::stopped || o.kind == outcome_kind::signalled; }

// A failure once a stop was asked for is the stop's doing (a call that the
// signal or Escape interrupted): the archive is not done, and the run stops.
walk_outcome failure_or_stop(const many_run& m, const walk_outcome& o) {
    if (stops(o)) return o;
    if (walk_outcome s = stop_or(o); stops(s)) return s;
    bool interrupted = o.error == EINTR && o.kind != outcome_kind::checksum_failed;
    if (interrupted && m.settings.keyboard && keyboard_poll() == escape_key)
        return walk_outcome{outcome_kind::stopped, 0, 0, 0};
    return o;
}

// A create, a write or a folder that met a full or read-only file system:
// the run stops after this archive.
void note_output_full(many_run& m, const walk_outcome& o) {
    bool writing = o.kind == outcome_kind::image_uncreated || o.kind == outcome_kind::write_error ||
                   o.kind == outcome_kind::folder_unmade;
    if (writing && output_cannot_take_more(o.error) && !m.output_full) m.output_full = o.error;
}

// What the act gave, as the run takes it: a failure after a stop request is
// the stop, and one that met a full output stops the run after it.
void take_outcome(many_run& m, act_outcome& o) {
    if (o.result != archive_result::failed) return;
    o.failure = failure_or_stop(m, o.failure);
    note_output_full(m, o.failure);
}

// One archive: decided, carried out, reported.
void take_archive(many_run& m, const request& r, const found_archive& found, bool as_found) {
    ++m.seen;
    archive_plan p;
    if (found.error) {
        // A folder of the search that could not be read, or a name given
        // whose test failed.
        p.facts.archive = found.path;
        p.action = plan_action::refuse;
        p.reason = walk_outcome{as_found ? outcome_kind::folder_unread : outcome_kind::name_unchecked, 0, 0,
                                found.error};
    } else {
        p = plan_names(r, found.path, found.relative_folder, as_found);
        if (m.progress) show_progress(m, r, p.names.archive);
        decide(m, r, p, found.path, as_found);
    }
    act_outcome o = act(m, p);
    take_outcome(m, o);
    note_image(m, p, o.result);
    report(m, r, p, o);
}

// The parts of a split archive (--join), as one archive.
void take_join(many_run& m, const request& r) {
    ++m.seen;
    if (m.progress) show_progress(m, r, many_form_names(r.names[0], std::nullopt).archive);
    archive_plan p = decide_join(m, r);
    act_outcome o = act(m, p);
    take_outcome(m, o);
    note_image(m, p, o.result);
    report(m, r, p, o);
}

// The output folder, or why it cannot be used: a folder on the way that is
// in the way is named, and so is a symbolic link that leads nowhere.
std::string output_folder_failure(const std::string& folder, const folders_made& record, int err) {
    if (err == EEXIST) err = ENOTDIR;  // a file of that name
    const std::string& at = record.failed_at;
    std::string why = !at.empty() && dangling_link(at) ? quoted(at) + " is a symbolic link that leads nowhere"
                      : at.empty() || at == folder    ? std::string(std::strerror(err))
                                                      : quoted(at) + ": " + std::strerror(err);
    return "I can't use " + quoted(folder) + " as the output folder: " + why + "\n";
}

}  // namespace

int run_many(const request& r, const walk_settings& settings, many_run& m) {
    m.settings = settings;
    if (r.dry_run) m.effects = &dry_run_file_effects();
    // The checksum library starts before the first archive, so that one
    // that cannot start ends the run at once.
    if (r.form == command_form::list || r.json) {
        if (checksum_status status = checksums_start(); status != checksum_status::ok) {
            put_text(m.console_err, r.options.program_name + ": " + checksum_failure_message(m.hasher, status) + "\n");
            return 1;
        }
    }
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
        int err = r.dry_run ? folder_check(*r.output_dir) : m.effects->make_folders(*r.output_dir, m.folders);
        if (r.dry_run && err == ENOENT) err = 0;
        if (err) {
            put_text(m.console_err, output_folder_failure(*r.output_dir, m.folders, err));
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
            if (m.output_full) break;
        }
    } catch (...) {
        // Out of memory: main reports it; the pending image must not stay.
        close_files(m.current);
        (void)m.effects->discard(m.pending);
        defer_stops(false);
        throw;
    }
    defer_stops(false);
    if (m.counts.stopped) {
        // The archive being worked on when the run stopped, and those after it.
        m.counts.not_done = 1 + (r.join ? 0 : archives_left(r, m.source));
    } else if (m.output_full) {
        // The archive that met it has its line: the run stops after it.
        report_output_full(m, r, m.output_full);
        m.counts.not_done = r.join ? 0 : archives_left(r, m.source);
    }
    // No folder that the run made stays empty after a stop.
    if (m.counts.stopped) (void)m.effects->remove_empty_folders(m.folders);
    report_summary(m, r);
    return m.counts.failed || m.counts.stopped || m.console_out.error ? 1 : 0;
}

}  // namespace atrexpand
