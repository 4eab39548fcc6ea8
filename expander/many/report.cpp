#include "many/report.h"

#include <cstring>

#include "expansion/leftovers.h"
#include "expansion/outcome_text.h"
#include "many/join_text.h"
#include "many/report_json.h"
#include "many/report_lines.h"
#include "platform/terminal_width.h"

namespace atrexpand {

namespace {

void put(many_run& m, text_output& out, const std::string& text) {
    if (m.progress_width > 0) {
        // Wipe the progress line first, so that the result stands alone.
        std::string wipe(m.progress_width + 2, ' ');
        wipe.front() = wipe.back() = '\r';
        put_text(m.console_out, wipe);
        m.progress_width = 0;
    }
    put_text(out, text);
}

bool stops(const walk_outcome& o) {
    return o.kind == outcome_kind::stopped || o.kind == outcome_kind::signalled;
}

// The errno value in an outcome, where the system gave one.
int errno_of(const walk_outcome& o) {
    return o.kind == outcome_kind::checksum_failed || o.kind == outcome_kind::signalled ? 0 : o.error;
}

}  // namespace

// Cut to the terminal's width so that a long name leaves no wrapped rows
// (with -r, how many archives there are is not known ahead: "[2] name").
void show_progress(many_run& m, const request& r, const std::string& archive) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) of a string
    // put in front of another at -O3.
    std::string line = "[";
    line += std::to_string(m.seen);
    if (!r.recursive) {
        line += '/';
        line += std::to_string(m.named);
    }
    line += "] ";
    line += shown(archive);
    if (std::size_t width = terminal_width(m.console_out.fd); width > 1 && line.size() > width - 1) {
        std::size_t cut = width - 1;
        // Not inside a character of several bytes.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    if (m.progress_width > line.size()) line.append(m.progress_width - line.size(), ' ');
    m.progress_width = line.size();
    line.insert(line.begin(), '\r');
    put_text(m.console_out, line);
}

void report(many_run& m, const request& r, const archive_plan& p, const act_outcome& o) {
    for (const leftover& l : o.leftovers) put(m, m.console_err, leftover_line(l, shown(l.name), r.dry_run));
    for (const std::string& given : p.dcm_taken_for)
        put(m, m.console_err, shown(given) + ": no such file; " + shown(given + ".dcm") + " taken\n");
    if (o.result == archive_result::failed && stops(o.failure)) {
        m.counts.stopped = true;
        put(m, m.console_err, shown(p.facts.archive) + ": " + outcome_line(o.failure, p.shown_as) + "\n");
        return;
    }
    archive_report rep = p.facts;
    rep.result = o.result;
    rep.dry_run = r.dry_run;
    rep.names_only = r.names_only;
    rep.files = o.files;
    // Each file not extracted, told as the line shows it, under its path.
    std::size_t not_extracted = 0;
    for (std::size_t k = 0; k < rep.files.size(); ++k) {
        file_report& f = rep.files[k];
        if (f.result != file_result::failed) continue;
        ++not_extracted;
        archive_names at = p.shown_as;
        at.image = shown(extraction_path(p, p.facts.extraction->files[k]));
        f.reason = outcome_line(f.failure, at);
    }
    switch (o.result) {
        case archive_result::extracted: ++m.counts.extracted; break;
        case archive_result::expanded:
        case archive_result::replaced: ++m.counts.expanded; break;
        case archive_result::up_to_date: ++m.counts.skipped; break;
        case archive_result::tested: ++m.counts.tested; break;
        case archive_result::listed: ++m.counts.listed; break;
        case archive_result::failed:
            ++m.counts.failed;
            if (p.parts_check.fault != part_fault::none) {
                rep.reason = part_fault_line(p.parts_check, p.parts);
                rep.error_kind = part_fault_kind_name(p.parts_check.fault);
                rep.error_number = p.parts_check.error;
                break;
            }
            if (not_extracted) {
                rep.reason = std::to_string(not_extracted) + (not_extracted == 1 ? " file" : " files") +
                             " not extracted into " + p.shown_as.image;
                rep.error_kind = outcome_kind_name(o.failure.kind);
                rep.error_number = errno_of(o.failure);
                break;
            }
            rep.reason = outcome_line(o.failure, p.shown_as, p.action == plan_action::replace);
            if (o.failure.kind == outcome_kind::same_image)
                rep.reason = p.shown_as.image + (r.form == command_form::extract ? " is already the folder of "
                                                                                  : " is already the image of ") +
                             p.first_archive + " in this run; " +
                             (r.form == command_form::extract ? "nothing extracted" : "not made");
            // How to take the archives of a folder named.
            if (o.failure.kind == outcome_kind::is_folder && !r.recursive) rep.reason += " (with -r its archives are taken)";
            rep.error_kind = outcome_kind_name(o.failure.kind);
            rep.error_number = errno_of(o.failure);
            break;
    }
    bool to_error = false;
    std::string lines = report_lines(rep, r.options.quiet, to_error);
    if (r.json) {
        put(m, m.console_out, report_json_line(rep));
        if (to_error) put(m, m.console_err, lines);
    } else if (!lines.empty()) {
        put(m, to_error ? m.console_err : m.console_out, lines);
    }
}

void report_output_full(many_run& m, const request& r, int err) {
    m.counts.stopped = true;
    put(m, m.console_err,
        r.options.program_name + ": " + outcome_line(walk_outcome{outcome_kind::output_full, 0, 0, err}, {}) + "\n");
}

void report_left_file(many_run& m, const std::string& archive) {
    if (!m.pending.left) return;
    put(m, m.console_err,
        shown(archive) + ": cannot remove temporary file " + shown(m.pending.temp_name) + ": " +
            std::strerror(m.pending.left) + "\n");
    m.pending = pending_image{};
}

void report_summary(many_run& m, const request& r) {
    put(m, m.console_out,
        r.json ? summary_json_line(r.form, m.counts, r.dry_run) : summary_line(r.form, m.counts));
    // Standard output that took nothing fails the run, at its end, so that
    // the images are still made; standard error has no one to tell.
    if (int err = m.console_out.error)
        put_text(m.console_err,
                 r.options.program_name + ": cannot write to standard output: " + std::strerror(err) + "\n");
}

}  // namespace atrexpand
