// Windows side of PARTCONV: the calls behind the converter's files, console
// streams and Ctrl-C. Windows' error codes are the family the run-time error
// numbers come from (file not found 2, path not found 3, ...).
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/error_numbers.h"

namespace partconv {
namespace {

struct error_entry {
    int system_error;
    int error_number;
};

// Windows error codes and the run-time error numbers they are reported as.
// The device errors 19-31 (write-protected ... general failure) become
// 150-162; any code not listed is reported as its own value, and a code
// outside 1-254 as 162.
constexpr error_entry error_table[] = {
    {ERROR_HANDLE_DISK_FULL, short_write_error},
    {ERROR_DISK_FULL, short_write_error},
    {ERROR_FILE_TOO_LARGE, short_write_error},
};

// Clears the C runtime's record of the last system error before a call.
void clear_error() {
    _doserrno = 0;
    errno = 0;
}

// The Windows code behind the C runtime call that just failed; a failure the
// runtime found itself (a bad descriptor, say) is given the nearest code.
[[nodiscard]] int last_error() {
    unsigned long os = _doserrno;
    if (os != 0) return static_cast<int>(os);
    switch (errno) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EMFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EACCES: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOSPC: return ERROR_DISK_FULL;
        default: return ERROR_GEN_FAILURE;
    }
}

// Where a file lies on its volume. A handle to no file on a disk (a device,
// a pipe) has none, and cannot be the archive.
struct file_identity {
    bool known = false;
    DWORD volume = 0, index_high = 0, index_low = 0;
    bool operator==(const file_identity&) const = default;
};

[[nodiscard]] int identity_of(int fd, file_identity& id) {
    id = {};
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (GetFileType(h) != FILE_TYPE_DISK) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        DWORD e = GetLastError();
        return e != 0 ? static_cast<int>(e) : ERROR_GEN_FAILURE;
    }
    id = {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return 0;
}

// Ctrl-C and Ctrl-Break arrive on a thread of their own. write_pending_lines holds
// this lock while it writes, so the handler writes only what is still pending
// and the two never write the same bytes.
CRITICAL_SECTION console_lock;
pending_lines* interrupted_console = nullptr;

BOOL WINAPI on_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    EnterCriticalSection(&console_lock);
    pending_lines* c = interrupted_console;
    if (c != nullptr && c->fd >= 0) {
        std::size_t length = c->length.load();
        std::size_t written = c->written.load();
        if (written < length) _write(c->fd, c->bytes + written, static_cast<unsigned>(length - written));
    }
    _exit(interrupted_exit_code);
}

}  // namespace

int error_number_for(int system_error) {
    for (const error_entry& e : error_table)
        if (e.system_error == system_error) return e.error_number;
    if (system_error >= ERROR_WRITE_PROTECT && system_error <= ERROR_GEN_FAILURE)
        return 150 + (system_error - ERROR_WRITE_PROTECT);
    if (system_error < 1 || system_error > 254) return general_failure;
    return system_error;
}

int open_for_reading(const char* name, int& fd) {
    clear_error();
    fd = _open(name, _O_RDONLY | _O_BINARY);
    return fd < 0 ? last_error() : 0;  // a folder cannot be opened: access denied
}

int create_for_writing(const char* name, int archive_fd, int& fd, bool& same) {
    same = false;
    fd = -1;
    // The archive's identity comes first: without it no file could be told
    // apart from the archive, and nothing is opened.
    file_identity archive;
    if (archive_fd >= 0)
        if (int e = identity_of(archive_fd, archive)) return e;
    // A read-only file is refused for every user, as on other systems:
    // access denied.
    DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
    // Opened without emptying first, so that a file that is the archive under
    // another name is refused before anything of it is lost.
    bool created = true;
    clear_error();
    fd = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        clear_error();
        fd = _open(name, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    }
    if (fd < 0) return last_error();
    // A file whose identity cannot be read is not known to be other than the
    // archive: it is not emptied, and where it was made just now it goes again.
    file_identity image;
    int e = identity_of(fd, image);
    if (e == 0) {
        if (archive.known && image == archive) {
            same = true;
        } else if (!created) {
            clear_error();
            if (_chsize_s(fd, 0) != 0) e = last_error();
        }
    }
    if (e != 0 || same) {
        _close(fd);
        fd = -1;
        if (created) _unlink(name);
    }
    return e;
}

int read_some(int fd, void* into, std::size_t size, std::size_t& got) {
    clear_error();
    int r = _read(fd, into, static_cast<unsigned>(size));
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
    return r < 0 ? last_error() : 0;
}

int write_all(int fd, const void* from, std::size_t size) {
    const char* p = static_cast<const char*>(from);
    while (size > 0) {
        clear_error();
        int w = _write(fd, p, static_cast<unsigned>(size));
        if (w < 0) return last_error();
        if (w == 0) return ERROR_DISK_FULL;
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return 0;
}

int write_all_at(int fd, const void* from, std::size_t size, std::uint32_t offset) {
    clear_error();
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return last_error();
    return write_all(fd, from, size);
}

int write_repeated_at(int fd, const void* from, std::size_t size, int times, std::uint32_t offset) {
    for (int i = 0; i < times; ++i)
        if (int e = write_all_at(fd, from, size, static_cast<std::uint32_t>(offset + static_cast<std::size_t>(i) * size)))
            return e;
    return 0;
}

int close_file(int fd) {
    clear_error();
    return _close(fd) == 0 ? 0 : last_error();
}

int write_pending_lines(pending_lines& c) {
    EnterCriticalSection(&console_lock);
    int e = 0;
    std::size_t length = c.length.load();
    while (e == 0 && c.written.load() < length) {
        std::size_t written = c.written.load();
        clear_error();
        int w = _write(c.fd, c.bytes + written, static_cast<unsigned>(length - written));
        if (w < 0)
            e = last_error();
        else if (w == 0)
            e = ERROR_DISK_FULL;
        else
            c.written.store(written + static_cast<std::size_t>(w));
    }
    if (e == 0) {
        c.length.store(0);
        c.written.store(0);
    }
    LeaveCriticalSection(&console_lock);
    return e;
}

int is_terminal(int fd, bool& terminal) {
    clear_error();
    terminal = _isatty(fd) != 0;
    return terminal || errno != EBADF ? 0 : ERROR_INVALID_HANDLE;
}

int install_process_handlers(pending_lines& lines) {
    InitializeCriticalSection(&console_lock);
    interrupted_console = &lines;
    // The console streams carry bytes as they are: CR LF stays CR LF.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    return SetConsoleCtrlHandler(on_interrupt, TRUE) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace partconv
