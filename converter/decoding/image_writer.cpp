/*
 * Passes a nonzero system error number from the platform calls to fail_system and returns its
 * false, with w.fd as the only state kept between calls.
 */
#include "decoding/image_writer.h"

#include "platform/platform.h"

namespace partconv {

bool open_image(image_writer& w, run_outcome& outcome, const char* name, int archive_fd, bool& same_file,
                call_site site) {
    // True alone does not mean that writing may start: the caller must test same_file too.
    if (int e = create_for_writing(name, archive_fd, w.fd, same_file)) return fail_system(outcome, e, site);
    return true;
}

bool write_image(image_writer& w, run_outcome& outcome, const void* from, std::size_t count, std::uint32_t offset,
                 call_site site) {
    if (int e = write_all_at(w.fd, from, count, offset)) return fail_system(outcome, e, site);
    return true;
}

bool write_image_repeated(image_writer& w, run_outcome& outcome, const void* from, std::size_t count, int times,
                          std::uint32_t offset, call_site site) {
    if (int e = write_repeated_at(w.fd, from, count, times, offset)) return fail_system(outcome, e, site);
    return true;
}

bool close_image(image_writer& w, run_outcome& outcome, call_site site) {
    // With nothing open this succeeds, so closing twice is harmless.
    if (w.fd < 0) return true;
    int e = close_file(w.fd);
    // Cleared even when the close failed, so that release_image cannot close the same number
    // again, which may by then belong to another file.
    w.fd = -1;
    return e == 0 || fail_system(outcome, e, site);
}

void release_image(image_writer& w) {
    if (w.fd >= 0) (void)close_file(w.fd);  // after a failure already reported
    w.fd = -1;
}

}  // namespace partconv
