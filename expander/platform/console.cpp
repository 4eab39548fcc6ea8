#include "platform/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace atrexpand {

namespace {

void write_out(text_output& out, const char* data, std::size_t n) {
    if (n > 0) out.error = write_all(out.fd, data, n);
}

}  // namespace

text_output written_to(int fd) {
    text_output out;
    out.fd = fd;
    return out;
}

text_output to_standard_output() {
    text_output out = written_to(standard_output);
    bool terminal = false;
    is_terminal(standard_output, terminal);  // one not open is no terminal: its writes fail and are reported
    out.buffered = !terminal;
    out.capacity = console_buffer_size(standard_output);
    // A text at most this long beyond a full buffer never grows it. Without
    // the memory, each text is written at once: slower, the same bytes.
    if (out.buffered) {
        try {
            out.text.reserve(out.capacity + 1024);
        } catch (const std::bad_alloc&) {
            out.buffered = false;
        }
    }
    return out;
}

text_output collected_text() { return text_output{}; }

void put_text(text_output& out, std::string_view text) {
    if (out.error) return;
    if (out.fd < 0) {
        out.text.append(text);
    } else if (!out.buffered) {
        write_out(out, text.data(), text.size());
    } else {
        // The buffer is written in whole buffers' worth as it overflows, so
        // that what reaches the descriptor before a flush never depends on
        // how the text was split.
        out.text.append(text);
        if (out.text.size() <= out.capacity) return;
        std::size_t n = out.text.size() / out.capacity * out.capacity;
        write_out(out, out.text.data(), n);
        out.text.erase(0, n);
    }
    if (out.error) out.text.clear();
}

void print(text_output& out, const char* format, ...) {
    if (out.error) return;
    char line[256];
    std::va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof line) {
        put_text(out, std::string_view(line, static_cast<std::size_t>(n)));
        return;
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    put_text(out, text);
}

void flush_text(text_output& out) {
    if (out.fd < 0 || out.error) return;
    write_out(out, out.text.data(), out.text.size());
    out.text.clear();
}

std::string take_text(text_output& out) {
    std::string text = std::move(out.text);
    out.text.clear();
    return text;
}

void print_out_of_memory(text_output& err, const std::string& program_name) {
    print(err, "%s: out of memory\n", program_name.c_str());
}

}  // namespace atrexpand
