// The Windows side of the platform layer: the console's keyboard, binary
// console descriptors, files and the file tests.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/windows_errors.h"

namespace atrexpand {

namespace {
bool console_input = false;

// While stops are deferred, Ctrl-C, Ctrl-Break and the console's closing
// only ask the run to stop (as SIGINT, SIGBREAK and SIGTERM), and a read or
// write that the main thread waits in is cancelled, so that the run sees
// the request at once.
std::atomic<int> stop_signal{0};
std::atomic<bool> stops_deferred{false};
HANDLE main_thread = nullptr;  // a real handle of the thread that runs the forms
HANDLE run_ended = nullptr;    // set once the run has cleaned up, for the console's closing

BOOL WINAPI on_console_stop(DWORD event) {
    if (!stops_deferred) return FALSE;  // the next handler, or the default: the process ends
    int sig = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    int none = 0;
    stop_signal.compare_exchange_strong(none, sig);
    // The main thread may be about to wait when the request comes: its wait
    // is cancelled again until the run has ended, for a second at most.
    constexpr int attempts = 50;
    constexpr DWORD pause_ms = 20;
    for (int i = 0; i < attempts; ++i) {
        if (main_thread) CancelSynchronousIo(main_thread);
        if (!run_ended || WaitForSingleObject(run_ended, pause_ms) != WAIT_TIMEOUT) break;
    }
    // The console's closing ends the process once the handler returns: the
    // run gets the time it needs to clean up, within the system's bound.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (run_ended) WaitForSingleObject(run_ended, INFINITE);
    }
    return TRUE;
}

// A pipe's read may wait with no end, and not every pipe's wait can be
// cancelled (nor its bytes counted). While stops are deferred, a read of a
// pipe is made on a thread of its own into a buffer of that thread, and
// awaited here, looking at the stop request between short waits. After a
// stop the read is left to its thread (the run ends by the stop): its
// buffer is that thread's, so nothing of the run's is written later.
// The thread reads through a handle of its own, so that neither the C
// library's lock of the descriptor nor its close waits for the read.
struct pipe_read {
    HANDLE handle;
    std::size_t n;
    char* buffer;
    DWORD got = 0;
    bool ok = false;
    DWORD error = 0;
};

DWORD WINAPI read_on_its_own(void* context) {
    auto* read = static_cast<pipe_read*>(context);
    read->ok = ReadFile(read->handle, read->buffer, static_cast<DWORD>(read->n), &read->got, nullptr) != 0;
    read->error = read->ok ? 0 : GetLastError();
    CloseHandle(read->handle);
    return 0;
}

bool is_pipe(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_PIPE;
}

// 0 with `got`, the errno value of the read, or EINTR after a stop. -1: no
// thread could be had; read at once instead.
int read_pipe_until_stop(int fd, void* into, std::size_t n, std::size_t& got) {
    constexpr DWORD pause_ms = 10;
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd)), GetCurrentProcess(), &own,
                         0, FALSE, DUPLICATE_SAME_ACCESS))
        return -1;
    auto* read = new (std::nothrow) pipe_read{own, n, new (std::nothrow) char[n]};
    HANDLE thread = read && read->buffer ? CreateThread(nullptr, 0, read_on_its_own, read, 0, nullptr) : nullptr;
    if (!thread) {
        if (read) delete[] read->buffer;
        delete read;
        CloseHandle(own);
        return -1;
    }
    while (WaitForSingleObject(thread, pause_ms) == WAIT_TIMEOUT)
        if (stop_signal) {
            CloseHandle(thread);  // the read and its buffer stay with the thread
            return EINTR;
        }
    CloseHandle(thread);
    // The writer's end closed: the pipe's end, as _read tells it.
    bool ended = !read->ok && read->error == ERROR_BROKEN_PIPE;
    int err = read->ok || ended ? 0 : EIO;
    got = read->ok ? read->got : 0;
    if (got) std::memcpy(into, read->buffer, got);
    delete[] read->buffer;
    delete read;
    return err;
}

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
    // ENOENT for the names that certainly lead nowhere: a missing file,
    // folder or network path, or characters that no Windows name has.
    return errno_of(GetLastError());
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
    got = 0;
    if (stop_signal) return EINTR;  // nothing more is read once a stop is asked for
    if (stops_deferred && is_pipe(fd)) {
        int err = read_pipe_until_stop(fd, into, n, got);
        if (err >= 0) return stop_signal ? EINTR : err;
    }
    int r;
    do r = _read(fd, into, static_cast<unsigned>(n));
    while (r < 0 && call_again(errno));
    // A read that the stop cancelled fails for the stop.
    if (r < 0 && stop_signal) return EINTR;
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
    return r < 0 ? last_error() : 0;
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA, which
// the C runtime gives as EINVAL, or with ERROR_BROKEN_PIPE: either is EPIPE,
// as the POSIX side tells it.
int write_failure(int fd) {
    int err = last_error();
    unsigned long system_error = _doserrno;
    if (system_error == ERROR_NO_DATA || system_error == ERROR_BROKEN_PIPE) return EPIPE;
    if (err == EINVAL) {
        auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
        if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE) {
            DWORD available = 0;
            // A pipe that takes no more: its other end is closed.
            if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return EPIPE;
        }
    }
    return err;
}

int write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        int w = _write(fd, p, static_cast<unsigned>(n));
        if (w < 0 && call_again(errno)) continue;
        if (w < 0 && stop_signal) return EINTR;
        if (w < 0) return write_failure(fd);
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
const bool names_ignore_case = true;

void defer_stops(bool on) {
    static bool installed = false;
    if (on && !installed) {
        run_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        installed = SetConsoleCtrlHandler(on_console_stop, TRUE) != 0;
    }
    stops_deferred = on;
}

int stop_requested() { return stop_signal; }
bool call_again(int err) { return err == EINTR && !stop_signal; }

// The exit status of a process that Ctrl-C or Ctrl-Break ended.
void end_by_signal(int) {
    constexpr UINT control_c_exit = 0xC000013A;
    if (run_ended) SetEvent(run_ended);
    ExitProcess(control_c_exit);
}

}  // namespace atrexpand
