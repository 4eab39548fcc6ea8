// What the folder search needs from the system, one file per system
// (folder_search_posix.cpp, folder_search_windows.cpp). Errors are errno
// values; calls that a signal interrupts are made again.
#pragma once

#include <string>
#include <vector>

#include "many/folder_search.h"

namespace atrexpand {

// What the PATH the user named is, links followed: 0 with is_folder set, or
// the errno value for which it cannot be told.
int system_named_kind(const std::string& path, bool& is_folder);

// Into `listing`: which folder `path` is and its entries, unsorted, without
// "." and "..", and without the names that can never be taken (files not
// named *.dcm, links to folders). The folder itself is taken through a link
// only with follow_link. Returns 0, ELOOP (nothing read) when the folder is
// one of `ancestors`, or the errno value for which the folder could not be
// read, whole.
int system_list_folder(const std::string& path, bool follow_link, const std::vector<folder_listing>& ancestors,
                       folder_listing& listing);

// One of the search's folders is the one identified so.
inline bool among(const std::vector<folder_listing>& folders, unsigned long long device, unsigned long long inode) {
    for (const folder_listing& f : folders)
        if (f.identified && f.device == device && f.inode == inode) return true;
    return false;
}

// An entry listed as unknown, looked at when the search reaches it.
enum class examined { take, enter, skip };
// 0 with what to do, or the errno value for which the entry's kind cannot
// be learnt; an entry that has vanished is skipped.
int system_examine(const std::string& path, const std::string& name, examined& what);

// What stands at `path`, a link not followed: nothing, a file, a folder, a
// symbolic link (Windows: any reparse point) or something else. 0, or the
// errno value for which it cannot be told.
enum class entry_type { none, file, folder, link, other };
int system_entry_type(const std::string& path, entry_type& type);

}  // namespace atrexpand
