#include "pseudo_terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
}

void pty_start(pty_child& c, const std::vector<std::string>& argv, const std::string& cwd) {
    termios t{};
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | B38400;
    t.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    const cc_t defaults[][2] = {{VINTR, 3}, {VQUIT, 28}, {VERASE, 127}, {VKILL, 21},
                                {VEOF, 4},  {VMIN, 1},   {VTIME, 0},    {VSUSP, 26}};
    for (const auto& d : defaults) t.c_cc[d[0]] = d[1];
    if (::openpty(&c.master, &c.slave, nullptr, &t, nullptr) < 0) throw std::runtime_error("openpty failed");
    ::fcntl(c.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(c.slave, F_SETFD, FD_CLOEXEC);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    c.pid = ::fork();
    if (c.pid < 0) throw std::runtime_error("fork failed");
    if (c.pid == 0) {
        ::setsid();
        ::ioctl(c.slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) ::dup2(c.slave, fd);
        if (!cwd.empty() && ::chdir(cwd.c_str()) < 0) ::_exit(127);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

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
    int status = 0;
    while (clock::now() < deadline) {
        pid_t r = ::waitpid(c.pid, &status, WNOHANG);
        if (r == c.pid) {
            c.pid = -1;
            while (drain(c, 0) && c.output.size() < (1u << 24)) {
                pollfd p = {c.master, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0) break;
            }
            return status;
        }
        drain(c, 10);
    }
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
    c.pid = -1;
    return -1;
}

termios pty_modes(const pty_child& c) {
    termios t{};
    if (::tcgetattr(c.slave, &t) < 0) throw std::runtime_error("tcgetattr failed");
    return t;
}

}  // namespace testsupport
