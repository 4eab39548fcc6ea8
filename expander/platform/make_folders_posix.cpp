// The POSIX side of make_folders: folders made by mkdir and removed by
// rmdir, links told from what they lead to by lstat and stat.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_status_posix.h"
#include "platform/make_folders.h"
#include "platform/platform.h"

namespace atrexpand {

int system_make_folder(const std::string& path, bool& made) {
    made = false;
    int r;
    do r = ::mkdir(path.c_str(), 0777);
    while (r < 0 && call_again(errno));
    made = r == 0;
    if (r == 0) return 0;
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return error;
    // An existing folder is the end sought, whatever the refusal said (a
    // read-only file system, say, or another process that made it first).
    struct stat st;
    if (stat_of(path, st, true) == 0 && S_ISDIR(st.st_mode)) return 0;
    return error;
}

int system_remove_empty_folder(const std::string& path) {
    int r;
    do r = ::rmdir(path.c_str());
    while (r < 0 && call_again(errno));
    return r == 0 ? 0 : errno;
}

bool dangling_link(const std::string& path) {
    struct stat st;
    return stat_of(path, st, false) == 0 && S_ISLNK(st.st_mode) && stat_of(path, st, true) == ENOENT;
}

}  // namespace atrexpand
