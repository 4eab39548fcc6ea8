// The Windows side of the platform layer: the console's keyboard, binary
// console streams and the file tests.
#include <conio.h>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform.h"

namespace {
bool console_input = false;
}

void console_setup() {
    // No translation of line ends: the same bytes as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _isatty(_fileno(stdout)) ? _IONBF : _IOFBF, 1 << 16);
}

bool keyboard_begin() {
    // Only a console has keys to poll; redirected input is never read.
    DWORD mode;
    console_input = _isatty(_fileno(stdin)) && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
    return console_input;
}

int keyboard_poll() {
    if (!console_input || !_kbhit()) return -1;
    return _getch();  // an extended key's two codes arrive in two cycles; neither is Escape
}

void keyboard_end() { console_input = false; }

bool name_exists(const std::string& name) {
    if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD err = GetLastError();
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_INVALID_NAME;
}

std::FILE* create_new_file(const std::string& name) {
    int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
        _close(fd);
        _unlink(name.c_str());
    }
    return f;
}

int read_byte_unlocked(std::FILE* f) { return _getc_nolock(f); }

bool is_path_separator(char c) { return c == '/' || c == '\\'; }
