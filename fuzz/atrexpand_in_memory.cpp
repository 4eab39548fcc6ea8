#include <fcntl.h>
#include <unistd.h>

#include "decoding/expander.h"
#include "expansion/expand_one.h"
#include "in_memory.h"

namespace fuzz {

atrexpand_run atrexpand_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image) {
    static int null_console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(null_console >= 0, "/dev/null");
    image.reset();

    atrexpand::expander e;
    atrexpand::text_output progress = atrexpand::written_to(null_console);  // the progress lines are written too
    atrexpand::read_from_memory(e.reader, data, size);
    int image_fd = dup(image.fd);
    check(image_fd >= 0, "dup");
    atrexpand::write_to_descriptor(e.writer, image_fd);
    atrexpand_run r;
    atrexpand::archive_names n{"fuzz.dcm", "fuzz.atr", ""};
    atrexpand::walk_outcome o =
        atrexpand::expand_open_archive(e, atrexpand::walk_settings{}, n, atrexpand::image_sink{}, &progress);
    r.exit_code = o.kind == atrexpand::outcome_kind::done ? 0 : 1;
    r.done = e.done;
    r.header_written = e.header_written;
    r.image_ok = e.writer.error == 0;
    return r;
}

}  // namespace fuzz
