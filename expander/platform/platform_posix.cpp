// The POSIX side of the platform layer: the terminal as the keyboard, the
// signals that end the process, the console's descriptors, files and the
// file tests.
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"

namespace atrexpand {

namespace {

// --- Signals ---------------------------------------------------------------

// Every signal whose default action ends the process, but SIGKILL and
// SIGSTOP (no handler reaches them) and SIGPIPE and SIGXFSZ (ignored); the
// real-time signals follow at run time.
constexpr int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM,
    SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(__linux__) && defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(__linux__) && defined(SIGPOLL)
    SIGPOLL,  // SIGIO
#endif
#if defined(__linux__) && defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
};

template <class F>
void for_each_ending_signal(F f) {
    for (int sig : ending_signals) f(sig);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
#endif
}

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

// The file to remove when a signal ends the process. The name is written
// only while the signals are held, or while removal_set is 0, so the
// handler never reads half of one.
char removal_name[PATH_MAX];
volatile sig_atomic_t removal_set = 0;
volatile sig_atomic_t removal_fd = -1;  // closing this descriptor ends the removal

sigset_t handled;  // the ending signals, SIGTSTP and SIGCONT: each handler holds them all
bool handlers_installed = false;
sigset_t mask_before_hold;
int hold_depth = 0;

// --- The terminal ----------------------------------------------------------

termios saved_modes;  // the terminal as it was when the program first took it
termios poll_modes;   // non-canonical, no echo, reads return at once
volatile sig_atomic_t modes_saved = 0;
volatile sig_atomic_t keyboard_on = 0;  // standard input is a terminal: poll it while in the foreground
volatile sig_atomic_t modes_set = 0;    // the terminal holds poll_modes, set by the program
bool stop_handled = false, continue_handled = false;  // SIGTSTP, SIGCONT: set by keyboard_begin

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// The errno value of the call that just failed; never 0.
int last_error() { return errno ? errno : EIO; }

// Every handler restarts the system call it interrupts, so a stop and
// continue or any other handled signal never fails a read or a write.
void set_disposition(int sig, void (*handler)(int)) {
    struct sigaction sa = {};
    sa.sa_handler = handler;
    if (handler == SIG_IGN || handler == SIG_DFL)
        sigemptyset(&sa.sa_mask);
    else
        sa.sa_mask = handled;
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

bool at_default(int sig) {
    struct sigaction old = {};
    return sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

// Puts the terminal's modes back, but only from the foreground: in the
// background the terminal is another program's, and the shell has restored
// its own modes when it took the terminal back. 0, or the errno value of a
// terminal that did not take them.
int give_back_modes() {
    int err = 0;
    if (modes_set && in_foreground() && tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes) != 0) err = last_error();
    modes_set = 0;
    return err;
}

// Sets poll_modes if the program is in the foreground, saving the
// terminal's own modes the first time. The handled signals wait meanwhile,
// so that modes_set always tells what the terminal holds. Called from the
// poll and from the SIGCONT handler: only async-signal-safe calls.
bool take_terminal() {
    sigset_t old;
    sigprocmask(SIG_BLOCK, &handled, &old);
    if (in_foreground()) {
        if (!modes_saved && tcgetattr(STDIN_FILENO, &saved_modes) == 0) {
            poll_modes = saved_modes;
            poll_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            poll_modes.c_cc[VMIN] = 0;
            poll_modes.c_cc[VTIME] = 0;
            modes_saved = 1;
        }
        if (modes_saved && tcsetattr(STDIN_FILENO, TCSANOW, &poll_modes) == 0) modes_set = 1;
    } else {
        modes_set = 0;  // the shell put its own modes back when it took the terminal
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return modes_set;
}

// The default action, with the signal unblocked: the process ends (or, for
// SIGTSTP, stops until continued, and this returns).
void act_by_default(int sig) {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// While the many forms run, SIGINT, SIGTERM and SIGHUP only ask them to
// stop: the signal is kept, and the run ends by it after its summary.
volatile sig_atomic_t stops_deferred = 0;
volatile sig_atomic_t stop_signal = 0;

// Escape, typed while a read of the many forms waited: that read and every
// one after it fail with EINTR until keyboard_poll has given the key.
volatile sig_atomic_t escape_waiting = 0;

// While stops are deferred and the keyboard is polled, a read that would
// wait (a pipe) waits for the keyboard too: false when Escape came first.
// Other keys are taken as the poll takes them; a terminal that cannot be
// polled leaves the read to wait alone.
bool wait_for_bytes_or_escape(int fd) {
    for (;;) {
        if (stop_signal || escape_waiting) return false;
        if (!in_foreground() || (!modes_set && !take_terminal())) return true;
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int r = poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;  // a stop, or a stop and continue: looked at above
        if (r < 0 || fds[0].revents != 0 || (fds[1].revents & ~POLLIN) != 0) return true;
        unsigned char c;
        if ((fds[1].revents & POLLIN) && read(STDIN_FILENO, &c, 1) == 1 && c == escape_key) escape_waiting = 1;
    }
}

bool stops_the_run(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

// The pending file goes first, then the terminal gets its modes back, then
// the signal ends the process.
void on_ending_signal(int sig) {
    if (stops_deferred && stops_the_run(sig)) {
        if (!stop_signal) stop_signal = sig;
        return;
    }
    if (removal_set) unlink(removal_name);
    give_back_modes();
    act_by_default(sig);
}

// Ctrl-Z: the terminal's modes go back before the stop; on continue the
// SIGCONT handler takes them again if the program is in the foreground.
void on_stop(int sig) {
    int saved_errno = errno;
    give_back_modes();
    act_by_default(sig);
    set_disposition(sig, on_stop);
    errno = saved_errno;
}

// Continued: in the foreground the keyboard is taken at once, so that a key
// typed before the next poll is not echoed; in the background the terminal
// is left alone.
void on_continue(int) {
    int saved_errno = errno;
    if (keyboard_on) take_terminal();
    errno = saved_errno;
}

// Once per process: each ending signal at its default gets the handler.
void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    sigemptyset(&handled);
    for_each_ending_signal([](int sig) { sigaddset(&handled, sig); });
    sigaddset(&handled, SIGTSTP);
    sigaddset(&handled, SIGCONT);
    // One call per signal: the handler is set, and a disposition that was
    // not the default (ignored, or a sanitizer's handler) is put back. The
    // signals wait meanwhile; one that came for an ignored signal is
    // discarded when SIG_IGN is put back.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled, &before);
    for_each_ending_signal([](int sig) {
        struct sigaction sa = {}, old = {};
        sa.sa_handler = on_ending_signal;
        sa.sa_mask = handled;
        sa.sa_flags = SA_RESTART;
        if (sigaction(sig, &sa, &old) != 0) return;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) sigaction(sig, &old, nullptr);
    });
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void defer_stops(bool on) {
    install_handlers();
    hold_ending_signals();
    stops_deferred = on;
    // A read that waits (a named pipe) must return when a stop comes, so
    // these handlers do not restart the call they interrupt.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction sa = {};
        if (sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler != on_ending_signal) continue;
        if (on)
            sa.sa_flags &= ~SA_RESTART;
        else
            sa.sa_flags |= SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
    release_ending_signals();
}

int stop_requested() { return stop_signal; }

// While the ending signals are held, one that came waits for the release:
// it asks for a stop as much as one that was handled.
bool ending_signal_waits() {
    if (hold_depth == 0) return false;
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        if (sigismember(&pending, sig) == 1) return true;
    return false;
}

bool call_again(int err) { return err == EINTR && !stop_signal && !ending_signal_waits(); }

void end_by_signal(int sig) {
    stops_deferred = 0;
    if (removal_set) unlink(removal_name);
    give_back_modes();
    act_by_default(sig);
}

void hold_ending_signals() {
    install_handlers();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &handled, &old);
    if (hold_depth++ == 0) mask_before_hold = old;
}

void release_ending_signals() {
    if (hold_depth > 0 && --hold_depth == 0) sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void set_removal_on_signal(const std::string& name, int fd) {
    removal_set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (name.size() >= sizeof removal_name) return;  // no file of that name can have been made
    std::memcpy(removal_name, name.c_str(), name.size() + 1);
    removal_fd = fd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    removal_set = 1;
}

void clear_removal_on_signal() {
    removal_set = 0;
    removal_fd = -1;
}

int console_setup() {
    int err = 0;
    // A closed standard descriptor would be handed to the archive or the
    // image; hold it with /dev/null opened read-only, so writes there fail.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int r = open("/dev/null", O_RDONLY);
            if (r < 0 && err == 0) err = last_error();
            if (r >= 0 && r != fd) {
                if (dup2(r, fd) < 0 && err == 0) err = last_error();
                close(r);
            }
        }
    // Past a file-size limit a write of the image then fails with EFBIG and
    // is reported, instead of the signal ending the program without a word.
    // Likewise standard output whose reader has gone fails with EPIPE, and
    // the image is still finished.
    set_disposition(SIGXFSZ, SIG_IGN);
    set_disposition(SIGPIPE, SIG_IGN);
    return err;
}

int keyboard_begin(bool& polled) {
    if (int err = is_terminal(STDIN_FILENO, polled); err || !polled) return err;
    install_handlers();
    // What the shell ignored stays ignored.
    stop_handled = at_default(SIGTSTP);
    if (stop_handled) set_disposition(SIGTSTP, on_stop);
    continue_handled = at_default(SIGCONT);
    if (continue_handled) set_disposition(SIGCONT, on_continue);
    keyboard_on = 1;
    return 0;
}

// Whether the program is in the foreground is decided at every poll (and
// on every SIGCONT): a job started with & and brought back with fg gets its
// Escape key, and one sent to the background never touches the terminal
// there.
int keyboard_poll() {
    if (!keyboard_on) return -1;
    if (escape_waiting) {
        escape_waiting = 0;
        return escape_key;
    }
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

int keyboard_end() {
    if (!keyboard_on) return 0;
    keyboard_on = 0;
    int err = give_back_modes();
    if (stop_handled) set_disposition(SIGTSTP, SIG_DFL);
    if (continue_handled) set_disposition(SIGCONT, SIG_DFL);
    stop_handled = continue_handled = false;
    return err;
}

int name_check(const std::string& name) {
    struct stat st;
    int r;
    do r = lstat(name.c_str(), &st);
    while (r != 0 && call_again(errno));
    return r == 0 ? 0 : last_error();
}

int open_for_reading(const std::string& name, int& fd) {
    do fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && call_again(errno));
    return fd < 0 ? last_error() : 0;
}

int create_new_file(const std::string& name, int& fd) {
    hold_ending_signals();
    do fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && call_again(errno));
    int err = fd < 0 ? last_error() : 0;
    if (fd >= 0) set_removal_on_signal(name, fd);
    release_ending_signals();
    return err;
}

int read_some(int fd, void* into, std::size_t n, std::size_t& got) {
    // Nothing more is read once a stop is asked for: a caller that reads on
    // after a failed read would otherwise wait on a stalled pipe again.
    got = 0;
    if (stop_signal || escape_waiting) return EINTR;
    if (stops_deferred && keyboard_on && fd != STDIN_FILENO && !wait_for_bytes_or_escape(fd)) return EINTR;
    ssize_t r;
    do r = read(fd, into, n);
    while (r < 0 && call_again(errno));
    got = r > 0 ? static_cast<std::size_t>(r) : 0;
    return r < 0 ? last_error() : 0;
}

int write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && call_again(errno)) continue;
        if (w < 0) return last_error();
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

int seek_to(int fd, std::uint32_t place) {
    off_t r;
    do r = lseek(fd, static_cast<off_t>(place), SEEK_SET);
    while (r < 0 && call_again(errno));
    return r < 0 ? last_error() : 0;
}

int set_length(int fd, std::uint32_t length) {
    int r;
    do r = ftruncate(fd, static_cast<off_t>(length));
    while (r < 0 && call_again(errno));
    return r != 0 ? last_error() : 0;
}

int close_file(int fd) {
    // The file is complete or kept as it is from here on.
    if (removal_set && removal_fd == fd) clear_removal_on_signal();
    // On Linux the descriptor is gone also after EINTR: closing it again
    // could close a file that another call has opened meanwhile.
    if (close(fd) == 0 || errno == EINTR) return 0;
    return last_error();
}

int is_terminal(int fd, bool& terminal) {
    terminal = isatty(fd) != 0;
    return terminal || errno != EBADF ? 0 : EBADF;
}

std::size_t console_buffer_size(int fd) {
    // The C library's rule: the file's preferred block size where that is
    // smaller than BUFSIZ, else BUFSIZ.
    constexpr std::size_t bufsiz = 8192;
    struct stat st;
    int r;
    do r = fstat(fd, &st);
    while (r != 0 && call_again(errno));
    if (r == 0 && st.st_blksize > 0 && static_cast<std::size_t>(st.st_blksize) < bufsiz)
        return static_cast<std::size_t>(st.st_blksize);
    return bufsiz;
}

bool is_folder_separator(char c) { return c == '/'; }
const char folder_separator = '/';
#ifdef __APPLE__
const bool names_ignore_case = true;
#else
const bool names_ignore_case = false;
#endif

}  // namespace atrexpand
