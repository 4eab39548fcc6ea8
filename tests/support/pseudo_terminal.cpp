/*
 * Forks twice so that a program can be watched as a job of a session that is not the test's own.
 * The test process holds the master side and two pipes; its child leads the session, forks the
 * program, obeys one-byte commands from one pipe and writes first the program's pid, then its wait
 * status, to the other. pty_start must come first, since it fills the pty_child that the other
 * functions share. The waiting functions keep reading the master as they wait, because a program
 * whose terminal output nobody reads would block.
 */
#include "pseudo_terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {
namespace {

using clock = std::chrono::steady_clock;

// Reads what is there within `ms` milliseconds; false when the terminal has closed.
bool drain(pty_child& c, int ms) {
    pollfd p = {c.master, POLLIN, 0};
    // A quiet terminal and a failed poll both count as still open, so callers need a deadline or a
    // poll of their own to stop.
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n = ::read(c.master, buf, sizeof buf);
    if (n > 0) {
        c.output.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && errno == EINTR;
}

}  // namespace

pty_child::~pty_child() {
    // The shell reaps the program and then ends by itself.
    if (pid > 0) ::kill(pid, SIGKILL);
    // The wait comes after the kill: the shell ends only once it has reaped the program.
    if (shell > 0) ::waitpid(shell, nullptr, 0);
    for (int fd : {master, slave, control, report})
        if (fd >= 0) ::close(fd);
}

namespace {

// The stand-in for the shell, in the forked test process: it leads the
// terminal's session, starts the program as a job, hands the terminal to
// the job ('f') or takes it back ('b') on command, and reports the job's pid
// and, once it has ended, its wait status. Only async-signal-safe calls.
[[noreturn]] void run_shell(const pty_child& c, char* const* args, const std::string& cwd, const pty_options& o,
                            int commands, int reports) {
    ::setsid();
    ::ioctl(c.slave, TIOCSCTTY, 0);
    ::signal(SIGTTOU, SIG_IGN);  // a shell moves the terminal also while in the background
    ::signal(SIGCHLD, SIG_DFL);
    ::close(c.master);
    pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        // The job is not yet in the foreground group here, so this call would stop it with
        // SIGTTOU, were that signal not still ignored as inherited from the shell. The defaults
        // are therefore restored only further down.
        if (!o.background) ::tcsetpgrp(c.slave, ::getpid());
        // The copies made by dup2 lack the close-on-exec flag, so 0 to 2 survive the exec while
        // the original descriptor closes.
        for (int fd = 0; fd < 3; ++fd) ::dup2(c.slave, fd);
        if (o.stdout_broken_pipe) {
            int p[2];
            if (::pipe(p) < 0) ::_exit(127);
            ::close(p[0]);
            ::dup2(p[1], 1);
            ::close(p[1]);
        }
        if (!cwd.empty() && ::chdir(cwd.c_str()) < 0) ::_exit(127);
        // Every signal at its default and none blocked, as a shell starts a
        // program: the test runner ignores SIGPIPE, and that would be inherited.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
            ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(args[0], args);
        ::_exit(127);
    }
    if (job < 0) ::_exit(127);
    ::setpgid(job, job);
    // Sent after setpgid, so the pid the test receives already names a process group.
    if (::write(reports, &job, sizeof job) != sizeof job) ::_exit(127);
    for (;;) {
        pollfd p = {commands, POLLIN, 0};
        // The 5 ms limit paces the loop: it bounds how long the job's end can go unnoticed while
        // no command comes.
        if (::poll(&p, 1, 5) > 0) {
            char command;
            if (::read(commands, &command, 1) == 1)
                ::tcsetpgrp(c.slave, command == 'f' ? job : ::getpgrp());
            else
                commands = -1;  // the test has gone; poll only waits
        }
        int status;
        // Without WUNTRACED a stopped job is not reported here, which is why pty_wait_stopped
        // looks in /proc.
        if (::waitpid(job, &status, WNOHANG) == job) {
            ssize_t w = ::write(reports, &status, sizeof status);
            ::_exit(w == sizeof status ? 0 : 127);
        }
    }
}

}  // namespace

void pty_start(pty_child& c, const std::vector<std::string>& argv, const std::string& cwd, const pty_options& o) {
    termios t{};
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | B38400;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    // Pairs of index and byte. With ISIG set, typing byte 3 (Ctrl-C) sends SIGINT to the
    // foreground group, and 26 (Ctrl-Z) sends SIGTSTP.
    const cc_t defaults[][2] = {{VINTR, 3}, {VQUIT, 28}, {VERASE, 127}, {VKILL, 21},
                                {VEOF, 4},  {VMIN, 1},   {VTIME, 0},    {VSUSP, 26}};
    for (const auto& d : defaults) t.c_cc[d[0]] = d[1];
    winsize size{};
    size.ws_row = 24;
    size.ws_col = o.columns;
    if (::openpty(&c.master, &c.slave, nullptr, &t, &size) < 0) throw std::runtime_error("openpty failed");
    ::fcntl(c.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(c.slave, F_SETFD, FD_CLOEXEC);
    int commands[2], reports[2];
    if (::pipe2(commands, O_CLOEXEC) < 0 || ::pipe2(reports, O_CLOEXEC) < 0) throw std::runtime_error("pipe failed");

    // Built before the fork, as allocating memory in the forked child would not be
    // async-signal-safe. The pointers borrow from `argv`.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    c.shell = ::fork();
    if (c.shell < 0) throw std::runtime_error("fork failed");
    if (c.shell == 0) {
        ::close(commands[1]);
        ::close(reports[0]);
        run_shell(c, args.data(), cwd, o, commands[0], reports[1]);
    }
    ::close(commands[0]);
    ::close(reports[1]);
    c.control = commands[1];
    c.report = reports[0];
    // Blocks until the shell reports. If the shell ends without writing, the read meets end of
    // file and returns 0, which throws.
    if (::read(c.report, &c.pid, sizeof c.pid) != sizeof c.pid) throw std::runtime_error("the job did not start");
}

void pty_set_foreground(pty_child& c, bool program) {
    char command = program ? 'f' : 'b';
    if (::write(c.control, &command, 1) != 1) throw std::runtime_error("shell command failed");
    // Each leads its own group, so its pid is also the group's number.
    pid_t want = program ? c.pid : c.shell;
    auto deadline = clock::now() + std::chrono::seconds(10);
    while (::tcgetpgrp(c.master) != want) {
        if (clock::now() >= deadline) throw std::runtime_error("the terminal did not change hands");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool pty_wait_stopped(pty_child& c, double timeout) {
    auto deadline = clock::now() + std::chrono::duration<double>(timeout);
    std::string path = "/proc/" + std::to_string(c.pid) + "/stat";
    for (;;) {
        // The state follows the command name, which ends at the last ')'.
        std::ifstream f(path);
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::size_t close = stat.rfind(')');
        // In "41 (a) b) T 1" the last ')' is followed by a space and then the state, hence the
        // offset of 2.
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') return true;
        if (clock::now() >= deadline) return false;
        drain(c, 5);
    }
}

// Searches all output since the start, so text that came before the call, or the echo of typed
// keys, also matches.
bool pty_wait_for(pty_child& c, const std::string& needle, double timeout) {
    auto deadline = clock::now() + std::chrono::duration<double>(timeout);
    while (c.output.find(needle) == std::string::npos) {
        if (clock::now() >= deadline) return false;
        if (!drain(c, 20)) return c.output.find(needle) != std::string::npos;
    }
    return true;
}

void pty_type(pty_child& c, const std::string& keys) {
    if (::write(c.master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("pty write failed");
}

int pty_wait_exit(pty_child& c, double timeout) {
    auto deadline = clock::now() + std::chrono::duration<double>(timeout);
    while (clock::now() < deadline) {
        pollfd p = {c.report, POLLIN, 0};
        int status = 0;
        if (::poll(&p, 1, 0) > 0 && ::read(c.report, &status, sizeof status) == sizeof status) {
            ::waitpid(c.shell, nullptr, 0);
            // Cleared so that the destructor neither signals nor waits for a number that may by
            // now belong to another process.
            c.pid = c.shell = -1;
            // The status can arrive before the last output has been read. drain also returns true
            // when nothing is there, so the inner poll ends the loop; the cap of 16 MiB stops it
            // if something keeps writing.
            while (drain(c, 0) && c.output.size() < (1u << 24)) {
                pollfd q = {c.master, POLLIN, 0};
                if (::poll(&q, 1, 0) <= 0) break;
            }
            return status;
        }
        drain(c, 10);
    }
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.shell, nullptr, 0);
    c.pid = c.shell = -1;
    return -1;
}

termios pty_modes(const pty_child& c) {
    termios t{};
    if (::tcgetattr(c.slave, &t) < 0) throw std::runtime_error("tcgetattr failed");
    return t;
}

}  // namespace testsupport
