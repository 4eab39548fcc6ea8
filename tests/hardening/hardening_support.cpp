/*
 * Walks a folder tree and records each entry's metadata and content in a map, so two snapshots
 * compare entry by entry.
 */
#include "hardening_support.h"

#include <filesystem>
#include <sys/stat.h>

#include "files.h"

namespace hardening {

snapshot take_snapshot(const std::string& folder) {
    snapshot s;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = it->path().string();
        struct stat st;
        // lstat describes a link itself, so a dangling one is still recorded.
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
            // Its content stays empty: opening a pipe to read could block waiting for a writer.
            e.type = 'p';
        }
        // `folder` must have no trailing slash: with "/tmp/x", "/tmp/x/sub/a" becomes "sub/a";
        // "/tmp/x/" would cost the key its first letter.
        s[path.substr(folder.size() + 1)] = e;
    }
    return s;
}

}  // namespace hardening
