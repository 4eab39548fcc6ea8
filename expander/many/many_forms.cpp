// Each archive goes through the one expansion that every form uses, and its
// outcome becomes a report: a line that names the archive, or a JSON object.
// The images are made as pending files that get their names only when
// complete; an image that is there is compared with what the archive gives.
#include "many/many_forms.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "expansion/expand_one.h"
#include "expansion/file_names.h"
#include "expansion/leftovers.h"
#include "expansion/outcome_text.h"
#include "many/image_check.h"
#include "many/make_folders.h"
#include "many/report_json.h"
#include "many/report_lines.h"
#include "platform/file_identity.h"
#include "platform/platform.h"
#include "platform/terminal_width.h"

namespace atrexpand {

namespace {

constexpr int escape_key = 27;

bool test_form(const request& r) { return r.form == command_form::test; }
bool list_form(const request& r) { return r.form == command_form::list; }

void put(batch& b, text_output& out, const std::string& text) {
    if (b.progress_width > 0) {
        // Wipe the progress line first, so that the result stands alone.
        std::string wipe(b.progress_width + 2, ' ');
        wipe.front() = wipe.back() = '\r';
        put_text(b.console_out, wipe);
        b.progress_width = 0;
    }
    put_text(out, text);
}

const char* signal_name(int sig) {
#ifdef SIGHUP
    if (sig == SIGHUP) return "SIGHUP";
#endif
#ifdef SIGBREAK
    if (sig == SIGBREAK) return "SIGBREAK";
#endif
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

// "[2/5] name" in place of the one before, cut to the terminal's width so
// that a long name leaves no wrapped rows (with -r, how many archives
// there are is not known ahead: "[2] name").
void show_progress(batch& b, const request& r, const std::string& archive) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) of a string
    // put in front of another at -O3.
    std::string line = "[";
    line += std::to_string(b.seen);
    if (!r.recursive) {
        line += '/';
        line += std::to_string(r.names.size());
    }
    line += "] ";
    line += shown(archive);
    if (std::size_t width = terminal_width(b.console_out.fd); width > 1 && line.size() > width - 1) {
        std::size_t cut = width - 1;
        // Not inside a character of several bytes.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    if (b.progress_width > line.size()) line.append(b.progress_width - line.size(), ' ');
    b.progress_width = line.size();
    line.insert(line.begin(), '\r');
    put_text(b.console_out, line);
}

// Counts the report and shows it: its lines, or its JSON object (a failure
// then also as its line on standard error, for the one who watches).
void show(batch& b, const request& r, const archive_report& report) {
    switch (report.result) {
        case archive_result::expanded:
        case archive_result::replaced: ++b.counts.expanded; break;
        case archive_result::up_to_date: ++b.counts.skipped; break;
        case archive_result::tested: ++b.counts.tested; break;
        case archive_result::listed: ++b.counts.listed; break;
        case archive_result::failed: ++b.counts.failed; break;
    }
    bool to_error = false;
    std::string lines = report_lines(report, r.options.quiet, to_error);
    if (r.json) {
        put(b, b.console_out, report_json_line(report));
        if (to_error) put(b, b.console_err, lines);
    } else if (!lines.empty()) {
        put(b, to_error ? b.console_err : b.console_out, lines);
    }
}

// Escape or a stopping signal (SIGINT, SIGTERM, SIGHUP) during the walk:
// the run stops, and this archive is not done.
bool stopped_by_user(batch& b, const walk_outcome& o, const archive_report& report) {
    int sig = stop_requested();
    if (o.kind != outcome_kind::stopped && !sig) return false;
    b.counts.stopped = true;
    put(b, b.console_err,
        shown(report.archive) + (sig ? std::string(": stopped by a signal (") + signal_name(sig) + ")\n"
                                     : std::string(": Processing terminated by user.\n")));
    return true;
}

// A failure after a stop was asked for is the stop's doing (a call that
// the signal interrupted): the archive is not done.
void fail(batch& b, const request& r, archive_report& report, const std::string& reason) {
    if (stopped_by_user(b, walk_outcome{outcome_kind::done}, report)) return;
    report.result = archive_result::failed;
    report.reason = reason;
    show(b, r, report);
}

// A create or a write that met a full or read-only file system: the run
// stops after this archive.
void note_output_full(batch& b, int err) {
    if (output_cannot_take_more(err) && !b.output_full) b.output_full = err;
}

// A failed walk: the line, unless Escape stopped it.
void walk_failed(batch& b, const request& r, archive_report& report, const walk_outcome& o,
                 const archive_names& seen_as) {
    if (o.kind == outcome_kind::image_uncreated || o.kind == outcome_kind::write_error) note_output_full(b, o.error);
    if (!stopped_by_user(b, o, report)) fail(b, r, report, outcome_line(o, seen_as));
}

void take_facts(const batch& b, archive_report& report) {
    report.decoded = true;
    report.density = b.current.image_density;
    report.passes = b.current.passes;
    report.sectors_stored = b.sectors.count();
}

// The archive decoded into b.image. False after its failure (or a stop).
bool decode_to_memory(batch& b, const request& r, const archive_names& n, const archive_names& seen_as,
                      archive_report& report) {
    image_sink sink;
    sink.kind = sink_kind::memory;
    sink.sectors = &b.sectors;
    sink.memory = &b.image;
    walk_outcome o = expand_one(b.current, r.options, n, sink, nullptr);
    if (o.kind != outcome_kind::done) {
        walk_failed(b, r, report, o, seen_as);
        return false;
    }
    take_facts(b, report);
    report.image_size = b.image.length;
    return true;
}

// The checksums of b.image into the report. False after the archive's
// failure line.
bool take_checksums(batch& b, const request& r, archive_report& report) {
    // The lines show the SHA-1 alone; the JSON has all three.
    checksum_status status = hasher_begin(b.hasher, r.json ? checksum_set::all : checksum_set::sha1_only);
    if (status != checksum_status::ok) {
        fail(b, r, report, checksum_failure_message(b.hasher, status));
        return false;
    }
    hasher_add(b.hasher, image_bytes(b.image), b.image.length);
    report.checksums = hasher_finish(b.hasher);
    return true;
}

// Writes b.image into the pending file as the writer would have: the
// length first, so that what was never written stays a hole, then the
// bytes written. 0 or an errno value; the descriptor is closed.
int write_memory_image(batch& b) {
    int fd = b.pending.fd;
    b.pending.fd = -1;
    int err = set_length(fd, static_cast<std::uint32_t>(b.image.length));
    for (const auto& [from, to] : b.image.written) {
        if (err) break;
        err = seek_to(fd, from);
        if (err == 0) err = write_all(fd, image_bytes(b.image) + from, to - from);
    }
    if (int close_err = close_file(fd); err == 0) err = close_err;
    return err;
}

// The line of an image that could not be made, named or written; one that
// was to replace an image says that the image there stays.
void not_written(batch& b, const request& r, archive_report& report, outcome_kind kind, int err,
                 const archive_names& seen_as, bool replace) {
    note_output_full(b, err);
    fail(b, r, report,
         outcome_line(walk_outcome{kind, 0, 0, err}, seen_as) + (replace ? "; " + seen_as.image + " not replaced" : ""));
}

// Names the pending image: a new one never over an entry that appeared
// meanwhile; with `replace`, over the image that differed.
void publish(batch& b, const request& r, const archive_names& n, const archive_names& seen_as,
             archive_report& report, bool replace) {
    if (int err = pending_publish(b.pending, n.image, replace ? publish_mode::replace : publish_mode::never_replace)) {
        not_written(b, r, report, err == EEXIST ? outcome_kind::image_exists : outcome_kind::image_uncreated, err,
                    seen_as, replace);
        return;
    }
    report.result = replace ? archive_result::replaced : archive_result::expanded;
    show(b, r, report);
}

// b.image made into a pending file, and named.
void write_from_memory(batch& b, const request& r, const archive_names& n, const archive_names& seen_as,
                       archive_report& report, bool replace) {
    // A replacing image takes a temporary name, which moves over the old one.
    if (int err = pending_create(b.pending, n.folder, b.image_mode, b.allow_unnamed && !replace)) {
        not_written(b, r, report, outcome_kind::image_uncreated, err, seen_as, replace);
        return;
    }
    if (int err = write_memory_image(b)) {
        pending_discard(b.pending);
        not_written(b, r, report, outcome_kind::write_error, err, seen_as, replace);
        return;
    }
    publish(b, r, n, seen_as, report, replace);
}

// The test form: the archive decoded, nothing written.
void test_archive(batch& b, const request& r, const archive_names& n, const archive_names& seen_as,
                  archive_report& report) {
    image_sink sink;
    sink.kind = sink_kind::sectors_only;
    sink.sectors = &b.sectors;
    walk_outcome o = expand_one(b.current, r.options, n, sink, nullptr);
    if (o.kind != outcome_kind::done) {
        walk_failed(b, r, report, o, seen_as);
        return;
    }
    take_facts(b, report);
    report.result = archive_result::tested;
    show(b, r, report);
}

// The listing: the archive decoded in memory, its image's size and
// checksums, nothing written.
void list_archive(batch& b, const request& r, const archive_names& n, const archive_names& seen_as,
                  archive_report& report) {
    if (!decode_to_memory(b, r, n, seen_as, report) || !take_checksums(b, r, report)) return;
    report.directory_read = true;
    report.directory = read_dos2_directory(std::span<const std::uint8_t>(image_bytes(b.image), b.image.length));
    report.result = archive_result::listed;
    show(b, r, report);
}

// An image whose name is free: made as a pending file and named only when
// complete. With --json it is made in memory first, for its checksums; so
// is an image whose folder is still to be made, which is made only once
// the archive has given its image.
void expand_new(batch& b, const request& r, const archive_names& n, const archive_names& seen_as,
                archive_report& report) {
    bool folder_missing = !n.folder.empty() && folder_check(n.folder) != 0;
    if (folder_missing || r.json) {
        if (!decode_to_memory(b, r, n, seen_as, report) || (r.json && !take_checksums(b, r, report))) return;
        if (int err = folder_missing ? make_folders(n.folder, b.folders) : 0) {
            note_output_full(b, err);
            fail(b, r, report, "I can't make the folder " + quoted(seen_as.folder) + ": " + std::strerror(err));
            return;
        }
        write_from_memory(b, r, n, seen_as, report, false);
        return;
    }
    image_sink sink;
    sink.kind = sink_kind::pending_image;
    sink.pending = &b.pending;
    sink.mode = b.image_mode;
    sink.allow_unnamed = b.allow_unnamed;
    walk_outcome o = expand_one(b.current, r.options, n, sink, nullptr);
    if (o.kind != outcome_kind::done) {
        pending_discard(b.pending);
        walk_failed(b, r, report, o, seen_as);
        return;
    }
    publish(b, r, n, seen_as, report, false);
}

// An image whose name is taken: trusted only when it is what the archive
// gives. An archive that fails leaves it as it is.
void check_existing(batch& b, const request& r, const archive_names& n, const archive_names& seen_as,
                    archive_report& report) {
    if (!decode_to_memory(b, r, n, seen_as, report)) return;
    image_comparison c = compare_with_file(n.image, image_bytes(b.image), b.image.length,
                                           b.current.image_sector_size);
    if (c.error) {
        if (!stopped_by_user(b, walk_outcome{outcome_kind::done}, report))
            fail(b, r, report, "cannot check " + seen_as.image + ": " + std::strerror(c.error));
        return;
    }
    if (c.equal) {
        if (r.json && !take_checksums(b, r, report)) return;
        report.result = archive_result::up_to_date;
        show(b, r, report);
        return;
    }
    if (!r.replace_differing) {
        std::string where = c.not_a_file ? "it is not a file"
                            : c.in_header  ? "first in its header"
                                           : "first at sector " + std::to_string(c.sector);
        fail(b, r, report, seen_as.image + " differs from its archive (" + where + "); not replaced");
        return;
    }
    if (r.json && !take_checksums(b, r, report)) return;
    write_from_memory(b, r, n, seen_as, report, true);
}

// The temporary names in a folder that images go into, each told on a line
// of its own, once per folder: one left by an interrupted run is removed.
// A folder not there yet holds none; one that cannot be read says why in
// the image's own line.
void tell_leftovers(batch& b, const std::string& folder) {
    if (std::find(b.folders_looked_at.begin(), b.folders_looked_at.end(), folder) != b.folders_looked_at.end())
        return;
    b.folders_looked_at.push_back(folder);
    std::vector<leftover> found;
    if (pending_leftovers(folder, true, found) != 0) return;
    for (const leftover& l : found) put(b, b.console_err, leftover_line(l, shown(l.name), false));
}

// One archive, by the name given, or as a folder search found it (with its
// folder below the folder named).
void run_one(batch& b, const request& r, const std::string& given, const std::string& relative_folder,
             bool as_found) {
    ++b.seen;
    archive_names n = many_form_names(given, r.output_dir, relative_folder, as_found);
    archive_names seen_as{shown(n.archive), shown(n.image), shown(n.folder)};
    archive_report report;
    report.archive = n.archive;
    if (!test_form(r) && !list_form(r)) report.image = n.image;
    if (b.progress) show_progress(b, r, n.archive);
    if ((r.options.keyboard && keyboard_poll() == escape_key) || stop_requested()) {
        stopped_by_user(b, walk_outcome{outcome_kind::stopped}, report);
        return;
    }
    if (!as_found && names_a_folder(given)) {
        report.archive = given;
        report.image.clear();
        fail(b, r, report, "is a folder");
        return;
    }
    clear_for_next_archive(b.current);
    if (test_form(r)) {
        test_archive(b, r, n, seen_as, report);
        return;
    }
    if (list_form(r)) {
        list_archive(b, r, n, seen_as, report);
        return;
    }
    // Only success means the image is there, and only ENOENT that it is not.
    int check = name_check(n.image);
    if (check != 0 && check != ENOENT) {
        fail(b, r, report, "cannot check " + seen_as.image + ": " + std::strerror(check));
        return;
    }
    tell_leftovers(b, n.folder);
    bool image_there = check == 0;
    if (n.image == n.archive || (image_there && same_file(n.archive, n.image))) {
        fail(b, r, report, "the archive is its own image " + seen_as.image + "; nothing done");
        return;
    }
    if (image_there)
        check_existing(b, r, n, seen_as, report);
    else
        expand_new(b, r, n, seen_as, report);
}

// A temporary file that could not be removed is named, so that the user
// can remove it.
void report_left_file(batch& b, const std::string& archive) {
    if (!b.pending.left) return;
    put(b, b.console_err,
        shown(archive) + ": cannot remove temporary file " + shown(b.pending.temp_name) + ": " +
            std::strerror(b.pending.left) + "\n");
    b.pending = pending_image{};
}

// The next archive: the next name given, or with -r the next archive that
// the search of a folder named finds. A name that is neither a file nor a
// folder is taken as an archive's name, which tells why it fails to open.
// False when there is none left.
bool next_archive(const request& r, archive_source& s, found_archive& found, bool& as_found) {
    for (;;) {
        if (s.walking) {
            if (folder_walk_next(s.walk, found)) {
                as_found = true;
                return true;
            }
            s.walking = false;
        }
        if (s.next_name == r.names.size()) return false;
        const std::string& given = r.names[s.next_name++];
        int kind_error = r.recursive ? folder_walk_start(s.walk, given) : ENOENT;
        if (kind_error == 0) {
            s.walking = true;
            continue;
        }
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

void print_summary(batch& b, const request& r) {
    put(b, b.console_out, r.json ? summary_json_line(r.form, b.counts) : summary_line(r.form, b.counts));
    // Standard output that took nothing fails the run, at its end, so that
    // the images are still made; standard error has no one to tell.
    if (int err = b.console_out.error)
        put_text(b.console_err,
                 r.options.program_name + ": cannot write to standard output: " + std::strerror(err) + "\n");
}

}  // namespace

int run_batch(const request& r, batch& b) {
    // The checksum library starts before the first archive.
    if (list_form(r) || r.json) {
        if (checksum_status status = checksums_start(); status != checksum_status::ok) {
            put(b, b.console_err, r.options.program_name + ": " + checksum_failure_message(b.hasher, status) + "\n");
            return 1;
        }
    }
    if (r.output_dir) {
        if (int err = make_folders(*r.output_dir, b.folders)) {
            if (err == EEXIST) err = ENOTDIR;  // a file of that name
            // A folder on the way that is in the way is named.
            const std::string& at = b.folders.failed_at;
            std::string why = !at.empty() && dangling_link(at) ? quoted(at) + " is a symbolic link that leads nowhere"
                              : at.empty() || at == *r.output_dir ? std::string(std::strerror(err))
                                                                  : quoted(at) + ": " + std::strerror(err);
            put(b, b.console_err, "I can't use " + quoted(*r.output_dir) + " as the output folder: " + why + "\n");
            return 1;
        }
    }
    b.image_mode = new_file_mode();
    // JSON Lines hold nothing else: no progress line.
    bool terminal = false;  // a descriptor that is not open is no terminal
    if (!r.options.quiet && !r.json && b.console_out.fd >= 0) is_terminal(b.console_out.fd, terminal);
    b.progress = terminal;

    defer_stops(true);
    try {
        found_archive found;
        bool as_found = false;
        while (!b.counts.stopped && next_archive(r, b.source, found, as_found)) {
            if (found.error) {
                ++b.seen;
                archive_report report;
                report.archive = found.path;
                fail(b, r, report,
                     (as_found ? "I can't read the folder: " : "cannot check it: ") +
                         std::string(std::strerror(found.error)));
                continue;
            }
            run_one(b, r, found.path, found.relative_folder, as_found);
            report_left_file(b, found.path);
            if (b.output_full) break;
        }
    } catch (...) {
        // Out of memory: main reports it; the pending image must not stay.
        close_files(b.current);
        pending_discard(b.pending);
        defer_stops(false);
        throw;
    }
    defer_stops(false);
    // The archive being worked on when the run stopped, and those after it.
    if (b.counts.stopped) {
        b.counts.not_done = 1 + archives_left(r, b.source);
    } else if (b.output_full) {
        // The archive that met it has its line: the run stops after it.
        put(b, b.console_err,
            r.options.program_name + ": the output takes no more (" + std::strerror(b.output_full) +
                "); the run stops\n");
        b.counts.stopped = true;
        b.counts.not_done = archives_left(r, b.source);
    }
    if (b.counts.stopped) remove_empty_folders(b.folders);
    print_summary(b, r);
    return b.counts.failed || b.counts.stopped || b.console_out.error ? 1 : 0;
}

}  // namespace atrexpand
