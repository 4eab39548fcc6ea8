// Each archive goes through the one expansion that every form uses, and its
// outcome becomes one line that names the archive; the images are made as
// pending files that get their names only when complete.
#include "many/many_forms.h"

#include <cerrno>
#include <cstring>

#include "archive_format.h"
#include "expansion/expand_one.h"
#include "expansion/file_names.h"
#include "expansion/outcome_text.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

bool test_form(const request& r) { return r.form == command_form::test; }

void put(batch& b, text_output& out, const std::string& line) {
    if (b.progress_width > 0) {
        // Wipe the progress line first, so that the result stands alone.
        std::string wipe(b.progress_width + 2, ' ');
        wipe.front() = wipe.back() = '\r';
        put_text(b.console_out, wipe);
        b.progress_width = 0;
    }
    put_text(out, line);
}

void fail(batch& b, const archive_names& n, const std::string& message) {
    ++b.failed;
    put(b, b.console_err, n.archive + ": " + message + "\n");
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

const char* density_name(std::uint8_t code) {
    switch (code) {
        case dcm::single_density: return "single density";
        case dcm::double_density: return "double density";
        default: return "enhanced density";
    }
}

// "1 pass", "2 passes".
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void show_progress(batch& b, const request& r, std::size_t k, const archive_names& n) {
    std::string line = "\r[";
    line += std::to_string(k + 1) + "/" + std::to_string(r.names.size()) + "] " + n.archive;
    put_text(b.console_out, line);
    b.progress_width = line.size() - 1;
}

// An image whose name is taken is never replaced. The name is tested before
// the archive is read, so a second run over a folder reads nothing that the
// first one expanded: a name taken before the run began is skipped; one taken
// since then (by this run, or by someone else while it ran) is that
// archive's failure. True when the archive is done with so.
bool skip_existing(batch& b, const request& r, std::size_t k, const archive_names& n) {
    if (test_form(r) || !name_exists(n.image)) return false;
    if (b.existed[k]) {
        ++b.skipped;
        put(b, b.console_out, n.archive + ": skipped, " + n.image + " exists\n");
    } else {
        fail(b, n, outcome_line(walk_outcome{outcome_kind::image_exists}, n));
    }
    return true;
}

void report_success(batch& b, const request& r, const archive_names& n) {
    expander& e = b.current;
    bool verbose = !r.options.quiet;
    if (test_form(r)) {
        ++b.passed;
        if (verbose)
            put(b, b.console_out,
                n.archive + ": ok (" + density_name(e.image_density) + ", " + plural(e.passes, "pass", "passes") +
                    ", " + plural(b.sectors.count(), "sector", "sectors") + " stored)\n");
        return;
    }
    if (int err = pending_publish(b.pending, n.image)) {
        walk_outcome o{err == EEXIST ? outcome_kind::image_exists : outcome_kind::image_uncreated, 0, 0, err};
        fail(b, n, outcome_line(o, n));
        return;
    }
    ++b.expanded;
    if (verbose) put(b, b.console_out, n.archive + ": expanded to " + n.image + "\n");
}

void run_one(batch& b, const request& r, std::size_t k) {
    archive_names n = many_form_names(r.names[k], r.output_dir);
    if (b.progress) show_progress(b, r, k, n);
    if (r.options.keyboard && keyboard_poll() == 27) {
        b.stopped = true;
        put(b, b.console_err, n.archive + ": Processing terminated by user.\n");
        return;
    }
    if (skip_existing(b, r, k, n)) return;
    clear_for_next_archive(b.current);

    image_sink sink;
    if (test_form(r)) {
        sink.kind = sink_kind::sectors_only;
        sink.sectors = &b.sectors;
    } else {
        sink.kind = sink_kind::pending_image;
        sink.pending = &b.pending;
        sink.mode = b.image_mode;
        sink.allow_unnamed = b.allow_unnamed;
    }
    walk_outcome o = expand_one(b.current, r.options, n, sink, nullptr);
    switch (o.kind) {
        case outcome_kind::done: report_success(b, r, n); return;
        case outcome_kind::stopped:
            pending_discard(b.pending);
            b.stopped = true;
            put(b, b.console_err, n.archive + ": Processing terminated by user.\n");
            return;
        default:
            if (!test_form(r)) pending_discard(b.pending);
            fail(b, n, outcome_line(o, n));
            return;
    }
}

void print_summary(batch& b, const request& r) {
    if (test_form(r))
        put(b, b.console_out, std::to_string(b.passed) + " ok, " + std::to_string(b.failed) + " failed\n");
    else
        put(b, b.console_out,
            std::to_string(b.expanded) + " expanded, " + std::to_string(b.skipped) + " skipped, " +
                std::to_string(b.failed) + " failed\n");
    // Standard output that took nothing fails the run, at its end, so that
    // the images are still made; standard error has no one to tell.
    if (int err = b.console_out.error)
        put_text(b.console_err,
                 r.options.program_name + ": cannot write to standard output: " + std::strerror(err) + "\n");
}

}  // namespace

int run_batch(const request& r, batch& b) {
    if (r.output_dir) {
        if (int err = folder_check(*r.output_dir)) {
            put(b, b.console_err,
                "I can't use " + quoted(*r.output_dir) + " as the output folder: " + std::strerror(err) + "\n");
            return 1;
        }
    }
    b.image_mode = new_file_mode();
    b.existed.assign(r.names.size(), false);
    if (!test_form(r))
        for (std::size_t k = 0; k < r.names.size(); ++k)
            b.existed[k] = name_exists(many_form_names(r.names[k], r.output_dir).image);
    b.progress = !r.options.quiet && b.console_out.fd >= 0 && is_terminal(b.console_out.fd);

    temp_cleanup_begin();
    try {
        for (std::size_t k = 0; k < r.names.size() && !b.stopped; ++k) run_one(b, r, k);
    } catch (...) {
        // Out of memory: main reports it; the pending image must not stay.
        close_files(b.current);
        pending_discard(b.pending);
        temp_cleanup_end();
        throw;
    }
    temp_cleanup_end();
    print_summary(b, r);
    return b.failed || b.stopped || b.console_out.error ? 1 : 0;
}

}  // namespace atrexpand
