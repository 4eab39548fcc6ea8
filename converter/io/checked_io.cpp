/*
 * Carries the console, archive and image traffic of a conversion through the platform calls, and
 * turns a failed read or write into an error recorded in the state with the caller's call site,
 * plus a false result that callers can chain on. Console lines go out at once or gather in a
 * buffer, which is written when the next line would not fit, before a wait and on an explicit
 * flush. Archive bytes come through a window that is refilled when used up, while image writes
 * name their own offset. A descriptor below 0 stands for no console, an archive in memory or no
 * open image.
 */
#include "converter/io/checked_io.h"

#include <algorithm>
#include <cstring>

#include "converter/platform/platform.h"
#include "converter/io/runtime_error.h"

namespace partconv {
namespace {

constexpr std::string_view line_end = "\r\n";

// Copies the bytes first and stores the longer length afterwards, so that code interrupting in
// between, such as a signal handler, does not count bytes that are not there yet. There is no
// check for room here; print_line makes sure of it.
void append(console_out& c, std::string_view bytes) {
    std::size_t length = c.pending.length.load();
    std::memcpy(c.data.data() + length, bytes.data(), bytes.size());
    c.pending.length.store(length + bytes.size());
}

}  // namespace

void attach_console(converter_state& st, int out_fd, int in_fd) {
    st.console.pending.fd = out_fd;
    // A descriptor that cannot be asked counts as no terminal; its first
    // write then fails and is reported.
    bool terminal = false;
    if (out_fd >= 0 && is_terminal(out_fd, terminal) != 0) terminal = false;
    // Only output that is not a terminal is held back; at a terminal the user sees each line as it
    // is printed.
    st.console.buffered = out_fd >= 0 && !terminal;
    st.console_in = in_fd;
}

bool flush_console(converter_state& st, call_site site) {
    console_out& c = st.console;
    if (c.pending.fd < 0) {
        c.pending.length.store(0);
        return true;
    }
    if (int e = write_pending_lines(c.pending)) return fail_system(st, e, site);
    return true;
}

bool print_line(converter_state& st, std::string_view text, call_site site) {
    console_out& c = st.console;
    const int fd = c.pending.fd;
    if (fd < 0) return true;
    if (!c.buffered) {
        // One write for the line and its end where it fits a line's buffer.
        char line[256];
        // A text of 254 bytes plus the two of the line end just fills the 256; from 255 on, text
        // and line end are written separately.
        if (text.size() + line_end.size() <= sizeof line) {
            std::memcpy(line, text.data(), text.size());
            std::memcpy(line + text.size(), line_end.data(), line_end.size());
            if (int e = write_all(fd, line, text.size() + line_end.size())) return fail_system(st, e, site);
            return true;
        }
        if (int e = write_all(fd, text.data(), text.size())) return fail_system(st, e, site);
        if (int e = write_all(fd, line_end.data(), line_end.size())) return fail_system(st, e, site);
        return true;
    }
    std::size_t needed = text.size() + line_end.size();
    // Flushes before the new line is stored, so the order of lines is kept. The room is not tested
    // again before the appends, which therefore count on the flush having emptied the buffer.
    if (c.pending.length.load() + needed > c.data.size() && !flush_console(st, site)) return false;
    // A line larger than the whole buffer has also failed the test above, so the older lines are
    // already out and it can be written directly.
    if (needed > c.data.size()) {
        if (int e = write_all(fd, text.data(), text.size())) return fail_system(st, e, site);
        if (int e = write_all(fd, line_end.data(), line_end.size())) return fail_system(st, e, site);
        return true;
    }
    append(c, text);
    append(c, line_end);
    return true;
}

bool wait_for_line(converter_state& st, call_site site) {
    // Comes before the test for console input, so that a prompt is visible before the program
    // blocks, and held lines go out even when there is nothing to wait for.
    if (!flush_console(st, site)) return false;
    if (st.console_in < 0) return true;
    // One byte at a time, so that nothing after the line is taken from a
    // standard input that other programs go on reading.
    for (;;) {
        char c;
        std::size_t got;
        if (int e = read_some(st.console_in, &c, 1, got)) return fail_system(st, e, site);
        // The end of the input counts as the end of the line, so a closed or empty input does not
        // hang the run. A carriage return before the newline is read and dropped like any other
        // byte.
        if (got == 0 || c == '\n') return true;
    }
}

bool open_archive(converter_state& st, const char* name, call_site site) {
    archive_reader& r = st.in_file;
    if (int e = open_for_reading(name, r.fd)) return fail_system(st, e, site);
    r.data = r.storage.data();
    r.position = r.length = 0;
    return true;
}

void use_archive_bytes(converter_state& st, const std::uint8_t* data, std::size_t length) {
    archive_reader& r = st.in_file;
    r.fd = -1;
    r.data = data;
    r.position = 0;
    r.length = length;
}

namespace {

// Refills the archive's buffer; got = 0 at the end of the archive.
bool refill(converter_state& st, std::size_t& got, call_site site) {
    archive_reader& r = st.in_file;
    got = 0;
    // For an archive in memory the first window is the whole archive, so running out of it is the
    // end.
    if (r.fd < 0) return true;
    if (int e = read_some(r.fd, r.storage.data(), r.storage.size(), got)) return fail_system(st, e, site);
    r.data = r.storage.data();
    r.position = 0;
    r.length = got;
    return true;
}

}  // namespace

bool archive_ended(converter_state& st, bool& ended, call_site site) {
    archive_reader& r = st.in_file;
    std::size_t got = 1;
    if (r.position == r.length && !refill(st, got, site)) return false;
    ended = got == 0;
    return true;
}

bool peek_byte(converter_state& st, std::uint8_t& byte, bool& ended, call_site site) {
    if (!archive_ended(st, ended, site)) return false;
    // The position is not moved, and `byte` keeps its old value when the archive has ended.
    if (!ended) byte = st.in_file.data[st.in_file.position];
    return true;
}

bool read_bytes(converter_state& st, void* into, std::size_t count, call_site site) {
    archive_reader& r = st.in_file;
    auto* to = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        if (r.position == r.length) {
            std::size_t got;
            if (!refill(st, got, site)) return false;
            if (got == 0) return fail(st, short_read_error, site);
        }
        // Takes what the window still holds and lets the loop refill for the rest: with 10 bytes
        // wanted and 4 left, it copies 4, refills, then copies up to 6.
        std::size_t take = std::min(count, r.length - r.position);
        std::memcpy(to, r.data + r.position, take);
        r.position += take;
        to += take;
        count -= take;
    }
    return true;
}

bool close_archive(converter_state& st, call_site site) {
    archive_reader& r = st.in_file;
    if (r.fd < 0) return true;
    int e = close_file(r.fd);
    r.fd = -1;
    return e == 0 || fail_system(st, e, site);
}

bool open_image(converter_state& st, const char* name, bool& same_file, call_site site) {
    // The archive's descriptor goes along for the same_file answer, so a file archive has to be
    // opened before the image. A true result alone does not mean that the two differ; callers have
    // to look at same_file too.
    if (int e = create_for_writing(name, st.in_file.fd, st.out_file, same_file)) return fail_system(st, e, site);
    return true;
}

bool write_image(converter_state& st, const void* from, std::size_t count, std::uint32_t offset, call_site site) {
    if (int e = write_all_at(st.out_file, from, count, offset)) return fail_system(st, e, site);
    return true;
}

bool write_image_repeated(converter_state& st, const void* from, std::size_t count, int times, std::uint32_t offset,
                        call_site site) {
    if (int e = write_repeated_at(st.out_file, from, count, times, offset)) return fail_system(st, e, site);
    return true;
}

bool close_image(converter_state& st, call_site site) {
    if (st.out_file < 0) return true;
    int e = close_file(st.out_file);
    // Forgotten whatever the close returned, so a second call finds nothing to do and
    // release_files does not close it again.
    st.out_file = -1;
    return e == 0 || fail_system(st, e, site);
}

// Close results are dropped here; a caller that needs to know of a failed close calls
// close_archive and close_image first, which leave nothing for this one.
void release_files(converter_state& st) {
    if (st.in_file.fd >= 0) close_file(st.in_file.fd);
    if (st.out_file >= 0) close_file(st.out_file);
    st.in_file.fd = -1;
    st.out_file = -1;
}

}  // namespace partconv
