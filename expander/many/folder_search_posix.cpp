// The POSIX side of the folder search: folders read through their
// descriptors, links told from folders by lstat.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "many/folder_system.h"
#include "platform/file_status_posix.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

// Where the listing tells an entry's kind, the names that can never be
// taken are left out at once; the others are kept, told apart when reached.
bool keep(const dirent& entry, listed_kind& kind) {
    bool archive_name = has_searched_extension(entry.d_name);
#ifdef DT_UNKNOWN
    switch (entry.d_type) {
        case DT_REG: kind = listed_kind::file; return archive_name;
        case DT_DIR: kind = listed_kind::folder; return true;
        case DT_LNK: kind = listed_kind::unknown; return archive_name;  // a link to a folder is never entered
        case DT_UNKNOWN: kind = listed_kind::unknown; return true;
        default: return false;  // devices, pipes, sockets
    }
#else
    (void)archive_name;
    kind = listed_kind::unknown;
    return true;
#endif
}

}  // namespace

int system_entry_type(const std::string& path, entry_type& type) {
    struct stat st;
    int error = stat_of(path, st, false);
    if (error == ENOENT) {
        type = entry_type::none;
        return 0;
    }
    if (error) return error;
    type = S_ISLNK(st.st_mode)   ? entry_type::link
           : S_ISDIR(st.st_mode) ? entry_type::folder
           : S_ISREG(st.st_mode) ? entry_type::file
                                 : entry_type::other;
    return 0;
}

int system_named_kind(const std::string& path, bool& is_folder) {
    struct stat st;
    if (int error = stat_of(path, st, true)) return error;
    is_folder = S_ISDIR(st.st_mode);
    return 0;
}

int system_list_folder(const std::string& path, bool follow_link, const std::vector<folder_listing>& ancestors,
                       folder_listing& listing) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    int fd;
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && call_again(errno));
    if (fd < 0) return errno;
    listing.opened = true;
    struct stat st;
    int r;
    do r = ::fstat(fd, &st);
    while (r < 0 && call_again(errno));
    if (r == 0) {
        if (among(ancestors, st.st_dev, st.st_ino)) {
            ::close(fd);
            return ELOOP;
        }
        listing.identified = true;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
    }
    std::vector<listed_entry>& entries = listing.entries;
    DIR* folder;
    do folder = ::fdopendir(fd);  // which looks at the descriptor's status first
    while (!folder && call_again(errno));
    if (!folder) {
        int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            // A failed read leaves the folder's place as it was: an
            // interrupted one is made again from there.
            if (call_again(errno)) continue;
            error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        listed_kind kind = listed_kind::unknown;
        if (keep(*entry, kind)) entries.push_back(listed_entry{name, kind});
    }
    ::closedir(folder);
    if (error) entries.clear();
    return error;
}

int system_examine(const std::string& path, const std::string& name, examined& what) {
    what = examined::skip;
    struct stat st;
    if (int error = stat_of(path, st, false)) return error == ENOENT ? 0 : error;
    if (S_ISDIR(st.st_mode)) {
        what = examined::enter;
    } else if (has_searched_extension(name)) {
        if (S_ISREG(st.st_mode)) {
            what = examined::take;
        } else if (S_ISLNK(st.st_mode)) {
            // A link is taken unless it leads to something else than a
            // file; where it leads nowhere, opening it says why.
            struct stat target;
            what = stat_of(path, target, true) != 0 || S_ISREG(target.st_mode) ? examined::take : examined::skip;
        }
    }
    return 0;
}

}  // namespace atrexpand
