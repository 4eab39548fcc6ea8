// The many and test forms. Each archive goes through the single form's own
// walk, with its messages caught and turned into one line that names the
// archive; the images are made as pending files that get their names only
// when complete.
#include "batch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform.h"

namespace {

// The walk's message when Escape stopped it.
constexpr std::string_view stopped_message = "  Processing terminated by user.\n";

// Standard output that takes nothing fails the run (at its end, so that
// the images are still made); standard error has no one to tell.
void put_out(batch& b, std::FILE* f, const std::string& text) {
    if (!put_line(f, text) && f == b.console_out && !b.console_failed) {
        b.console_failed = true;
        b.console_errno = errno;
    }
}

void put(batch& b, std::FILE* f, const std::string& line) {
    if (b.progress_width > 0) {
        // Wipe the progress line first, so that the result stands alone.
        std::string wipe(b.progress_width + 2, ' ');
        wipe.front() = wipe.back() = '\r';
        put_out(b, b.console_out, wipe);
        b.progress_width = 0;
    }
    put_out(b, f, line);
}

void fail(batch& b, const batch_names& n, const std::string& message) {
    ++b.failed;
    put(b, b.console_err, n.archive + ": " + message + "\n");
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string exists_message(const batch_names& n) {
    return "I can't use " + quoted(n.image) + " for output, it already exists.";
}

std::string create_message(const batch_names& n, int err) {
    return "I couldn't create " + quoted(n.image) + " for output: " + std::strerror(err);
}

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
        case 0: return "single density";
        case 2: return "double density";
        default: return "enhanced density";
    }
}

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A fresh walk state that keeps the stream buffers of the previous one.
void reset_walk(batch& b, const batch_names& n) {
    auto in_buffer = std::move(b.current.in_buffer), out_buffer = std::move(b.current.out_buffer);
    b.current = expander{};
    expander& e = b.current;
    e.in_buffer = std::move(in_buffer);
    e.out_buffer = std::move(out_buffer);
    e.console_out = b.console_out;
    e.console_err = b.capture.stream;
    e.keyboard = b.keyboard;
    e.verbose = 0;  // the batch shows its own progress and result lines
    e.program_name = b.program_name;
    e.in_name = n.archive;
    e.out_name = n.image;
}

// The streams get 64 KiB buffers, as the single form's do, taken once for
// the whole batch; without the memory a stream keeps the C library's own
// buffering, with the same bytes.
void give_buffer(std::FILE* f, std::unique_ptr<char, expander::free_memory>& buffer) {
    constexpr std::size_t size = 1 << 16;
    if (!buffer) buffer.reset(static_cast<char*>(std::malloc(size)));
    if (buffer) std::setvbuf(f, buffer.get(), _IOFBF, size);
}

void run_one(batch& b, std::size_t k) {
    batch_names n = name_archive(b, b.archives[k]);
    if (b.progress) {
        std::string line = "\r[";
        line += std::to_string(k + 1) + "/" + std::to_string(b.archives.size()) + "] " + n.archive;
        put_out(b, b.console_out, line);
        b.progress_width = line.size() - 1;
    }
    if (b.keyboard && keyboard_poll() == 27) {
        b.stopped = true;
        put(b, b.console_err, n.archive + ": Processing terminated by user.\n");
        return;
    }
    // The image's name is tested before the archive is read, so a second run
    // over a folder reads nothing it has done. A name taken since the run
    // began was taken by this run or while it ran: never used.
    if (!b.test && name_exists(n.image)) {
        if (b.existed[k]) {
            ++b.skipped;
            put(b, b.console_out, n.archive + ": skipped, " + n.image + " exists\n");
        } else {
            fail(b, n, exists_message(n));
        }
        return;
    }

    reset_walk(b, n);
    expander& e = b.current;
    e.in_file = std::fopen(n.archive.c_str(), "rb");
    if (!e.in_file) {
        fail(b, n, errno == ENOMEM ? "out of memory" : "I couldn't open " + quoted(n.archive) + " for reading.");
        return;
    }
    give_buffer(e.in_file, e.in_buffer);
    if (!check_first_byte(e)) {
        close_files(e);
        fail(b, n, one_line(capture_take(b.capture)));
        return;
    }
    if (b.test) {
        b.sectors.reset();
        e.sectors_stored = &b.sectors;
    } else {
        int err = pending_create(b.pending, n.folder, b.image_mode, b.unnamed_files);
        if (err) {
            close_files(e);
            fail(b, n, create_message(n, err));
            return;
        }
        e.out_file = b.pending.file;
        e.fill_by_length = true;
        b.pending.file = nullptr;  // the walk closes it
        give_buffer(e.out_file, e.out_buffer);
    }

    int code = walk(e);
    close_files(e);
    std::string messages = capture_take(b.capture);
    if (code != 0) {
        if (!b.test) pending_discard(b.pending);
        if (messages == stopped_message) {
            b.stopped = true;
            put(b, b.console_err, n.archive + ": Processing terminated by user.\n");
        } else {
            fail(b, n, one_line(messages));
        }
        return;
    }
    if (b.test) {
        ++b.passed;
        if (b.verbose)
            put(b, b.console_out,
                n.archive + ": ok (" + density_name(e.image_density) + ", " + count(e.passes, "pass", "passes") +
                    ", " + count(b.sectors.count(), "sector", "sectors") + " stored)\n");
        return;
    }
    int err = pending_publish(b.pending, n.image);
    if (err) {
        fail(b, n, err == EEXIST ? exists_message(n) : create_message(n, err));
        return;
    }
    ++b.expanded;
    if (b.verbose) put(b, b.console_out, n.archive + ": expanded to " + n.image + "\n");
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
    if (!capture_open(b.capture)) {
        put(b, b.console_err, b.program_name + ": " + std::strerror(errno ? errno : ENOMEM) + "\n");
        return 1;
    }
    b.image_mode = new_file_mode();
    b.existed.assign(b.archives.size(), false);
    if (!b.test)
        for (std::size_t k = 0; k < b.archives.size(); ++k)
            b.existed[k] = name_exists(name_archive(b, b.archives[k]).image);
    b.progress = b.verbose && is_terminal(b.console_out);

    temp_cleanup_begin();
    try {
        for (std::size_t k = 0; k < b.archives.size() && !b.stopped; ++k) run_one(b, k);
    } catch (...) {
        // Out of memory: main reports it; the pending image must not stay.
        close_files(b.current);
        pending_discard(b.pending);
        temp_cleanup_end();
        throw;
    }
    temp_cleanup_end();
    capture_close(b.capture);

    if (b.test)
        put(b, b.console_out, std::to_string(b.passed) + " ok, " + std::to_string(b.failed) + " failed\n");
    else
        put(b, b.console_out,
            std::to_string(b.expanded) + " expanded, " + std::to_string(b.skipped) + " skipped, " +
                std::to_string(b.failed) + " failed\n");
    if (b.console_failed) {
        int err = b.console_errno;
        put_line(b.console_err, b.program_name + ": cannot write to standard output" +
                                    (err ? std::string(": ") + std::strerror(err) : std::string()) + "\n");
    }
    return b.failed || b.stopped || b.console_failed ? 1 : 0;
}

int run_request(const expander& e, const command_request& request) {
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
