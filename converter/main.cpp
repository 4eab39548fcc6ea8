// PARTCONV: converts a disk archive into an SIO2PC partition file.
#include <cstddef>
#include <span>

#include "conversion/driver.h"
#include "platform/console.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // Static: the state holds the archive's read buffer. The parameters are
    // used where they are, so that no memory is needed before the console.
    static partconv::converter st;
    partconv::attach_console(st.console, 1, 0, 2);
    // The handlers fail only for a signal that the system does not have.
    (void)partconv::install_process_handlers(st.console.pending);
    // The names after the program's own; argv may be empty.
    std::span<const char* const> file_names;
    if (argc > 1) file_names = std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1));
    return partconv::run_partconv(st, file_names);
}
