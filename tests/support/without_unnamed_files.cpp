// without-unnamed-files PROGRAM [ARGUMENTS...]: runs PROGRAM as on a file
// system that has no unnamed files. Every open with O_TMPFILE, by PROGRAM
// and what it starts, fails with EOPNOTSUPP, as such a file system answers;
// nothing else changes. Made with a seccomp filter, so that it holds for
// any number of such opens and leaves strace's fault injection free for
// other calls. Exits with 125 where the filter cannot be set.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned this_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_architecture = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned this_architecture = 0;
#endif

int refuse_unnamed_files() {
    if (this_architecture == 0) {
        errno = ENOSYS;
        return -1;
    }
    // O_TMPFILE is __O_TMPFILE with O_DIRECTORY: the bit of its own tells.
    constexpr unsigned tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // the flags' low word
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, tmpfile_bit),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, tmpfile_bit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: without-unnamed-files PROGRAM [ARGUMENTS...]\n");
        return 125;
    }
    if (refuse_unnamed_files() != 0) {
        std::fprintf(stderr, "without-unnamed-files: cannot set the filter: %s\n", std::strerror(errno));
        return 125;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "without-unnamed-files: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
