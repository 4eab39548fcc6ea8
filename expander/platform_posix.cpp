// The POSIX side of the platform layer: the terminal as the keyboard,
// console buffering and the file tests.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

namespace {

termios saved_modes;  // the terminal as we found it
termios poll_modes;   // non-canonical, no echo, reads return at once
volatile sig_atomic_t modes_changed = 0;
volatile sig_atomic_t polling = 0;  // reading the terminal will not stop us (we are in the foreground)

constexpr int restoring_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Restores the terminal, then lets the signal do what it would have done.
// A stop (Ctrl-Z) returns here on continue, and the walk's modes come back.
void on_signal(int sig) {
    int saved_errno = errno;
    if (modes_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Only a stop gets here.
    signal(sig, on_signal);
    polling = modes_changed && in_foreground();
    if (polling) tcsetattr(STDIN_FILENO, TCSANOW, &poll_modes);
    errno = saved_errno;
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
    std::setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IONBF : _IOFBF, 1 << 16);
    // Past a file-size limit a write of the image then fails with EFBIG and
    // is reported, instead of the signal ending the program without a word.
    // Likewise standard output whose reader has gone fails with EPIPE, and
    // the image is still finished.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

bool keyboard_begin() {
    if (!isatty(STDIN_FILENO) || !in_foreground()) return false;
    if (tcgetattr(STDIN_FILENO, &saved_modes) < 0) return false;
    poll_modes = saved_modes;
    poll_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    poll_modes.c_cc[VMIN] = 0;
    poll_modes.c_cc[VTIME] = 0;
    for (int sig : restoring_signals) {
        struct sigaction sa = {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old = {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);  // keep what the shell ignored
    }
    modes_changed = 1;
    polling = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &poll_modes) < 0) {
        keyboard_end();
        return false;
    }
    return true;
}

int keyboard_poll() {
    unsigned char c;
    if (!polling) return -1;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

void keyboard_end() {
    if (!modes_changed) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
    modes_changed = 0;
    polling = 0;
    for (int sig : restoring_signals) {
        struct sigaction old = {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == on_signal) signal(sig, SIG_DFL);
    }
}

bool name_exists(const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) == 0) return true;
    // Only a name that certainly leads nowhere is free; an unsearchable
    // folder, say, might hold the file.
    return errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG;
}

std::FILE* create_new_file(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        int saved = errno;
        close(fd);
        unlink(name.c_str());
        errno = saved;
    }
    return f;
}

int read_byte_unlocked(std::FILE* f) { return getc_unlocked(f); }

bool is_path_separator(char c) { return c == '/' || c == '\\'; }
