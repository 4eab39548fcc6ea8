// The archive as a stream of bytes: read through a buffer of its own, with
// an end state (a read found no byte left: nothing more is read) and an
// error state (the first failed read; later reads are tried again), and the
// framing's small values: counts and sector numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace atrexpand {

inline constexpr std::size_t read_buffer_size = 1 << 16;

// A source other than a descriptor: fills `into` with up to n bytes as
// read() does (the count, 0 at the end, -1 with errno set on a failure).
using read_function = long (*)(void* context, std::uint8_t* into, std::size_t n);

struct archive_reader {
    int fd = -1;                   // the archive, while open
    read_function read = nullptr;  // when set, the bytes come from here instead
    void* context = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint8_t small_buffer[256];  // without the memory for `buffer`: slower, the same bytes
    const std::uint8_t* next = nullptr;  // the bytes read but not yet taken: [next, end)
    const std::uint8_t* end = nullptr;
    bool at_end = false;
    int error = 0;
};

// The buffer, taken before any file is opened; it stays for every later
// archive. Without the memory for it the reader makes do with small_buffer.
void take_buffer(archive_reader& r);

// The sources: an open descriptor, which the reader then owns; bytes in
// memory, which stay the caller's; a function.
void read_from_descriptor(archive_reader& r, int fd);
void read_from_memory(archive_reader& r, const std::uint8_t* data, std::size_t size);
void read_through(archive_reader& r, read_function read, void* context);

// next_byte's slow path, when the buffer is used up.
int next_byte_after_refill(archive_reader& r);

// One byte: 0-255, or -1 when none can be had (the end, or a failed read).
inline int next_byte(archive_reader& r) { return r.next != r.end ? *r.next++ : next_byte_after_refill(r); }

// The next byte without taking it, or -1. A pipe cannot be rewound; the
// byte looked at stays in the buffer instead.
int peek_byte(archive_reader& r);

// The end or the error state is set.
inline bool archive_ended(const archive_reader& r) { return r.at_end || r.error != 0; }

// A count byte, which reads 0 as 256; -1 when none can be had.
inline std::int16_t read_count(archive_reader& r) {
    int c = next_byte(r);
    return static_cast<std::int16_t>(c == 0 ? 256 : c);
}

// Two bytes, low byte first; a byte that cannot be had counts as -1.
inline std::uint16_t read_sector_number(archive_reader& r) {
    int low = next_byte(r);
    int high = next_byte(r);
    return static_cast<std::uint16_t>(low + 256 * high);
}

// n data bytes exactly as n calls of next_byte would store them: a byte
// that cannot be had is stored as 0xFF.
void read_data(archive_reader& r, std::uint8_t* to, std::size_t n);

// Up to n bytes; fewer only at the end or after a failed read. Returns the
// count.
std::size_t read_block(archive_reader& r, std::uint8_t* to, std::size_t n);

// Closes the descriptor; 0, or the errno value of a failed close, which is
// then the error state's too.
int close_archive(archive_reader& r);

}  // namespace atrexpand
