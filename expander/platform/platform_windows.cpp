// The Windows side of the platform layer: the console's keyboard, binary
// console descriptors, files and the file tests.
#include <cerrno>
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/wide_names.h"

namespace atrexpand {

namespace {
bool console_input = false;

// The errno value of the call that just failed; never 0.
int last_error() { return errno ? errno : EIO; }
}  // namespace

int console_setup() {
    // No translation of line ends: the same bytes as on every other system.
    int err = 0;
    if (_setmode(standard_output, _O_BINARY) < 0) err = last_error();
    if (_setmode(standard_error, _O_BINARY) < 0 && err == 0) err = last_error();
    return err;
}

int keyboard_begin(bool& polled) {
    // Only a console has keys to poll; redirected input is never read.
    DWORD mode;
    int err = is_terminal(0, console_input);
    console_input = console_input && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
    polled = console_input;
    return err;
}

int keyboard_poll() {
    if (!console_input || !_kbhit()) return -1;
    return _getch();  // an extended key's two codes arrive in two cycles; neither is Escape
}

int keyboard_end() {
    console_input = false;
    return 0;
}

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

int open_for_reading(const std::string& name, int& fd) {
    do fd = _open(name.c_str(), _O_RDONLY | _O_BINARY);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? last_error() : 0;
}

int create_new_file(const std::string& name, int& fd) {
    do fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? last_error() : 0;
}

int read_some(int fd, void* into, std::size_t n, std::size_t& got) {
    int r;
    do r = _read(fd, into, static_cast<unsigned>(n));
    while (r < 0 && errno == EINTR);
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
    return r < 0 ? last_error() : 0;
}

int write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        int w = _write(fd, p, static_cast<unsigned>(n));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return last_error();
        if (w == 0) return ENOSPC;  // a full disk takes nothing
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

int seek_to(int fd, std::uint32_t place) {
    return _lseeki64(fd, static_cast<__int64>(place), SEEK_SET) < 0 ? last_error() : 0;
}

int set_length(int fd, std::uint32_t length) { return _chsize_s(fd, static_cast<__int64>(length)); }

int close_file(int fd) { return _close(fd) == 0 ? 0 : last_error(); }

int is_terminal(int fd, bool& terminal) {
    errno = 0;
    terminal = _isatty(fd) != 0;
    return terminal || errno != EBADF ? 0 : EBADF;
}

// Windows' C library holds back as much as its streams are given: 64 KiB.
std::size_t console_buffer_size(int) { return 1 << 16; }

std::wstring wide(const std::string& s) {
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
}

bool is_folder_separator(char c) { return c == '/' || c == '\\' || c == ':'; }
const char folder_separator = '\\';

void defer_stops(bool) {}
int stop_requested() { return 0; }
bool call_again(int err) { return err == EINTR; }
void end_by_signal(int) {}

}  // namespace atrexpand
