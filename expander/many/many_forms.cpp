// Each archive goes through the single form's own walk, with its messages
// collected and turned into one line that names the archive; the images are
// made as pending files that get their names only when complete.
#include "many/many_forms.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "archive_format.h"
#include "single/single_form.h"
#include "platform/platform.h"
#include "decoding/walk.h"

namespace atrexpand {

using namespace dcm;

namespace {

// The walk's message when Escape stopped it.
constexpr std::string_view stopped_message = "  Processing terminated by user.\n";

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

void fail(batch& b, const batch_names& n, const std::string& message) {
    ++b.failed;
    put(b, b.console_err, n.archive + ": " + message + "\n");
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A walk's message as one line: without its leading blanks and line feeds,
// and the three lines about split archives as one.
std::string one_line(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \n");
    if (start == std::string::npos) return "failed";
    std::string line = text.substr(start);
    if (line.compare(0, 25, "Multi-part archive error.") == 0) return "multi-part archive: join the parts first";
    return line.substr(0, line.find('\n'));
}

const char* density_name(std::uint8_t code) {
    switch (code) {
        case single_density: return "single density";
        case double_density: return "double density";
        default: return "enhanced density";
    }
}

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A fresh walk that keeps the buffers of the previous one.
void reset_walk(batch& b, const batch_names& n) {
    expander& e = b.current;
    auto in_buffer = std::move(e.reader.buffer);
    auto out_buffer = std::move(e.writer.buffer);
    e = expander{};
    e.reader.buffer = std::move(in_buffer);
    e.writer.buffer = std::move(out_buffer);
    take_buffer(e.reader);
    take_buffer(e.writer);
    e.console_err = collected_text();
    e.keyboard = b.keyboard;
    e.verbose = 0;  // the batch shows its own progress and result lines
    e.program_name = b.program_name;
    e.archive_name = n.archive;
    e.image_name = n.image;
}

void show_progress(batch& b, std::size_t k, const batch_names& n) {
    std::string line = "\r[";
    line += std::to_string(k + 1) + "/" + std::to_string(b.archives.size()) + "] " + n.archive;
    put_text(b.console_out, line);
    b.progress_width = line.size() - 1;
}

// The image's name is tested before the archive is read, so a second run
// over a folder reads nothing it has done. A name taken since the run began
// was taken by this run or while it ran: never used. True when the archive
// is done with so.
bool skip_existing(batch& b, std::size_t k, const batch_names& n) {
    if (b.test) return false;
    int check = name_check(n.image);
    if (check == ENOENT) return false;
    if (check != 0) {
        fail(b, n, "cannot check " + n.image + ": " + std::strerror(check));
    } else if (b.existed[k]) {
        ++b.skipped;
        put(b, b.console_out, n.archive + ": skipped, " + n.image + " exists\n");
    } else {
        fail(b, n, image_exists_text(n.image));
    }
    return true;
}

// Opens the archive and checks its first byte, then gives the walk its
// pending image (or, in test mode, the sectors to mark). False after the
// archive's failure line.
bool open_archive(batch& b, const batch_names& n) {
    expander& e = b.current;
    int fd = open_for_reading(n.archive);
    if (fd < 0) {
        fail(b, n, errno == ENOMEM ? "out of memory" : open_failure_text(n.archive));
        return false;
    }
    read_from_descriptor(e.reader, fd);
    if (!check_first_byte(e)) {
        close_files(e);
        fail(b, n, one_line(take_text(e.console_err)));
        return false;
    }
    if (b.test) {
        b.sectors.reset();
        e.writer.sectors_stored = &b.sectors;
        return true;
    }
    if (int err = pending_create(b.pending, n.folder, b.image_mode, b.unnamed_files)) {
        close_files(e);
        fail(b, n, create_failure_text(n.image, err));
        return false;
    }
    write_to_descriptor(e.writer, b.pending.fd);
    b.pending.fd = -1;  // the walk closes it
    e.writer.fill_by_length = true;
    return true;
}

void report_success(batch& b, const batch_names& n) {
    expander& e = b.current;
    if (b.test) {
        ++b.passed;
        if (b.verbose)
            put(b, b.console_out,
                n.archive + ": ok (" + density_name(e.image_density) + ", " + count(e.passes, "pass", "passes") +
                    ", " + count(b.sectors.count(), "sector", "sectors") + " stored)\n");
        return;
    }
    if (int err = pending_publish(b.pending, n.image)) {
        fail(b, n, err == EEXIST ? image_exists_text(n.image) : create_failure_text(n.image, err));
        return;
    }
    ++b.expanded;
    if (b.verbose) put(b, b.console_out, n.archive + ": expanded to " + n.image + "\n");
}

void run_one(batch& b, std::size_t k) {
    batch_names n = name_archive(b, b.archives[k]);
    if (b.progress) show_progress(b, k, n);
    if (b.keyboard && keyboard_poll() == 27) {
        b.stopped = true;
        put(b, b.console_err, n.archive + ": Processing terminated by user.\n");
        return;
    }
    if (skip_existing(b, k, n)) return;
    reset_walk(b, n);
    if (!open_archive(b, n)) return;

    expander& e = b.current;
    int code = walk(e);
    close_files(e);
    std::string messages = take_text(e.console_err);
    if (code == 0) {
        report_success(b, n);
        return;
    }
    if (!b.test) pending_discard(b.pending);
    if (messages == stopped_message) {
        b.stopped = true;
        put(b, b.console_err, n.archive + ": Processing terminated by user.\n");
    } else {
        fail(b, n, one_line(messages));
    }
}

// A temporary file that could not be removed is named, for the user to remove.
void report_left_file(batch& b, std::size_t k) {
    if (!b.pending.left) return;
    put(b, b.console_err,
        name_archive(b, b.archives[k]).archive + ": cannot remove temporary file " + b.pending.temp_name + ": " +
            std::strerror(b.pending.left) + "\n");
    b.pending = pending_image{};
}

void print_summary(batch& b) {
    if (b.test)
        put(b, b.console_out, std::to_string(b.passed) + " ok, " + std::to_string(b.failed) + " failed\n");
    else
        put(b, b.console_out,
            std::to_string(b.expanded) + " expanded, " + std::to_string(b.skipped) + " skipped, " +
                std::to_string(b.failed) + " failed\n");
    // Standard output that took nothing fails the run, at its end, so that
    // the images are still made; standard error has no one to tell.
    if (int err = b.console_out.error)
        put_text(b.console_err, b.program_name + ": cannot write to standard output: " + std::strerror(err) + "\n");
}

}  // namespace

batch_names name_archive(const batch& b, const std::string& given) {
    std::size_t start = given.size();
    while (start > 0 && !is_folder_separator(given[start - 1])) --start;
    batch_names n;
    n.archive = given;
    std::string file = given.substr(start);
    if (file.find('.') == std::string::npos) {
        n.archive += ".dcm";
        file += ".dcm";
    }
    if (b.into_folder) {
        n.folder = b.output_dir;
        if (!is_folder_separator(n.folder.back())) n.folder += folder_separator;
    } else {
        n.folder = given.substr(0, start);
    }
    n.image = n.folder + file.substr(0, file.rfind('.')) + ".atr";
    return n;
}

int run_batch(batch& b) {
    if (b.into_folder) {
        if (int err = folder_check(b.output_dir)) {
            put(b, b.console_err,
                "I can't use " + quoted(b.output_dir) + " as the output folder: " + std::strerror(err) + "\n");
            return 1;
        }
    }
    b.image_mode = new_file_mode();
    b.existed.assign(b.archives.size(), false);
    if (!b.test)
        for (std::size_t k = 0; k < b.archives.size(); ++k)
            b.existed[k] = name_check(name_archive(b, b.archives[k]).image) == 0;
    b.progress = b.verbose && b.console_out.fd >= 0 && is_terminal(b.console_out.fd);

    try {
        for (std::size_t k = 0; k < b.archives.size() && !b.stopped; ++k) {
            run_one(b, k);
            report_left_file(b, k);
        }
    } catch (...) {
        // Out of memory: main reports it; the pending image must not stay.
        close_files(b.current);
        pending_discard(b.pending);
        throw;
    }
    print_summary(b);
    return b.failed || b.stopped || b.console_out.error ? 1 : 0;
}

int run_request(expander& e, const command_request& request) {
    if (request.form == command_form::help || request.form == command_form::version) {
        if (request.form == command_form::help)
            print_help(e);
        else
            print_version(e);
        return 0;
    }
    batch b;
    b.test = request.form == command_form::test;
    b.into_folder = request.into_folder;
    b.output_dir = request.output_dir;
    b.archives = request.archives;
    b.verbose = e.verbose;
    b.program_name = e.program_name;
    b.keyboard = keyboard_begin();
    int code = run_batch(b);
    keyboard_end();
    return code;
}

}  // namespace atrexpand
