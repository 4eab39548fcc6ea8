/*
 * Supplies an archive's bytes from a file descriptor, a read function or memory through one
 * window, r.next to r.end. A caller first picks the source with read_from_descriptor,
 * read_from_memory or read_through, then takes bytes; when the window runs empty, refill loads the
 * next piece. The end of the data and the first error are kept in the reader, since the reading
 * functions do not return the cause of a stop.
 */
#include "decoding/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace atrexpand {

namespace {

// Fills the buffer from the source; false when no byte came, with the end or
// the error state set. Bytes in memory have nothing behind them.
bool refill(archive_reader& r) {
    if (r.at_end) return false;
    std::uint8_t* into = r.buffer ? r.buffer.get() : r.small_buffer;
    std::size_t size = r.buffer ? read_buffer_size : sizeof r.small_buffer;
    long n = 0;
    int err = 0;
    if (r.read) {
        n = r.read(r.context, into, size);
        if (n < 0) err = errno ? errno : EIO;
    } else if (r.fd >= 0) {
        std::size_t got = 0;
        err = read_some(r.fd, into, size, got);
        n = err ? -1 : static_cast<long>(got);
    }
    if (n > 0) {
        r.next = into;
        r.end = r.next + n;
        return true;
    }
    if (n == 0)
        r.at_end = true;
    else if (r.error == 0)
        r.error = err;
    return false;
}

// Takes up to n of the buffered bytes; returns how many.
std::size_t take_buffered(archive_reader& r, std::uint8_t* to, std::size_t n) {
    std::size_t k = std::min(n, static_cast<std::size_t>(r.end - r.next));
    if (k > 0) std::memcpy(to, r.next, k);
    r.next += k;
    return k;
}

}  // namespace

// A failed allocation is not reported: buffer stays null and refill uses small_buffer instead.
void take_buffer(archive_reader& r) {
    if (!r.buffer) r.buffer.reset(new (std::nothrow) std::uint8_t[read_buffer_size]);
}

void read_from_descriptor(archive_reader& r, int fd) {
    take_buffer(r);
    r.fd = fd;
}

// The bytes are not copied, so they must outlive the reader's use of them.
void read_from_memory(archive_reader& r, const std::uint8_t* data, std::size_t size) {
    r.next = data;
    r.end = data + size;
}

void read_through(archive_reader& r, read_function read, void* context) {
    take_buffer(r);
    r.read = read;
    r.context = context;
}

int next_byte_after_refill(archive_reader& r) { return refill(r) ? *r.next++ : -1; }

int peek_byte(archive_reader& r) {
    if (r.next == r.end && !refill(r)) return -1;
    return *r.next;
}

// With 10 bytes wanted and 4 buffered, it copies 4, gets 1 through next_byte, then copies on. n
// falls even when the source has ended, so the loop finishes, and a shortage is not returned.
void read_data(archive_reader& r, std::uint8_t* to, std::size_t n) {
    while (n > 0) {
        std::size_t k = take_buffered(r, to, n);
        to += k;
        n -= k;
        if (n > 0) {
            *to++ = static_cast<std::uint8_t>(next_byte(r));
            --n;
        }
    }
}

// Returns fewer than n only when refill fails, at the end or on an error.
std::size_t read_block(archive_reader& r, std::uint8_t* to, std::size_t n) {
    std::size_t got = 0;
    do got += take_buffered(r, to + got, n - got);
    while (got < n && refill(r));
    return got;
}

int close_archive(archive_reader& r) {
    if (r.fd < 0) return 0;
    int err = close_file(r.fd);
    r.fd = -1;
    if (err && r.error == 0) r.error = err;
    return err;
}

}  // namespace atrexpand
