// PARTCONV: converts a disk archive into an SIO2PC partition file.
#include <string>
#include <vector>

#include "checked_io.h"
#include "driver.h"
#include "platform.h"

int main(int argc, char** argv) {
    // Static: the state holds the archive's read buffer.
    static partconv::converter_state st;
    partconv::AttachConsole(st, 1, 0);
    partconv::install_process_handlers(st.Console);
    std::vector<std::string> params(argv + 1, argv + argc);
    return partconv::run_partconv(st, params);
}
