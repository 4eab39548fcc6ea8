#include "platform/console.h"

#include <cstring>

namespace partconv {
namespace {

constexpr std::string_view line_end = "\r\n";

void append(console_io& c, std::string_view bytes) {
    std::size_t length = c.pending.length.load();
    std::memcpy(c.data.data() + length, bytes.data(), bytes.size());
    c.pending.length.store(length + bytes.size());
}

// The line and its end written at once: in one write where they fit a
// line's buffer.
[[nodiscard]] bool write_line(int fd, run_outcome& outcome, std::string_view text, call_site site) {
    char line[256];
    if (text.size() + line_end.size() <= sizeof line) {
        std::memcpy(line, text.data(), text.size());
        std::memcpy(line + text.size(), line_end.data(), line_end.size());
        if (int e = write_all(fd, line, text.size() + line_end.size())) return fail_system(outcome, e, site);
        return true;
    }
    if (int e = write_all(fd, text.data(), text.size())) return fail_system(outcome, e, site);
    if (int e = write_all(fd, line_end.data(), line_end.size())) return fail_system(outcome, e, site);
    return true;
}

}  // namespace

void attach_console(console_io& c, int out_fd, int in_fd, int err_fd) {
    c.pending.fd = out_fd;
    // A descriptor that is not open counts as no terminal: its first write
    // fails, and that failure is reported.
    bool terminal = false;
    if (out_fd >= 0 && is_terminal(out_fd, terminal) != 0) terminal = false;
    c.buffered = out_fd >= 0 && !terminal;
    c.in_fd = in_fd;
    c.err_fd = err_fd;
}

bool flush_console(console_io& c, run_outcome& outcome, call_site site) {
    if (c.pending.fd < 0) {
        c.pending.length.store(0);
        return true;
    }
    if (int e = write_pending_lines(c.pending)) return fail_system(outcome, e, site);
    return true;
}

bool print_line(console_io& c, run_outcome& outcome, std::string_view text, call_site site) {
    const int fd = c.pending.fd;
    if (fd < 0) return true;
    if (!c.buffered) return write_line(fd, outcome, text, site);
    std::size_t needed = text.size() + line_end.size();
    if (c.pending.length.load() + needed > c.data.size() && !flush_console(c, outcome, site)) return false;
    if (needed > c.data.size()) {
        if (int e = write_all(fd, text.data(), text.size())) return fail_system(outcome, e, site);
        if (int e = write_all(fd, line_end.data(), line_end.size())) return fail_system(outcome, e, site);
        return true;
    }
    append(c, text);
    append(c, line_end);
    return true;
}

bool print_error_line(console_io& c, run_outcome& outcome, std::string_view text, call_site site) {
    if (!flush_console(c, outcome, site)) return false;
    if (c.err_fd < 0) return true;
    return write_line(c.err_fd, outcome, text, site);
}

bool wait_for_line(console_io& c, run_outcome& outcome, call_site site) {
    if (!flush_console(c, outcome, site)) return false;
    if (c.in_fd < 0) return true;
    // One byte at a time, so that nothing after the line is taken from a
    // standard input that other programs go on reading.
    for (;;) {
        char byte;
        std::size_t got;
        if (int e = read_some(c.in_fd, &byte, 1, got)) return fail_system(outcome, e, site);
        if (got == 0 || byte == '\n') return true;
    }
}

}  // namespace partconv
