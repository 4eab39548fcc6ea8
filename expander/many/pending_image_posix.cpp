// The POSIX side of the many forms' platform layer. On Linux an image is an
// O_TMPFILE file until linkat() names it, so nothing is left behind however
// the run ends; elsewhere, or where the file system has no unnamed files,
// it has a temporary name that a signal ending the run removes (the
// platform layer's removal on signal).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "many/pending_image.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

bool unnamed_files_usable() {
#if defined(__linux__) && defined(O_TMPFILE)
    // linkat() reaches an unnamed file through /proc (the AT_EMPTY_PATH way
    // needs a privilege).
    static const bool usable = access("/proc/self/fd", X_OK) == 0;
    return usable;
#else
    return false;
#endif
}

int open_unnamed(const std::string& folder) {
#if defined(__linux__) && defined(O_TMPFILE)
    int fd;
    do fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int give_descriptor(pending_image& p, unsigned mode) {
    // The walk closes its descriptor; a second one keeps the file.
    int fd = static_cast<int>(p.keep);
    if (fchmod(fd, static_cast<mode_t>(mode)) != 0 || (p.fd = fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) {
        int err = errno ? errno : EIO;
        pending_discard(p);
        return err;
    }
    return 0;
}

int publish_temporary(const std::string& temp, const std::string& image) {
    int r;
    do r = link(temp.c_str(), image.c_str());
    while (r != 0 && errno == EINTR);
    if (r == 0) return 0;
    int err = errno;
#ifdef __linux__
    // A file system without hard links may still move without replacing.
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) {
        if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, image.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL) err = errno;
    }
#endif
    return err;
}

}  // namespace

int pending_create(pending_image& p, const std::string& folder, unsigned mode, bool allow_unnamed) {
    p = pending_image{};
    if (allow_unnamed && unnamed_files_usable()) {
        int fd = open_unnamed(folder);
        if (fd >= 0) {
            p.keep = fd;
            return give_descriptor(p, mode);
        }
        // The file system has no unnamed files (older kernels say EISDIR).
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    p.temp_name = folder + ".atrexpand-XXXXXX";
    hold_ending_signals();
    int fd = mkostemp(p.temp_name.data(), O_CLOEXEC);
    int err = errno;
    if (fd >= 0) set_removal_on_signal(p.temp_name, -1);
    release_ending_signals();
    if (fd < 0) {
        p.temp_name.clear();
        return err;
    }
    p.keep = fd;
    return give_descriptor(p, mode);
}

int pending_publish(pending_image& p, const std::string& image) {
    int err = 0;
    if (p.temp_name.empty()) {
        std::string path = "/proc/self/fd/" + std::to_string(p.keep);
        int r;
        do r = linkat(AT_FDCWD, path.c_str(), AT_FDCWD, image.c_str(), AT_SYMLINK_FOLLOW);
        while (r != 0 && errno == EINTR);
        if (r != 0) err = errno;
    } else {
        err = publish_temporary(p.temp_name, image);
    }
    pending_discard(p);  // the name, if it was given, stays with the image
    return err;
}

void pending_discard(pending_image& p) {
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    if (p.keep >= 0) close(static_cast<int>(p.keep));
    p.keep = -1;
    if (!p.temp_name.empty()) {
        unlink(p.temp_name.c_str());
        clear_removal_on_signal();
        p.temp_name.clear();
    }
}

unsigned new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

int folder_check(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool is_folder_separator(char c) { return c == '/'; }
const char folder_separator = '/';

}  // namespace atrexpand
