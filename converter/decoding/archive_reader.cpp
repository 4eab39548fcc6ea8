/*
 * Hands out the archive's bytes in order from one window, data[position] up to data[length],
 * whether a file or memory supplies them. Peeks and reads share that window, and refill loads the
 * next chunk once it is used up. Memory has no next chunk, so there a used-up window is the end of
 * the archive.
 */
#include "decoding/archive_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace partconv {
namespace {

// Refills the buffer; got = 0 at the end of the archive.
[[nodiscard]] bool refill(archive_reader& r, run_outcome& outcome, std::size_t& got, call_site site) {
    // Call only with the window used up, since a file read overwrites storage.
    got = 0;
    if (r.fd < 0) return true;
    if (int e = read_some(r.fd, r.storage.data(), r.storage.size(), got)) return fail_system(outcome, e, site);
    r.data = r.storage.data();
    r.position = 0;
    r.length = got;
    return true;
}

}  // namespace

bool open_archive(archive_reader& r, run_outcome& outcome, const char* name, call_site site) {
    if (int e = open_for_reading(name, r.fd)) return fail_system(outcome, e, site);
    r.data = r.storage.data();
    // An empty window makes the first peek or read go to the file.
    r.position = r.length = 0;
    return true;
}

void read_from_memory(archive_reader& r, const std::uint8_t* data, std::size_t length) {
    r.fd = -1;
    r.data = data;
    r.position = 0;
    r.length = length;
}

bool archive_ended(archive_reader& r, run_outcome& outcome, bool& ended, call_site site) {
    // Stays 1 while the window still holds bytes, so ended becomes false without a refill.
    std::size_t got = 1;
    if (r.position == r.length && !refill(r, outcome, got, site)) return false;
    ended = got == 0;
    return true;
}

bool peek_byte(archive_reader& r, run_outcome& outcome, std::uint8_t& byte, bool& ended, call_site site) {
    if (!archive_ended(r, outcome, ended, site)) return false;
    if (!ended) byte = r.data[r.position];
    return true;
}

bool read_bytes(archive_reader& r, run_outcome& outcome, void* into, std::size_t count, call_site site) {
    auto* to = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        if (r.position == r.length) {
            std::size_t got;
            if (!refill(r, outcome, got, site)) return false;
            if (got == 0) return fail(outcome, short_read_error, site);
        }
        // A request may span refills: with 3 bytes left and count 10, it takes 3, refills, then
        // takes up to 7.
        std::size_t take = std::min(count, r.length - r.position);
        std::memcpy(to, r.data + r.position, take);
        r.position += take;
        to += take;
        count -= take;
    }
    return true;
}

bool close_archive(archive_reader& r, run_outcome& outcome, call_site site) {
    if (r.fd < 0) return true;
    int e = close_file(r.fd);
    // Cleared even when the close failed, so release_archive does not close the descriptor again.
    r.fd = -1;
    return e == 0 || fail_system(outcome, e, site);
}

void release_archive(archive_reader& r) {
    if (r.fd >= 0) (void)close_file(r.fd);  // read only: nothing to lose
    r.fd = -1;
}

}  // namespace partconv
