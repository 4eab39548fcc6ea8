// The POSIX side of the platform layer: the terminal as the keyboard, the
// console's descriptors, files and the file tests.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace atrexpand {

namespace {

termios saved_modes;  // the terminal as we found it when we first took it
termios poll_modes;   // non-canonical, no echo, reads return at once
bool modes_saved = false;
volatile sig_atomic_t keyboard_on = 0;  // standard input is a terminal: poll it while in the foreground
volatile sig_atomic_t modes_set = 0;    // the terminal holds poll_modes, set by us

constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Every handler restarts the system call it interrupts, so a stop and
// continue or any other handled signal never fails a read or a write.
void set_disposition(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

// Puts the terminal's modes back, but only from the foreground: in the
// background the terminal is another program's, and the shell has restored
// its own modes when it took the terminal back.
void give_back_modes() {
    if (modes_set && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    modes_set = 0;
}

// Restores the terminal, then lets the signal do what it would have done.
// A stop (Ctrl-Z) returns here on continue; the next poll takes the terminal
// again if the program is then in the foreground.
void on_signal(int sig) {
    int saved_errno = errno;
    give_back_modes();
    set_disposition(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Only a stop gets here.
    set_disposition(sig, on_signal);
    errno = saved_errno;
}

// Sets poll_modes, saving the terminal's own modes the first time. The
// restoring signals wait meanwhile, so that modes_set always tells what the
// terminal holds.
bool take_terminal() {
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : restoring_signals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    if (!modes_saved && tcgetattr(STDIN_FILENO, &saved_modes) == 0) {
        poll_modes = saved_modes;
        poll_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        poll_modes.c_cc[VMIN] = 0;
        poll_modes.c_cc[VTIME] = 0;
        modes_saved = true;
    }
    if (modes_saved && tcsetattr(STDIN_FILENO, TCSANOW, &poll_modes) == 0) modes_set = 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return modes_set;
}

}  // namespace

void console_setup() {
    // A closed standard descriptor would be handed to the archive or the
    // image; hold it with /dev/null opened read-only, so writes there fail.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int r = open("/dev/null", O_RDONLY);
            if (r >= 0 && r != fd) {
                dup2(r, fd);
                close(r);
            }
        }
    // Past a file-size limit a write of the image then fails with EFBIG and
    // is reported, instead of the signal ending the program without a word.
    // Likewise standard output whose reader has gone fails with EPIPE, and
    // the image is still finished.
    set_disposition(SIGXFSZ, SIG_IGN);
    set_disposition(SIGPIPE, SIG_IGN);
}

bool keyboard_begin() {
    if (!isatty(STDIN_FILENO)) return false;
    for (int sig : restoring_signals) {
        struct sigaction old = {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) set_disposition(sig, on_signal);  // keep what the shell ignored
    }
    keyboard_on = 1;
    return true;
}

// Whether the program is in the foreground is decided at every poll: a job
// started with & and brought back with fg gets its Escape key, and one sent
// to the background never touches the terminal there.
int keyboard_poll() {
    if (!keyboard_on) return -1;
    if (!in_foreground()) {
        // Left the foreground without a Ctrl-Z (SIGSTOP, say): the shell put
        // its own modes back when it took the terminal.
        modes_set = 0;
        return -1;
    }
    if (!modes_set && !take_terminal()) return -1;
    unsigned char c;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

void keyboard_end() {
    if (!keyboard_on) return;
    give_back_modes();
    keyboard_on = 0;
    for (int sig : restoring_signals) {
        struct sigaction old = {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == on_signal) set_disposition(sig, SIG_DFL);
    }
}

int name_check(const std::string& name) {
    struct stat st;
    int r;
    do r = lstat(name.c_str(), &st);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

int open_for_reading(const std::string& name) {
    int fd;
    do fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int create_new_file(const std::string& name) {
    int fd;
    do fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

long read_some(int fd, void* into, std::size_t n) {
    ssize_t r;
    do r = read(fd, into, n);
    while (r < 0 && errno == EINTR);
    return static_cast<long>(r);
}

bool write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool seek_to(int fd, std::uint32_t place) {
    off_t r;
    do r = lseek(fd, static_cast<off_t>(place), SEEK_SET);
    while (r < 0 && errno == EINTR);
    return r >= 0;
}

bool set_length(int fd, std::uint32_t length) {
    int r;
    do r = ftruncate(fd, static_cast<off_t>(length));
    while (r < 0 && errno == EINTR);
    return r == 0;
}

int close_file(int fd) {
    // On Linux the descriptor is gone also after EINTR: closing it again
    // could close a file that another call has opened meanwhile.
    if (close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

bool is_terminal(int fd) { return isatty(fd) != 0; }

std::size_t console_buffer_size(int fd) {
    // The C library's rule: the file's preferred block size where that is
    // smaller than BUFSIZ, else BUFSIZ.
    constexpr std::size_t bufsiz = 8192;
    struct stat st;
    int r;
    do r = fstat(fd, &st);
    while (r != 0 && errno == EINTR);
    if (r == 0 && st.st_blksize > 0 && static_cast<std::size_t>(st.st_blksize) < bufsiz)
        return static_cast<std::size_t>(st.st_blksize);
    return bufsiz;
}

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace atrexpand
