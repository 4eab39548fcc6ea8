/*
 * Runs one conversion inside the process: the input bytes go into an archive file that is reused
 * from call to call, a new converter reads it, and the output goes to the caller's image.
 */
#include <fcntl.h>
#include <memory>
#include <string>

#include "decoding/walk.h"
#include "in_memory.h"

namespace fuzz {

partconv_run partconv_in_memory(const std::uint8_t* data, std::size_t size, const memory_file& image) {
    // Shared by all calls, so calls must not overlap; the reset below clears the previous input.
    static memory_file archive("archive");
    static int null_console = open("/dev/null", O_WRONLY | O_CLOEXEC);
    check(null_console >= 0, "/dev/null");
    archive.reset();
    image.reset();
    // An empty input skips the write, so data may then be null.
    check(size == 0 || pwrite(archive.fd, data, size, 0) == static_cast<ssize_t>(size), "archive write");

    auto st = std::make_unique<partconv::converter>();
    partconv::attach_console(st->console, null_console, -1, null_console);  // no console input: waits return at once
    // Opened by name, so the archive is read as the program reads a file.
    check(partconv::open_archive(st->reader, st->outcome, "/proc/self/fd/" + std::to_string(archive.fd),
                                partconv::call_site::open_archive),
          "archive opens");
    // The caller owns this descriptor and finds the converted disk there after the return.
    st->writer.fd = image.fd;
    partconv_run r;
    r.exit_code = partconv::convert(*st);
    r.console_ok = partconv::flush_console(st->console, st->outcome, partconv::call_site::last_flush);
    r.header_written = st->header_written;
    check(partconv::close_archive(st->reader, st->outcome, partconv::call_site::close_archive), "archive closes");
    return r;
}

}  // namespace fuzz
