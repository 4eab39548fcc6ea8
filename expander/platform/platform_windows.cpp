// The Windows side of the platform layer: the console's keyboard, binary
// console descriptors, files and the file tests.
#include <cerrno>
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/platform.h"

namespace atrexpand {

namespace {
bool console_input = false;
}

void console_setup() {
    // No translation of line ends: the same bytes as on every other system.
    _setmode(standard_output, _O_BINARY);
    _setmode(standard_error, _O_BINARY);
}

bool keyboard_begin() {
    // Only a console has keys to poll; redirected input is never read.
    DWORD mode;
    console_input = _isatty(0) && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
    return console_input;
}

int keyboard_poll() {
    if (!console_input || !_kbhit()) return -1;
    return _getch();  // an extended key's two codes arrive in two cycles; neither is Escape
}

void keyboard_end() { console_input = false; }

int name_check(const std::string& name) {
    if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
    switch (GetLastError()) {
        // Names that certainly lead nowhere: a missing file or folder, or
        // characters that no Windows name has.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

int open_for_reading(const std::string& name) {
    int fd;
    do fd = _open(name.c_str(), _O_RDONLY | _O_BINARY);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int create_new_file(const std::string& name) {
    int fd;
    do fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    while (fd < 0 && errno == EINTR);
    return fd;
}

long read_some(int fd, void* into, std::size_t n) {
    int r;
    do r = _read(fd, into, static_cast<unsigned>(n));
    while (r < 0 && errno == EINTR);
    return r;
}

bool write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        int w = _write(fd, p, static_cast<unsigned>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = ENOSPC;  // a full disk takes nothing
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool seek_to(int fd, std::uint32_t place) { return _lseeki64(fd, static_cast<__int64>(place), SEEK_SET) >= 0; }

bool set_length(int fd, std::uint32_t length) {
    errno_t err = _chsize_s(fd, static_cast<__int64>(length));
    if (err) errno = err;
    return err == 0;
}

int close_file(int fd) { return _close(fd) == 0 ? 0 : errno; }

bool is_terminal(int fd) { return _isatty(fd) != 0; }

// The C library takes the size it is asked for: earlier versions asked for 64 KiB.
std::size_t console_buffer_size(int) { return 1 << 16; }

bool is_folder_separator(char c) { return c == '/' || c == '\\' || c == ':'; }
const char folder_separator = '\\';

void defer_stops(bool) {}
int stop_requested() { return 0; }
void end_by_signal(int) {}

}  // namespace atrexpand
