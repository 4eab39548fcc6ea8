// Text for the console, written to a descriptor with every write checked
// and an interrupted one made again; or, without a descriptor, collected for
// the caller (the many forms turn a walk's messages into one line so).
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace atrexpand {

struct text_output {
    int fd = -1;            // where the text goes; -1: it stays in `text`
    bool buffered = false;  // hold the text back (else each text is written at once, in one write)
    std::size_t capacity = 0;  // buffered: the text is written as it overflows this
    std::string text;       // held back, or collected
    int error = 0;          // the first failed write; nothing more is written
};

// Text written to fd, each text at once in one write.
text_output written_to(int fd);
// Standard output: buffered unless it is a terminal, where each progress
// line shows at once. Its buffer is taken here, before any file is touched.
text_output to_standard_output();
// Text that is kept in `text` for the caller.
text_output collected_text();

// The program's two console streams.
struct console {
    text_output out = written_to(standard_output);
    text_output err = written_to(standard_error);
};

void put_text(text_output& out, std::string_view text);
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print(text_output& out, const char* format, ...);
// Writes what is held back.
void flush_text(text_output& out);
// The collected text, and the collection starts anew.
std::string take_text(text_output& out);

// The one line for a failed allocation.
void print_out_of_memory(text_output& err, const std::string& program_name);

}  // namespace atrexpand
