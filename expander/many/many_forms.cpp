// Each archive goes through the one expansion that every form uses, and its
// outcome becomes one line that names the archive; the images are made as
// pending files that get their names only when complete.
#include "many/many_forms.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive_format.h"
#include "expansion/expand_one.h"
#include "expansion/file_names.h"
#include "expansion/outcome_text.h"
#include "many/image_check.h"
#include "platform/file_identity.h"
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

void show_progress(batch& b, const request& r, const std::string& shown_archive) {
    std::string line = "\r[" + std::to_string(b.seen);
    if (!r.recursive) line += "/" + std::to_string(r.names.size());
    line += "] " + shown_archive;
    put_text(b.console_out, line);
    b.progress_width = line.size() - 1;
}

// A name as a line shows it: control characters as C escapes, so that a
// line stays one line.
std::string shown(const std::string& name) {
    std::string s;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\x%02X", c);
                    s += esc;
                } else {
                    s += ch;
                }
        }
    }
    return s;
}

archive_names shown(const archive_names& n) { return {shown(n.archive), shown(n.image), shown(n.folder)}; }

void report(batch& b, const request& r, const archive_names& n, unsigned& count, const std::string& what) {
    ++count;
    if (!r.options.quiet) put(b, b.console_out, n.archive + ": " + what + "\n");
}

// Escape during the walk: the run stops, and this archive is not done.
bool stopped_by_user(batch& b, const walk_outcome& o, const archive_names& seen_as) {
    if (o.kind != outcome_kind::stopped) return false;
    b.stopped = true;
    put(b, b.console_err, seen_as.archive + ": Processing terminated by user.\n");
    return true;
}

std::uint16_t sector_size_of(std::uint8_t density) { return density == dcm::double_density ? 256 : 128; }

// The test form: the archive decoded, nothing written.
void test_archive(batch& b, const request& r, const archive_names& n, const archive_names& seen_as) {
    image_sink sink;
    sink.kind = sink_kind::sectors_only;
    sink.sectors = &b.sectors;
    walk_outcome o = expand_one(b.current, r.options, n, sink, nullptr);
    if (stopped_by_user(b, o, seen_as)) return;
    if (o.kind != outcome_kind::done) {
        fail(b, seen_as, outcome_line(o, seen_as));
        return;
    }
    const expander& e = b.current;
    report(b, r, seen_as, b.passed,
           "ok (" + std::string(density_name(e.image_density)) + ", " + plural(e.passes, "pass", "passes") + ", " +
               plural(b.sectors.count(), "sector", "sectors") + " stored)");
}

// An image whose name is free: made as a pending file and named only when
// complete, never over an entry that appeared meanwhile.
void expand_new(batch& b, const request& r, const archive_names& n, const archive_names& seen_as) {
    image_sink sink;
    sink.kind = sink_kind::pending_image;
    sink.pending = &b.pending;
    sink.mode = b.image_mode;
    sink.allow_unnamed = b.allow_unnamed;
    walk_outcome o = expand_one(b.current, r.options, n, sink, nullptr);
    if (o.kind != outcome_kind::done) {
        pending_discard(b.pending);
        if (!stopped_by_user(b, o, seen_as)) fail(b, seen_as, outcome_line(o, seen_as));
        return;
    }
    if (int err = pending_publish(b.pending, n.image)) {
        walk_outcome failed{err == EEXIST ? outcome_kind::image_exists : outcome_kind::image_uncreated, 0, 0, err};
        fail(b, seen_as, outcome_line(failed, seen_as));
        return;
    }
    report(b, r, seen_as, b.expanded, "expanded to " + seen_as.image);
}

// -f: the image made in memory replaces one that differs, complete or not
// at all: a temporary file that takes the image's name only when whole.
void replace_image(batch& b, const request& r, const archive_names& n, const archive_names& seen_as) {
    walk_outcome failed{outcome_kind::image_uncreated};
    if (int create_err = pending_create(b.pending, n.folder, b.image_mode, false)) {
        failed.error = create_err;
    } else {
        int fd = b.pending.fd;
        b.pending.fd = -1;
        bool written = write_all(fd, image_bytes(b.image), b.image.length);
        int err = written ? 0 : (errno ? errno : EIO);
        if (int close_err = close_file(fd); err == 0) err = close_err;
        if (err == 0)
            err = pending_publish(b.pending, n.image, true);
        else
            pending_discard(b.pending);
        if (err == 0) {
            report(b, r, seen_as, b.expanded, "expanded to " + seen_as.image + ", replacing the image that differed");
            return;
        }
        failed.kind = written ? outcome_kind::image_uncreated : outcome_kind::write_error;
        failed.error = err;
    }
    fail(b, seen_as, outcome_line(failed, seen_as) + "; " + seen_as.image + " not replaced");
}

// An image whose name is taken: trusted only when it is what the archive
// gives. An archive that fails leaves it as it is.
void check_existing(batch& b, const request& r, const archive_names& n, const archive_names& seen_as) {
    image_sink sink;
    sink.kind = sink_kind::memory;
    sink.sectors = &b.sectors;
    sink.memory = &b.image;
    walk_outcome o = expand_one(b.current, r.options, n, sink, nullptr);
    if (stopped_by_user(b, o, seen_as)) return;
    if (o.kind != outcome_kind::done) {
        fail(b, seen_as, outcome_line(o, seen_as));
        return;
    }
    image_comparison c = compare_with_file(n.image, image_bytes(b.image), b.image.length, sector_size_of(b.current.image_density));
    if (c.error) {
        fail(b, seen_as, "cannot check " + seen_as.image + ": " + std::strerror(c.error));
    } else if (c.equal) {
        report(b, r, seen_as, b.skipped, "up to date, " + seen_as.image);
    } else if (r.replace_differing) {
        replace_image(b, r, n, seen_as);
    } else {
        std::string where = c.in_header ? "in its header" : "at sector " + std::to_string(c.sector);
        fail(b, seen_as, seen_as.image + " differs from its archive (first " + where + "); not replaced");
    }
}

// One archive, by the name given (and, from a folder search, its folder
// below the folder named).
void run_one(batch& b, const request& r, const std::string& given, const std::string& relative_folder) {
    ++b.seen;
    archive_names n = many_form_names(given, r.output_dir, relative_folder);
    archive_names seen_as = shown(n);
    if (b.progress) show_progress(b, r, seen_as.archive);
    if (r.options.keyboard && keyboard_poll() == 27) {
        stopped_by_user(b, walk_outcome{outcome_kind::stopped}, seen_as);
        return;
    }
    if (names_a_folder(given)) {
        fail(b, {shown(given), "", ""}, "is a folder");
        return;
    }
    clear_for_next_archive(b.current);
    if (test_form(r)) {
        test_archive(b, r, n, seen_as);
        return;
    }
    bool image_there = name_exists(n.image);
    if (n.image == n.archive || (image_there && same_file(n.archive, n.image))) {
        fail(b, seen_as, "the archive is its own image " + seen_as.image + "; nothing done");
        return;
    }
    if (image_there)
        check_existing(b, r, n, seen_as);
    else
        expand_new(b, r, n, seen_as);
}

void print_summary(batch& b, const request& r) {
    std::string line = test_form(r) ? std::to_string(b.passed) + " ok, " + std::to_string(b.failed) + " failed"
                                    : std::to_string(b.expanded) + " expanded, " + std::to_string(b.skipped) +
                                          " skipped, " + std::to_string(b.failed) + " failed";
    if (b.stopped) line += ", " + std::to_string(b.not_done) + " not done";
    put(b, b.console_out, line + "\n");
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
    b.progress = !r.options.quiet && b.console_out.fd >= 0 && is_terminal(b.console_out.fd);

    temp_cleanup_begin();
    try {
        for (const std::string& given : r.names) {
            if (b.stopped) break;
            run_one(b, r, given, "");
        }
    } catch (...) {
        // Out of memory: main reports it; the pending image must not stay.
        close_files(b.current);
        pending_discard(b.pending);
        temp_cleanup_end();
        throw;
    }
    temp_cleanup_end();
    if (b.stopped) {
        // The archive being worked on when the run stopped, and those after it.
        b.not_done = static_cast<unsigned>(r.names.size()) - b.seen + 1;
    }
    print_summary(b, r);
    return b.failed || b.stopped || b.console_out.error ? 1 : 0;
}

}  // namespace atrexpand
