// PARTCONV: converts a disk archive into an SIO2PC partition file.
#include <span>

#include "converter/io/console.h"
#include "converter/conversion/driver.h"
#include "converter/platform/platform.h"

int main(int argc, char** argv) {
    // Static: the state holds the archive's read buffer. The parameters are
    // used where they are, so that no memory is needed before the console.
    static partconv::converter_state st;
    partconv::attach_console(st.console, 1, 0);
    partconv::install_process_handlers(st.console.pending);
    return partconv::run_partconv(st, std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
