#include <cstdio>

#include "expander.h"
#include "in_memory.h"

namespace fuzz {

atrexpand_run atrexpand_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image) {
    static memory_file archive("archive");
    static std::FILE* null_console = std::fopen("/dev/null", "w");
    check(null_console != nullptr, "/dev/null");
    archive.reset();
    image.reset();
    check(size == 0 || pwrite(archive.fd, data, size, 0) == static_cast<ssize_t>(size), "archive write");

    expander e;
    e.in_name = "fuzz.dcm";
    e.out_name = "fuzz.atr";
    e.console_out = null_console;  // verbose: the progress lines are written too
    e.console_err = null_console;
    e.in_file = archive.stream("rb");
    e.out_file = image.stream("wb");
    atrexpand_run r;
    if (check_first_byte(e)) r.exit_code = walk(e);
    bool closed = close_files(e);
    r.done = e.done;
    r.header_written = e.header_written != 0;
    r.image_ok = closed && e.out_errno == 0;
    return r;
}

}  // namespace fuzz
