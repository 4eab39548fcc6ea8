#include <fcntl.h>
#include <unistd.h>

#include "decoding/expander.h"
#include "single/single_form.h"
#include "in_memory.h"

namespace fuzz {

atrexpand_run atrexpand_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image) {
    static int null_console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(null_console >= 0, "/dev/null");
    image.reset();

    atrexpand::expander e;
    e.archive_name = "fuzz.dcm";
    e.image_name = "fuzz.atr";
    e.console_out = atrexpand::written_to(null_console);  // verbose: the progress lines are written too
    e.console_err = atrexpand::written_to(null_console);
    atrexpand::read_from_memory(e.reader, data, size);
    int image_fd = dup(image.fd);
    check(image_fd >= 0, "dup");
    atrexpand::write_to_descriptor(e.writer, image_fd);
    atrexpand_run r;
    r.exit_code = atrexpand::expand_open_files(e);
    r.done = e.done;
    r.header_written = e.header_written;
    r.image_ok = e.writer.error == 0;
    return r;
}

}  // namespace fuzz
