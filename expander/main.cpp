// atrexpand: expands a disk archive into a disk image.
#include <cstdio>
#include <cstring>

#include "expander.h"
#include "platform.h"

int main(int argc, char** argv) {
    console_setup();
    expander e;
    int code = 1;
    if (parse_command_line(e, argc, argv) && open_files(e)) {
        e.keyboard = keyboard_begin();
        code = walk(e);
        keyboard_end();
    }
    close_files(e);
    // Progress and success lines that never reached standard output make
    // the run a failure: a script must not take it for success. The image
    // is whole by now; the walk stopped printing at the first failed write.
    flush_console(e);
    if (e.console_errno && code == 0) {
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", e.program_name.c_str(),
                     std::strerror(e.console_errno));
        code = 1;
    }
    return code;
}
