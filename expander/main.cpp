// atrexpand: expands a disk archive into a disk image.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch.h"
#include "expander.h"
#include "platform.h"

#ifdef _WIN32
// MinGW's start-up code expands wildcards in the arguments only when asked,
// as `atrexpand -m *.dcm` from cmd needs.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char** argv) {
    console_setup();
    expander e;
    command_request request;
    int code = 1;
    bool parsed = parse_command_line(e, request, argc, argv);
    if (parsed && request.form != command_form::single) {
        code = run_request(e, request);
    } else if (parsed && open_files(e)) {
        e.keyboard = keyboard_begin();
        code = walk(e);
        keyboard_end();
    }
    close_files(e);
    // Progress and success lines that never reached standard output make
    // the run a failure: a script must not take it for success.
    bool flush_failed = std::fflush(stdout) != 0;
    int err = errno;
    if (flush_failed || std::ferror(stdout)) {
        if (code == 0)
            std::fprintf(stderr, "%s: cannot write to standard output%s%s\n", e.program_name.c_str(),
                         flush_failed ? ": " : "", flush_failed ? std::strerror(err) : "");
        code = 1;
    }
    return code;
}
