// atrexpand: expands a disk archive into a disk image.
#include <cstdlib>
#include <cstring>
#include <new>

#include "command_line/command_line.h"
#include "decoding/expander.h"
#include "expansion/expand_one.h"
#include "expansion/file_names.h"
#include "many/many_forms.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "request.h"
#include "single/single_form.h"

#ifdef _WIN32
// MinGW's start-up code expands wildcards in the arguments only when asked,
// as `atrexpand -m *.dcm` from cmd needs.
extern "C" {
int _dowildcard = -1;
}
#endif

namespace {

// Under a tight data limit the heap may not exist at all. The run needs it
// (the files' buffers, long names), and so does the report of a failed
// allocation, whose exception is taken from it: without a heap the C++
// runtime could only abort. So a first small block is taken before anything
// else; once it has been had, the heap has room for such reports.
// Escape is polled where standard input is a terminal: the keyboard is
// taken before the run, and the run is told whether it is.
bool keyboard_taken() {
    bool polled = false;
    atrexpand::keyboard_begin(polled);  // without a keyboard the run goes on unstoppable by Escape
    return polled;
}

bool heap_available() {
    static void* volatile block;  // volatile: the allocation must really happen
    block = std::malloc(64);
    bool ok = block != nullptr;
    std::free(block);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace atrexpand;
    console_setup();  // the run goes on without a step that failed there
    console c;
    expander e;
    request parsed;
    int code = 1;
    try {
        if (!heap_available()) {
            print_out_of_memory(c.err, parsed.options.program_name);
        } else if (parse_command_line(argc, argv, parsed, c.err)) {
            switch (parsed.form) {
                case command_form::help:
                    print_help(c.out, parsed.options);
                    code = 0;
                    break;
                case command_form::version:
                    print_version(c.out, parsed.options);
                    code = 0;
                    break;
                case command_form::single: {
                    c.out = to_standard_output();
                    archive_names n = single_form_names(
                        parsed.names[0], parsed.names.size() > 1 ? std::optional(parsed.names[1]) : std::nullopt);
                    const request& r = parsed;
                    code = run_single(e, r.options, walk_settings{keyboard_taken()}, n, c);
                    break;
                }
                case command_form::many:
                case command_form::test:
                case command_form::list:
                case command_form::extract: {
                    const request& r = parsed;
                    many_run m;
                    code = run_many(r, walk_settings{keyboard_taken()}, m);
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        print_out_of_memory(c.err, parsed.options.program_name);
        code = 1;
    }
    keyboard_end();  // a terminal that does not take its modes back fails no run
    close_files(e);
    // Progress and success lines that never reached standard output make
    // the run a failure: a script must not take it for success. The image
    // is whole by now; the walk stopped printing at the first failed write.
    flush_text(c.out);
    if (c.out.error && code == 0) {
        print(c.err, "%s: cannot write to standard output: %s\n", parsed.options.program_name.c_str(),
              std::strerror(c.out.error));
        code = 1;
    }
    // A stopping signal asked the many forms to stop: now that they have
    // cleaned up and said what they did, the process ends by it, so that a
    // shell or xargs sees it.
    if (int sig = stop_requested()) end_by_signal(sig);
    return code;
}
