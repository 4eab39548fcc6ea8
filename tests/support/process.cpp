#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <poll.h>
#include <stdexcept>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

[[noreturn]] void child_fail(const char* what) {
    // Only async-signal-safe calls between fork and exec.
    ssize_t r = ::write(2, what, std::strlen(what));
    (void)r;
    ::_exit(127);
}

void move_fd(int from, int to) {
    if (from == to) return;
    if (::dup2(from, to) < 0) child_fail("dup2 failed\n");
    ::close(from);
}

// A run as user 65534 must be able to reach the program, but a build inside a
// folder that only its owner may enter (a home, a mktemp -d clone) is out of
// its reach. Such runs start a copy of the program kept in a folder open to
// all, made once per program and removed when the tests end.
std::string reachable_copy(const std::string& program) {
    static std::map<std::string, std::string> copies;
    static std::string folder;
    auto found = copies.find(program);
    if (found != copies.end()) return found->second;
    if (folder.empty()) {
        std::string tmpl = "/tmp/dcmprog.XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        ::chmod(tmpl.c_str(), 0755);
        folder = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
    }
    std::string copy = folder + "/" + std::to_string(copies.size()) + "-" +
                       std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    return copies[program] = copy;
}

// The environment with ASAN_OPTIONS set to `asan_options`.
std::vector<std::string> environment_with(const std::string& asan_options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    env.push_back("ASAN_OPTIONS=" + asan_options);
    return env;
}

long vm_hwm_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The child's end, and with `measure` its stops while traced.
struct child {
    pid_t pid;
    std::chrono::steady_clock::time_point started;
    bool traced = false;
    bool ended = false;
    int status = 0;
};

// Waits for the child (options: 0 or WNOHANG) and lets a traced child go on
// from each of its stops: the first, before its exec, sets the tracing up;
// its exec starts the clock; its exit reads the time and the peak memory.
// Returns true once the child has ended.
bool wait_for(child& c, int options, run_result& r) {
    while (!c.ended) {
        int status = 0;
        pid_t w = ::waitpid(c.pid, &status, options);
        if (w == 0) return false;
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 || WIFEXITED(status) || WIFSIGNALED(status)) {
            c.ended = true;
            c.status = status;
            if (!c.traced) r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
            break;
        }
        if (!WIFSTOPPED(status)) continue;
        int event = status >> 16;
        int sig = WSTOPSIG(status);
        if (!c.traced) {
            c.traced = true;
            ::ptrace(PTRACE_SETOPTIONS, c.pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
            ::ptrace(PTRACE_CONT, c.pid, nullptr, 0);
            continue;
        }
        if (event == PTRACE_EVENT_EXEC) {
            c.started = std::chrono::steady_clock::now();
        } else if (event == PTRACE_EVENT_EXIT) {
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
            r.peak_rss_kib = vm_hwm_kib(c.pid);
        }
        // Real signals are passed on; the stops of tracing itself are swallowed.
        ::ptrace(PTRACE_CONT, c.pid, nullptr, event != 0 || sig == SIGTRAP ? 0 : sig);
    }
    return true;
}

}  // namespace

namespace {

run_result run_once(const run_options& o) {
    if (o.argv.empty()) throw std::invalid_argument("run: empty argv");
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if ((o.input && ::pipe2(in_pipe, O_CLOEXEC) < 0) || ::pipe2(out_pipe, O_CLOEXEC) < 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) < 0)
        throw std::runtime_error("pipe failed");

    std::vector<char*> argv;
    std::string exec_path = o.exec_path.empty() ? o.argv[0] : o.exec_path;
    if (o.as_nobody && ::geteuid() == 0 && exec_path.find('/') != std::string::npos)
        exec_path = reachable_copy(exec_path);
#ifdef PROGRAM_LAUNCHER
    // A Windows program runs under its launcher, which takes its path first.
    std::string launcher = PROGRAM_LAUNCHER, program = exec_path;
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0) {
        argv.push_back(launcher.data());
        argv.push_back(program.data());
        exec_path = launcher;
        for (std::size_t i = 1; i < o.argv.size(); ++i) argv.push_back(const_cast<char*>(o.argv[i].c_str()));
    }
#endif
    if (argv.empty())
        for (const std::string& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    std::vector<char*> env;
    if (o.measure) {
        env_strings = environment_with("detect_leaks=0");
        for (std::string& e : env_strings) env.push_back(e.data());
        env.push_back(nullptr);
    }

    child c{-1, std::chrono::steady_clock::now()};
    pid_t pid = c.pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) < 0) child_fail("chdir failed\n");
        if (o.input) {
            move_fd(in_pipe[0], 0);
        } else {
            int fd = ::open(o.stdin_path.c_str(), O_RDONLY);
            if (fd < 0) child_fail("cannot open stdin_path\n");
            move_fd(fd, 0);
        }
        if (o.close_stdout) {
            ::close(1);
        } else if (o.stdout_broken_pipe) {
            int p[2];
            if (::pipe(p) < 0) child_fail("pipe failed\n");
            ::close(p[0]);
            move_fd(p[1], 1);
        } else if (!o.stdout_path.empty()) {
            int fd = ::open(o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) child_fail("cannot open stdout_path\n");
            move_fd(fd, 1);
        } else {
            move_fd(out_pipe[1], 1);
        }
        move_fd(err_pipe[1], 2);
        // The child starts as a shell would start it: the runner ignores
        // SIGPIPE for itself, and an ignored signal would be inherited.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        if (o.as_nobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) < 0 || ::setgid(65534) < 0 || ::setuid(65534) < 0) child_fail("setuid failed\n");
        }
        if (o.file_size_limit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &rl) < 0) child_fail("setrlimit failed\n");
        }
        if (o.data_limit_bytes >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(o.data_limit_bytes), static_cast<rlim_t>(o.data_limit_bytes)};
            if (::setrlimit(RLIMIT_DATA, &rl) < 0) child_fail("setrlimit failed\n");
        }
        if (o.no_core_dump) {
            struct rlimit rl = {0, 0};
            if (::setrlimit(RLIMIT_CORE, &rl) < 0) child_fail("setrlimit failed\n");
        }
        if (o.open_files_limit >= 0) {
            // Descriptors inherited from the test runner would count against the limit.
            if (::close_range(3, ~0U, 0) < 0) child_fail("close_range failed\n");
            struct rlimit rl = {static_cast<rlim_t>(o.open_files_limit), static_cast<rlim_t>(o.open_files_limit)};
            if (::setrlimit(RLIMIT_NOFILE, &rl) < 0) child_fail("setrlimit failed\n");
        }
        // Where tracing is not permitted the program runs all the same, unmeasured.
        if (o.measure && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) ::raise(SIGSTOP);
        if (o.measure)
            ::execve(exec_path.c_str(), argv.data(), env.data());
        else
            ::execv(exec_path.c_str(), argv.data());
        child_fail("exec failed\n");
    }

    if (o.on_start) o.on_start(pid);
    if (o.input) ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    run_result r;
    std::size_t written = 0;
    int in_fd = o.input ? in_pipe[1] : -1;
    bool input_left = in_fd >= 0 && !o.input->empty();
    if (in_fd >= 0 && !input_left && !o.hold_stdin_open) {
        ::close(in_fd);
        in_fd = -1;
    }
    bool signal_sent = false;
    if (in_fd >= 0) ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.timeout_seconds);
    ::signal(SIGPIPE, SIG_IGN);

    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0 && input_left) fds[n++] = {in_fd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // A traced child stops until it is let go, its output still open: it
        // is looked after between short polls.
        if (o.measure) {
            wait_for(c, WNOHANG, r);
            if (left.count() > 5) left = std::chrono::milliseconds(5);
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == in_fd) {
                ssize_t w = ::write(fd, o.input->data() + written, o.input->size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == o.input->size()) {
                    input_left = false;
                    if (!o.hold_stdin_open || w < 0) {
                        ::close(in_fd);
                        in_fd = -1;
                    }
                }
                continue;
            }
            char buf[65536];
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0) {
                (fd == out_fd ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
                if (fd == out_fd && !signal_sent && !o.signal_after_output.empty() &&
                    r.out.find(o.signal_after_output) != std::string::npos) {
                    ::kill(pid, o.signal_to_send);
                    signal_sent = true;
                }
            } else if (got == 0 || errno != EINTR) {
                ::close(fd);
                (fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);

    wait_for(c, 0, r);
    int status = c.status;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

}  // namespace

run_result run(const run_options& o) {
    run_result r = run_once(o);
#ifdef PROGRAM_LAUNCHER
    // Under load, Wine's launcher now and then ends a start with status 1
    // before the program has run: nothing on either stream, where both
    // programs always say why they end with 1 (PARTCONV prints its banner
    // first of all). Such a start is tried again, and said so.
    for (int retry = 0; retry < 2 && r.exit_code == 1 && r.out.empty() && r.err.empty(); ++retry) {
        std::fprintf(stderr, "process runner: %s ended with 1 and no output; started again\n", o.argv[0].c_str());
        r = run_once(o);
    }
#endif
    return r;
}

std::vector<std::string> without_unnamed_files(const std::vector<std::string>& argv) {
    std::vector<std::string> all = {WITHOUT_UNNAMED_FILES_PATH};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

const std::string& unnamed_files_stay() {
    static const std::string reason = [] {
        run_result r = run(without_unnamed_files({"/bin/true"})[0], {"/bin/true"}, "");
        return r.exit_code == 0 ? std::string() : "no seccomp filter here: " + r.err;
    }();
    return reason;
}

run_result run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
               std::optional<std::string> input) {
    run_options o;
    o.argv.push_back(program);
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = cwd;
    o.input = std::move(input);
    return run(o);
}

}  // namespace testsupport
