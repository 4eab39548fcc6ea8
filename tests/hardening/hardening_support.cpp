#include "hardening_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"

namespace hardening {
namespace {

[[noreturn]] void child_fail(const char* what) {
    ssize_t r = ::write(2, what, std::strlen(what));
    (void)r;
    ::_exit(126);
}

long vm_hwm_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string read_fd(int fd) {
    std::string s;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

}  // namespace

measured_run run_measured(const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& stdout_path, double timeout_seconds) {
    int err_fd = ::memfd_create("stderr", MFD_CLOEXEC);
    if (err_fd < 0) throw std::runtime_error("memfd_create failed");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::chdir(cwd.c_str()) < 0) child_fail("chdir failed\n");
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err_fd, 2) < 0)
            child_fail("cannot set up the standard streams\n");
        // LeakSanitizer cannot work in a traced process; leaks are the other tests' business.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // Where tracing is not permitted the program runs all the same, unmeasured.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) ::raise(SIGSTOP);
        ::execv(argv[0], argv.data());
        child_fail("exec failed\n");
    }

    measured_run r;
    auto deadline = start + std::chrono::duration<double>(timeout_seconds);
    bool traced = false;
    int status = 0;
    for (;;) {
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                r.timed_out = true;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            ::usleep(1000);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
        int event = status >> 16;
        int sig = WSTOPSIG(status);
        if (!traced) {  // the child's own stop before its exec
            traced = true;
            ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
            ::ptrace(PTRACE_CONT, pid, nullptr, 0);
            continue;
        }
        if (event == PTRACE_EVENT_EXEC) {
            start = std::chrono::steady_clock::now();
        } else if (event == PTRACE_EVENT_EXIT) {
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.peak_rss_kib = vm_hwm_kib(pid);
        }
        // Pass on real signals; the stops of tracing itself are swallowed.
        int pass = event != 0 || sig == SIGTRAP ? 0 : sig;
        ::ptrace(PTRACE_CONT, pid, nullptr, pass);
    }
    if (!traced) r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.err = read_fd(err_fd);
    ::close(err_fd);
    return r;
}

snapshot take_snapshot(const std::string& folder) {
    snapshot s;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = it->path().string();
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        entry e;
        e.mode = st.st_mode & 07777;
        e.inode = st.st_ino;
        e.links = st.st_nlink;
        e.modified_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        e.changed_ns = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
        if (S_ISREG(st.st_mode)) {
            e.type = 'f';
            bytes b = testsupport::read_file(path);
            e.content.assign(b.begin(), b.end());
        } else if (S_ISDIR(st.st_mode)) {
            // A folder's times move with every entry added; its entries are compared one by one.
            e.type = 'd';
            e.modified_ns = e.changed_ns = 0;
        } else if (S_ISLNK(st.st_mode)) {
            e.type = 'l';
            e.content = fs::read_symlink(path).string();
        } else if (S_ISFIFO(st.st_mode)) {
            e.type = 'p';
        }
        s[path.substr(folder.size() + 1)] = e;
    }
    return s;
}

}  // namespace hardening
