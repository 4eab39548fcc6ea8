// POSIX side of PARTCONV: the system calls behind the converter's files,
// console streams and Ctrl-C.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/error_numbers.h"

namespace partconv {
namespace {

// open() says ENOENT both for a missing file and for a missing folder on the
// way to it; the two are told apart by looking at the folder that the name
// points into, as written in the name. A name that gives ENOENT is shorter
// than PATH_MAX (a longer one gives ENAMETOOLONG), so its folder fits.
[[nodiscard]] int open_error(const char* name) {
    int e = errno;
    if (e != ENOENT) return e;
    char folder[PATH_MAX];
    std::size_t length = std::strlen(name);
    if (length >= sizeof folder) return e;
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else if (slash == name) {
        std::strcpy(folder, "/");
    } else {
        std::memcpy(folder, name, static_cast<std::size_t>(slash - name));
        folder[slash - name] = '\0';
    }
    struct stat st;
    return ::stat(folder, &st) == 0 && S_ISDIR(st.st_mode) ? e : ENOTDIR;
}

int open_retrying(const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// fstat, made again where a signal interrupts it.
[[nodiscard]] int status_of(int fd, struct stat& st) {
    int r;
    do {
        r = ::fstat(fd, &st);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

std::atomic<pending_lines*> interrupted_console{nullptr};
// Set while write_pending_lines writes from the console's buffer.
std::atomic<bool> console_writing{false};
// Ctrl-C came during that write; write_pending_lines raises it again once the
// write has returned and `written` counts the bytes it took.
std::atomic<bool> interrupt_pending{false};
// The console's file status flags before Ctrl-C made its writes non-blocking;
// -1 while they are unchanged.
std::atomic<int> flags_before{-1};
static_assert(std::atomic<pending_lines*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// From here on a write to the console takes what fits and never waits for
// room. The open file may be shared (a pipeline, the shell's terminal), so
// the handler puts the flags back before the end.
void stop_waiting_for_room(int fd) {
    if (flags_before.load() >= 0) return;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
    flags_before.store(flags);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Ctrl-C must end the run at once wherever it comes: while a read of
// standard input blocks at a prompt, and while a console write waits for a
// reader that does not read. A handler may only make async-signal-safe
// calls, so it writes of the console lines still pending what the console
// takes without waiting, with write(), and ends the process with _exit(),
// which runs no exit handlers and flushes no stdio. This is the one place
// outside main that ends the process.
// During a write of write_pending_lines's, the handler cannot know how much of it
// has gone; it makes that write return at once (the handler is installed
// without SA_RESTART, and the console now refuses to wait) and leaves the
// end to the signal that write_pending_lines raises again after it.
extern "C" void on_interrupt(int) {
    pending_lines* c = interrupted_console.load();
    if (c != nullptr && c->fd >= 0) {
        if (console_writing.load()) {
            stop_waiting_for_room(c->fd);
            interrupt_pending.store(true);
            return;
        }
        std::size_t length = c->length.load();
        std::size_t written = c->written.load();
        if (written < length) stop_waiting_for_room(c->fd);
        while (written < length) {
            ssize_t w = ::write(c->fd, c->bytes + written, length - written);
            if (w <= 0) break;
            written += static_cast<std::size_t>(w);
        }
        int flags = flags_before.load();
        if (flags >= 0) ::fcntl(c->fd, F_SETFL, flags);
    }
    ::_exit(interrupted_exit_code);
}

struct errno_entry {
    int system_error;
    int error_number;
};

// System error codes and the run-time error numbers they are reported as.
// Any code not listed is reported as its own value (Linux's codes run from 1
// to 133; of those that equal a number above, ESRCH, ENETDOWN and ENETUNREACH
// never come from a file or console operation, and EINTR is retried), and a
// code outside 1-254 as 162.
constexpr errno_entry errno_table[] = {
    {ENOENT, 2},              // file not found
    {ENOTDIR, 3},             // path not found: a folder in the name is missing or no folder
    {EMFILE, 4},              // too many open files
    {ENFILE, 4},
    {EACCES, 5},              // access denied
    {EPERM, 5},
    {EISDIR, 5},
    {ETXTBSY, 5},
    {EBADF, 6},               // invalid handle: a standard stream that is closed
    {ENOSPC, short_write_error},  // disk full
    {EFBIG, short_write_error},   // file-size limit reached
    {EDQUOT, short_write_error},  // disk quota reached
    {EROFS, 150},             // write-protected
    {ENXIO, 152},             // device not ready
    {ENODEV, 152},
    {EIO, 162},               // general failure of the device
};

}  // namespace

int open_for_reading(const char* name, int& fd) {
    fd = open_retrying(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return open_error(name);
    struct stat st;
    int e = status_of(fd, st);
    if (e == 0 && S_ISDIR(st.st_mode)) e = EISDIR;
    if (e != 0) {
        ::close(fd);
        fd = -1;
    }
    return e;
}

int create_for_writing(const char* name, int archive_fd, int& fd, bool& same_file) {
    same_file = false;
    fd = -1;
    // The archive's identity comes first: without it no file could be told
    // apart from the archive, and nothing is opened.
    struct stat archive;
    if (archive_fd >= 0)
        if (int e = status_of(archive_fd, archive)) return e;
    // Opened without emptying first, so that a file that is the archive (under
    // any name) or read-only can be refused before anything of it is lost.
    bool created = true;
    fd = open_retrying(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open_retrying(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) return open_error(name);

    // A file whose status cannot be read is not known to be other than the
    // archive: it is not emptied, and where it was made just now it goes again.
    struct stat image;
    int e = status_of(fd, image);
    if (e == 0) {
        if (archive_fd >= 0 && image.st_dev == archive.st_dev && image.st_ino == archive.st_ino) {
            same_file = true;
        } else if (!created && S_ISREG(image.st_mode) && (image.st_mode & 0222) == 0) {
            e = EACCES;
        } else if (!created && S_ISREG(image.st_mode)) {
            int r;
            do {
                r = ::ftruncate(fd, 0);
            } while (r != 0 && errno == EINTR);
            if (r != 0) e = errno;
        }
    }
    if (e != 0 || same_file) {
        ::close(fd);
        fd = -1;
        if (created) ::unlink(name);
    }
    return e;
}

int read_some(int fd, void* into, std::size_t size, std::size_t& got) {
    ssize_t r;
    do {
        r = ::read(fd, into, size);
    } while (r < 0 && errno == EINTR);
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
    return r < 0 ? errno : 0;
}

int write_all(int fd, const void* from, std::size_t size) {
    const char* p = static_cast<const char*>(from);
    while (size > 0) {
        ssize_t w = ::write(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return 0;
}

int write_all_at(int fd, const void* from, std::size_t size, std::uint32_t offset) {
    const char* p = static_cast<const char*>(from);
    off_t at = static_cast<off_t>(offset);
    while (size > 0) {
        ssize_t w = ::pwrite(fd, p, size, at);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        p += w;
        at += w;
        size -= static_cast<std::size_t>(w);
    }
    return 0;
}

int write_repeated_at(int fd, const void* from, std::size_t size, int times, std::uint32_t offset) {
    if (size == 0 || times <= 0) return 0;
    const std::uint64_t total = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(times);
    std::uint64_t done = 0;
    while (done < total) {
        // The copies still to write; after a short write the first of them
        // is the rest of a copy begun.
        constexpr int batch = 64;
        iovec copies[batch];
        int n = 0;
        for (std::uint64_t next = done; n < batch && next < total; ++n) {
            auto begun = static_cast<std::size_t>(next % size);
            copies[n].iov_base = const_cast<char*>(static_cast<const char*>(from) + begun);
            copies[n].iov_len = size - begun;
            next += size - begun;
        }
        ssize_t w = ::pwritev(fd, copies, n, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        done += static_cast<std::uint64_t>(w);
    }
    return 0;
}

// On Linux the descriptor is closed also when close() says EINTR, so that is
// no failure, and closing again could close a descriptor opened meanwhile.
int close_file(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

int write_pending_lines(pending_lines& c) {
    int e = 0;
    std::size_t length = c.length.load();
    while (e == 0 && c.written.load() < length) {
        std::size_t written = c.written.load();
        console_writing.store(true);
        ssize_t w = ::write(c.fd, c.bytes + written, length - written);
        int error = errno;
        if (w > 0) c.written.store(written + static_cast<std::size_t>(w));
        console_writing.store(false);
        // Ctrl-C came during the write: the handler ends the run now that
        // `written` is exact.
        if (interrupt_pending.load()) ::raise(SIGINT);
        if (w < 0 && error == EINTR) continue;
        if (w < 0) {
            e = error;
        } else if (w == 0) {
            e = ENOSPC;
        }
    }
    if (e == 0) {
        c.length.store(0);
        c.written.store(0);
    }
    return e;
}

int is_terminal(int fd, bool& terminal) {
    terminal = ::isatty(fd) == 1;
    return terminal || errno == ENOTTY ? 0 : errno;
}

int install_process_handlers(pending_lines& lines) {
    interrupted_console.store(&lines);
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a console write that waits returns to write_pending_lines
    if (::sigaction(SIGINT, &sa, nullptr) != 0) return errno;
    // A reader that went away makes the write fail with EPIPE, which the
    // program reports like any failed write, instead of killing it silently.
    if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return errno;
    // Past a file-size limit a write then fails with EFBIG, which is
    // reported as error 101, instead of the signal ending the program.
    if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return errno;
    return 0;
}

int error_number_for(int system_error) {
    for (const errno_entry& e : errno_table)
        if (e.system_error == system_error) return e.error_number;
    if (system_error < 1 || system_error > 254) return general_failure;
    return system_error;
}

}  // namespace partconv
