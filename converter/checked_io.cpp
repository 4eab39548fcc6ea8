/*
 * Passes console lines, archive bytes and image writes between the converter and the platform
 * calls, turning a nonzero errno value into a recorded run-time error and a false return. The
 * descriptors and buffers live in the converter_state, so calls on one state depend on each other.
 * Archive reads go through one window, data from position to length, which is refilled from the
 * descriptor or, for bytes in memory, simply runs out. Console output may wait in a buffer until
 * it fills, a line is read or FlushConsole is called, while image writes go straight out.
 */
#include "checked_io.h"

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "runtime_error.h"

namespace partconv {
namespace {

constexpr std::string_view LineEnd = "\r\n";

// The caller must have made room, as nothing is checked here. The length is stored after the copy,
// so it never covers bytes that are not yet in place.
void append(console_out& c, std::string_view bytes) {
    std::size_t length = c.length.load();
    std::memcpy(c.data.data() + length, bytes.data(), bytes.size());
    c.length.store(length + bytes.size());
}

}  // namespace

void AttachConsole(converter_state& st, int out_fd, int in_fd) {
    st.Console.fd = out_fd;
    // A negative descriptor is never asked whether it is a terminal.
    st.Console.buffered = out_fd >= 0 && !is_terminal(out_fd);
    st.ConsoleIn = in_fd;
}

bool FlushConsole(converter_state& st, const here& where) {
    console_out& c = st.Console;
    if (c.fd < 0) {
        c.length.store(0);
        return true;
    }
    if (int e = flush_console(c)) return fail_system(st, e, where);
    return true;
}

bool PrintLine(converter_state& st, std::string_view text, const here& where) {
    console_out& c = st.Console;
    if (c.fd < 0) return true;
    if (!c.buffered) {
        // One write for the line and its end where it fits a line's buffer.
        char line[256];
        // With the two end bytes, a text of up to 254 bytes goes out in one write; one of 255
        // takes the two writes below.
        if (text.size() + LineEnd.size() <= sizeof line) {
            std::memcpy(line, text.data(), text.size());
            std::memcpy(line + text.size(), LineEnd.data(), LineEnd.size());
            if (int e = write_all(c.fd, line, text.size() + LineEnd.size())) return fail_system(st, e, where);
            return true;
        }
        if (int e = write_all(c.fd, text.data(), text.size())) return fail_system(st, e, where);
        if (int e = write_all(c.fd, LineEnd.data(), LineEnd.size())) return fail_system(st, e, where);
        return true;
    }
    std::size_t needed = text.size() + LineEnd.size();
    if (c.length.load() + needed > c.data.size() && !FlushConsole(st, where)) return false;
    // A line larger than the whole buffer bypasses it. The test above has then already flushed, so
    // earlier lines still come out first.
    if (needed > c.data.size()) {
        if (int e = write_all(c.fd, text.data(), text.size())) return fail_system(st, e, where);
        if (int e = write_all(c.fd, LineEnd.data(), LineEnd.size())) return fail_system(st, e, where);
        return true;
    }
    append(c, text);
    append(c, LineEnd);
    return true;
}

bool ReadLine(converter_state& st, const here& where) {
    // A prompt still in the buffer must be visible before the program waits for its answer.
    if (!FlushConsole(st, where)) return false;
    if (st.ConsoleIn < 0) return true;
    // One byte at a time, so that nothing after the line is taken from a
    // standard input that other programs go on reading.
    for (;;) {
        char c;
        std::size_t got;
        if (int e = read_some(st.ConsoleIn, &c, 1, got)) return fail_system(st, e, where);
        if (got == 0 || c == '\n') return true;
    }
}

bool OpenArchive(converter_state& st, const char* name, const here& where) {
    archive_reader& r = st.InFile;
    if (int e = open_for_reading(name, r.fd)) return fail_system(st, e, where);
    r.data = r.storage.data();
    // An empty window makes the first read refill.
    r.position = r.length = 0;
    return true;
}

// Keeps the pointer without copying, so the bytes must outlive all reads. The descriptor of -1
// makes refill report the end once they are used up.
void UseArchiveBytes(converter_state& st, const std::uint8_t* data, std::size_t length) {
    archive_reader& r = st.InFile;
    r.fd = -1;
    r.data = data;
    r.position = 0;
    r.length = length;
}

namespace {

// Refills the archive's buffer; got = 0 at the end of the archive.
bool refill(converter_state& st, std::size_t& got, const here& where) {
    // Overwrites the storage from its start, so call it only when position has reached length, or
    // unread bytes are lost.
    archive_reader& r = st.InFile;
    got = 0;
    if (r.fd < 0) return true;
    if (int e = read_some(r.fd, r.storage.data(), r.storage.size(), got)) return fail_system(st, e, where);
    r.data = r.storage.data();
    r.position = 0;
    r.length = got;
    return true;
}

}  // namespace

bool ArchiveAtEnd(converter_state& st, bool& at_end, const here& where) {
    archive_reader& r = st.InFile;
    // Starts at 1 so that unread bytes in the window count as not at the end; only a refill can
    // set it to 0.
    std::size_t got = 1;
    if (r.position == r.length && !refill(st, got, where)) return false;
    at_end = got == 0;
    return true;
}

bool PeekByte(converter_state& st, std::uint8_t& byte, bool& at_end, const here& where) {
    if (!ArchiveAtEnd(st, at_end, where)) return false;
    // At the end, byte keeps the caller's value.
    if (!at_end) byte = st.InFile.data[st.InFile.position];
    return true;
}

bool ReadBytes(converter_state& st, void* into, std::size_t count, const here& where) {
    archive_reader& r = st.InFile;
    auto* to = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        if (r.position == r.length) {
            std::size_t got;
            if (!refill(st, got, where)) return false;
            // Bytes copied before the end stay in the caller's memory: asked for 10 with 4 left,
            // it copies 4 and then fails.
            if (got == 0) return fail(st, ErrorShortRead, where);
        }
        // A read may span refills: for 300 bytes with 100 in the window, it takes 100, refills,
        // and goes on with the other 200.
        std::size_t take = std::min(count, r.length - r.position);
        std::memcpy(to, r.data + r.position, take);
        r.position += take;
        to += take;
        count -= take;
    }
    return true;
}

bool CloseArchive(converter_state& st, const here& where) {
    archive_reader& r = st.InFile;
    if (r.fd < 0) return true;
    int e = close_file(r.fd);
    // Cleared even when the close failed, so that ReleaseFiles does not close the same number
    // again.
    r.fd = -1;
    return e == 0 || fail_system(st, e, where);
}

bool CreateImage(converter_state& st, const char* name, bool& same_file, const here& where) {
    // The archive's descriptor goes along to recognise a name that leads to the archive, so open
    // the archive first.
    if (int e = create_for_writing(name, st.InFile.fd, st.OutFile, same_file)) return fail_system(st, e, where);
    return true;
}

bool WriteImage(converter_state& st, const void* from, std::size_t count, std::uint32_t offset, const here& where) {
    if (int e = write_all_at(st.OutFile, from, count, offset)) return fail_system(st, e, where);
    return true;
}

// Covers count * times bytes: 128 bytes 40 times from offset 16 fill offsets 16 to 5135.
bool WriteImageRepeated(converter_state& st, const void* from, std::size_t count, int times, std::uint32_t offset,
                        const here& where) {
    if (int e = write_repeated_at(st.OutFile, from, count, times, offset)) return fail_system(st, e, where);
    return true;
}

bool CloseImage(converter_state& st, const here& where) {
    // With no image open this succeeds, so a second call does nothing.
    if (st.OutFile < 0) return true;
    int e = close_file(st.OutFile);
    st.OutFile = -1;
    return e == 0 || fail_system(st, e, where);
}

// Drops the results of its closes; call CloseImage first where a lost write must be reported.
void ReleaseFiles(converter_state& st) {
    if (st.InFile.fd >= 0) close_file(st.InFile.fd);
    if (st.OutFile >= 0) close_file(st.OutFile);
    st.InFile.fd = -1;
    st.OutFile = -1;
}

}  // namespace partconv
