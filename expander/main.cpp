// atrexpand: expands a disk archive into a disk image.
#include <cstdlib>
#include <cstring>
#include <new>

#include "many/many_forms.h"
#include "command_line/command_line.h"
#include "platform/console.h"
#include "decoding/expander.h"
#include "single/single_form.h"
#include "platform/platform.h"
#include "decoding/walk.h"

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
    console_setup();
    expander e;
    command_request request;
    int code = 1;
    try {
        if (!heap_available()) {
            print_out_of_memory(e.console_err, e.program_name);
        } else if (parse_command_line(e, request, argc, argv)) {
            if (request.form != command_form::single) {
                code = run_request(e, request);
            } else {
                e.console_out = to_standard_output();
                if (open_files(e)) {
                    e.keyboard = keyboard_begin();
                    code = walk(e);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        print_out_of_memory(e.console_err, e.program_name);
        code = 1;
    }
    keyboard_end();
    close_files(e);
    // Progress and success lines that never reached standard output make
    // the run a failure: a script must not take it for success. The image
    // is whole by now; the walk stopped printing at the first failed write.
    flush_text(e.console_out);
    if (e.console_out.error && code == 0) {
        print(e.console_err, "%s: cannot write to standard output: %s\n", e.program_name.c_str(),
              std::strerror(e.console_out.error));
        code = 1;
    }
    return code;
}
