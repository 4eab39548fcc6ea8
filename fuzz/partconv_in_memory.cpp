#include <fcntl.h>
#include <memory>

#include "checked_io.h"
#include "driver.h"
#include "in_memory.h"

namespace fuzz {

partconv_run partconv_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image) {
    static int null_console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(null_console >= 0, "/dev/null");
    image.reset();
    auto st = std::make_unique<partconv::converter_state>();
    partconv::AttachConsole(*st, null_console, -1);  // no console input: waits return at once
    partconv::UseArchiveBytes(*st, data, size);
    st->OutFile = image.fd;
    partconv_run r;
    r.exit_code = partconv::convert(*st);
    r.console_ok = partconv::FlushConsole(*st);
    r.header_written = st->HeaderWritten;
    return r;
}

}  // namespace fuzz
