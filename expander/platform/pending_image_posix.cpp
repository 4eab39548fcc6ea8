// The POSIX side of the pending images. On Linux an image is an
// O_TMPFILE file until linkat() names it, so nothing is left behind however
// the run ends; elsewhere, or where the file system has no unnamed files,
// it has a temporary name that a signal ending the run removes (the
// platform layer's removal on signal) and that moves to the image's name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <ctime>

#include "atr_image.h"
#include "platform/pending_image.h"
#include "platform/platform.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace atrexpand {

namespace {

// Every call here is made again after EINTR, but once a stop is asked for:
// then it fails with EINTR, and the run ends.
template <class Call>
int retried(Call call) {
    int r;
    do r = call();
    while (r < 0 && call_again(errno));
    return r;
}

// A removal that cleans up is made again after EINTR also after a stop, so
// that the run leaves nothing; a bounded number of times, so that a storm of
// interruptions never holds the run.
constexpr int cleanup_attempts = 100;

template <class Call>
int retried_cleanup(Call call) {
    int r = call();
    for (int i = 1; i < cleanup_attempts && r < 0 && errno == EINTR; ++i) r = call();
    return r;
}

int error_of_last_call() { return errno ? errno : EIO; }

bool unnamed_files_usable() {
#if defined(__linux__) && defined(O_TMPFILE) && defined(O_PATH)
    // linkat() reaches an unnamed file through /proc (the AT_EMPTY_PATH way
    // needs a privilege).
    static const bool usable = access("/proc/self/fd", X_OK) == 0;
    return usable;
#else
    return false;
#endif
}

std::string proc_path(long long fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A descriptor of its own on the file that `fd` has open under `name`,
// holding the file's lock (a lock of the open file, so the writer's close
// keeps it); or minus the errno value of the failure.
// `moved`: the name leads to another file.
int lock_file(const std::string& name, int fd, bool& moved) {
    int lock = retried([&] { return open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
    if (lock < 0) return -error_of_last_call();
    struct stat a, b;
    if (retried([&] { return fstat(lock, &a); }) != 0 || retried([&] { return fstat(fd, &b); }) != 0) {
        int err = error_of_last_call();
        close(lock);
        return -err;
    }
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
        close(lock);
        moved = true;
        return -EEXIST;
    }
    if (retried([&] { return flock(lock, LOCK_EX); }) != 0) {
        int err = error_of_last_call();
        close(lock);
        return -err;
    }
    return lock;
}

// An unnamed file: the walk's descriptor, and a path-only one to name it by
// once the walk has closed its own. Returns 0, the errno value of a
// failure, or -1 where the file system has no unnamed files.
int create_unnamed(pending_image& p, const std::string& folder, unsigned mode) {
#if defined(__linux__) && defined(O_TMPFILE) && defined(O_PATH)
    const char* where = folder.empty() ? "." : folder.c_str();
    int fd = retried([&] { return open(where, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); });
    if (fd < 0) {
        // Older kernels say EISDIR.
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : errno;
    }
    p.fd = fd;
    std::string path = proc_path(fd);
    if (retried([&] { return fchmod(fd, static_cast<mode_t>(mode)); }) != 0 ||
        (p.keep = retried([&] { return open(path.c_str(), O_PATH | O_CLOEXEC); })) < 0) {
        int err = error_of_last_call();
        pending_discard(p);
        return err;
    }
    return 0;
#else
    (void)p, (void)folder, (void)mode;
    return -1;
#endif
}

// A file under a fresh temporary name, registered for removal on a signal
// in the same step as its creation.
int create_temporary(pending_image& p, const std::string& folder, unsigned mode) {
    p.temp_name = folder + ".atrexpand-XXXXXX";
    const std::size_t x = p.temp_name.size() - 6;
    hold_ending_signals();
    int fd = -1;
    int err = 0;
    for (;;) {
        p.temp_name.replace(x, 6, "XXXXXX");
        fd = mkostemp(p.temp_name.data(), O_CLOEXEC);
        if (fd < 0 && call_again(errno)) continue;
        if (fd < 0) {
            err = errno;
            break;
        }
        // The lock before anything else: another run that took it first,
        // between the creation and here, removed the name; a fresh one then.
        bool name_moved = false;
        p.lock = lock_file(p.temp_name, fd, name_moved);
        bool removed = false;
        if (p.lock >= 0) {
            struct stat st;
            int r = retried([&] { return fstat(fd, &st); });
            if (r == 0 && st.st_nlink > 0) break;
            removed = r == 0;
            err = r == 0 ? 0 : error_of_last_call();
        } else {
            err = -p.lock;
        }
        if (p.lock >= 0) close(p.lock);
        p.lock = -1;
        close(fd);
        fd = -1;
        if (removed) continue;
        // The file was made exclusively: its name goes, unless it leads to
        // another file by now.
        if (!name_moved) retried_cleanup([&] { return unlink(p.temp_name.c_str()); });
        break;
    }
    if (fd >= 0) set_removal_on_signal(p.temp_name, -1);
    release_ending_signals();
    if (fd < 0) {
        p.temp_name.clear();
        return err;
    }
    p.fd = fd;
    if (retried([&] { return fchmod(fd, static_cast<mode_t>(mode)); }) != 0) {
        err = error_of_last_call();
        pending_discard(p);
        return err;
    }
    return 0;
}

// rename() that fails with EEXIST instead of replacing; EINVAL, ENOSYS or
// EOPNOTSUPP where the system or the file system cannot.
int rename_without_replacing(const char* from, const char* to) {
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#elif defined(__linux__) && defined(SYS_renameat2)
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    (void)from, (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

// Moves the temporary name to the image's. Without a rename that never
// replaces, the image's name is added with link() and the temporary one
// removed; should that fail, the image's name goes again, so that the file
// never stays with two names and the caller's discard removes it. Where
// neither name can be removed, the image stands under its name: that is
// success, with p.left telling why the temporary name stays.
int publish_temporary(pending_image& p, const std::string& image, publish_mode mode) {
    const char* temp = p.temp_name.c_str();
    const char* name = image.c_str();
    if (mode == publish_mode::replace) return retried([&] { return rename(temp, name); }) == 0 ? 0 : errno;
    if (retried([&] { return rename_without_replacing(temp, name); }) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (retried([&] { return link(temp, name); }) != 0) return errno;
    if (retried([&] { return unlink(temp); }) == 0) return 0;
    int err = errno;
    if (retried_cleanup([&] { return unlink(name); }) == 0) return err;
    p.left = err;
    return 0;
}

// Six characters for a temporary name; a taken one is tried again.
std::string name_suffix(unsigned attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long v = (static_cast<unsigned long long>(now.tv_nsec) * 2654435761u) ^
                           (static_cast<unsigned long long>(getpid()) << 20) ^ (attempt * 40503u);
    std::string s;
    for (int i = 0; i < 6; ++i, v /= 62) s += letters[v % 62];
    return s;
}

// Names the unnamed file. linkat() never replaces: to replace, the file
// gets a temporary name first (registered like any other), which then
// moves over the image's.
int publish_unnamed(pending_image& p, const std::string& image, publish_mode mode) {
    std::string from = proc_path(p.keep);
    auto link_to = [&](const std::string& name) {
        return retried([&] { return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); });
    };
    if (mode == publish_mode::never_replace) return link_to(image) == 0 ? 0 : errno;
    std::string folder = image.substr(0, image.rfind('/') + 1);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + ".atrexpand-" + name_suffix(attempt);
        if (p.lock < 0) {
            // The lock before the name, so that no other run takes it for a leftover.
            p.lock = retried([&] { return open(from.c_str(), O_RDONLY | O_CLOEXEC); });
            if (p.lock < 0) return error_of_last_call();
            if (retried([&] { return flock(p.lock, LOCK_EX); }) != 0) return error_of_last_call();
        }
        hold_ending_signals();
        int r = link_to(temp);
        int err = errno;
        if (r == 0) set_removal_on_signal(temp, -1);
        release_ending_signals();
        if (r == 0) {
            p.temp_name = std::move(temp);
            return publish_temporary(p, image, publish_mode::replace);
        }
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

}  // namespace

int pending_create(pending_image& p, const std::string& folder, unsigned mode, bool allow_unnamed) {
    p = pending_image{};
    if (allow_unnamed && unnamed_files_usable()) {
        int r = create_unnamed(p, folder, mode);
        if (r >= 0) return r;
        // The file system has no unnamed files: a temporary name, then.
    }
    return create_temporary(p, folder, mode);
}

int pending_publish(pending_image& p, const std::string& image, publish_mode mode) {
    int err = p.temp_name.empty() ? publish_unnamed(p, image, mode) : publish_temporary(p, image, mode);
    if (err) {
        pending_discard(p);
        return err;
    }
    // The file has the image's name: its one name, or with p.left also the
    // temporary one, which is the caller's to tell.
    if (!p.temp_name.empty()) clear_removal_on_signal();
    std::string left_name = p.left ? p.temp_name : std::string();
    int left = p.left;
    p.temp_name.clear();
    pending_discard(p);
    p.temp_name = left_name;
    p.left = left;
    return 0;
}

int pending_publish_check(const std::string& image, publish_mode mode) {
    if (mode == publish_mode::replace) return folder_check(image) == 0 ? EISDIR : 0;
    return name_check(image) == 0 ? EEXIST : 0;
}

int pending_discard(pending_image& p) {
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    if (p.keep >= 0) close(p.keep);
    p.keep = -1;
    if (!p.temp_name.empty()) {
        const char* temp = p.temp_name.c_str();
        p.left = retried_cleanup([&] { return unlink(temp); }) != 0 && errno != ENOENT ? errno : 0;
        clear_removal_on_signal();
        if (!p.left) p.temp_name.clear();
    }
    // The name is gone, or the file has its image's: the lock goes last.
    if (p.lock >= 0) close(p.lock);
    p.lock = -1;
    return p.left;
}

bool temporary_name_shape(const std::string& name) {
    static const std::string prefix = ".atrexpand-";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

namespace {

// Ours by its shape: a regular file of this user with one name, either
// empty and with the mode that a temporary name's file is created with
// (0600, before it takes the image's), or starting as an image does (its
// header's signature, or a hole).
bool shaped_as_ours(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) return false;
    if (st.st_size == 0) return (st.st_mode & 07777) == 0600;
    unsigned char head[2] = {};
    ssize_t got;
    do got = pread(fd, head, sizeof head, 0);
    while (got < 0 && call_again(errno));
    if (got != static_cast<ssize_t>(sizeof head)) return false;
    return (head[0] == atr::signature_low && head[1] == atr::signature_high) || (head[0] == 0 && head[1] == 0);
}

leftover examine_leftover(const std::string& path, bool remove) {
    leftover l;
    l.name = path;
    struct stat st;
    if (retried([&] { return lstat(path.c_str(), &st); }) != 0) {
        l.kind = leftover_kind::failed;
        l.error = error_of_last_call();
        return l;
    }
    if (!S_ISREG(st.st_mode)) return l;  // not_ours
    int fd = retried([&] { return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        l.kind = leftover_kind::failed;
        l.error = error_of_last_call();
        return l;
    }
    struct stat opened;
    if (retried([&] { return fstat(fd, &opened); }) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
        !shaped_as_ours(fd, opened)) {
        close(fd);
        return l;  // not_ours
    }
    if (retried([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
        int err = error_of_last_call();
        close(fd);
        l.kind = err == EWOULDBLOCK ? leftover_kind::live : leftover_kind::failed;
        if (l.kind == leftover_kind::failed) l.error = err;
        return l;
    }
    l.kind = leftover_kind::stale;
    if (remove) {
        // Only the file that is locked: the name must still lead to it.
        struct stat now;
        bool same = retried([&] { return lstat(path.c_str(), &now); }) == 0 && now.st_dev == opened.st_dev &&
                    now.st_ino == opened.st_ino;
        if (same) {
            if (retried([&] { return unlink(path.c_str()); }) == 0)
                l.removed = true;
            else
                l.error = error_of_last_call();
        }
    }
    close(fd);
    return l;
}

}  // namespace

int pending_leftovers(const std::string& folder, bool remove, std::vector<leftover>& found) {
    const char* where = folder.empty() ? "." : folder.c_str();
    int fd = retried([&] { return open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return error_of_last_call();
    DIR* d = fdopendir(fd);
    if (!d) {
        int err = error_of_last_call();
        close(fd);
        return err;
    }
    std::vector<std::string> names;
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) {
            if (call_again(errno)) continue;
            err = errno;
            break;
        }
        if (temporary_name_shape(e->d_name)) names.push_back(e->d_name);
    }
    closedir(d);
    if (err) return err;
    for (const std::string& n : names) found.push_back(examine_leftover(folder + n, remove));
    return 0;
}

unsigned new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

int folder_check(const std::string& path) {
    struct stat st;
    int r;
    do r = stat(path.c_str(), &st);
    while (r != 0 && call_again(errno));
    if (r != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}


}  // namespace atrexpand
