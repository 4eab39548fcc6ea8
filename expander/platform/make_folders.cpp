// A folder and its missing parents, made from the outermost missing one
// inwards; the system's part (one folder) is in make_folders_posix.cpp and
// make_folders_windows.cpp.
#include "platform/make_folders.h"

#include <cerrno>
#include <vector>

#include "platform/platform.h"

namespace atrexpand {

namespace {

// The length of the parent of path[0, end): the last name and the
// separators before it cut off, a root's separator (or "C:\") kept. 0 when
// there is no parent to make.
std::size_t parent_end(const std::string& path, std::size_t end) {
    std::size_t i = end;
    while (i > 0 && !is_folder_separator(path[i - 1])) --i;  // the last name
    std::size_t name_start = i;
    bool drives = is_folder_separator(':');
    while (i > 0 && is_folder_separator(path[i - 1]) && !(drives && path[i - 1] == ':')) --i;
    if (i == 0) return name_start;                           // "/x" -> "/"; "x" -> "" (no parent)
    if (drives && path[i - 1] == ':') return name_start;     // "C:\x" -> "C:\", "C:x" -> "C:"
    return i;
}

}  // namespace

int make_folders(const std::string& path) {
    folders_made record;
    return make_folders(path, record);
}

int make_folders(const std::string& path, folders_made& record) {
    record.failed_at.clear();
    if (path.empty()) return ENOENT;
    auto failed = [&](std::size_t end, int error) {
        record.failed_at = path.substr(0, end);
        return error;
    };
    // The ends of the prefixes still to make, innermost first.
    std::vector<std::size_t> missing{path.size()};
    bool made_now = false;
    for (;;) {
        std::size_t end = missing.back();
        int error = system_make_folder(path.substr(0, end), made_now);
        if (error == 0) break;
        if (error == EEXIST && end != path.size()) return failed(end, ENOTDIR);  // a file on the way
        if (error != ENOENT) return failed(end, error);
        std::size_t parent = parent_end(path, end);
        if (parent == 0 || parent == end) return failed(end, ENOENT);
        missing.push_back(parent);
    }
    if (made_now) record.made.push_back(path.substr(0, missing.back()));
    missing.pop_back();
    while (!missing.empty()) {
        std::size_t end = missing.back();
        int error = system_make_folder(path.substr(0, end), made_now);
        if (error == EEXIST && end != path.size()) return failed(end, ENOTDIR);
        if (error) return failed(end, error);
        if (made_now) record.made.push_back(path.substr(0, end));
        missing.pop_back();
    }
    return 0;
}

unsigned remove_empty_folders(folders_made& record) {
    unsigned removed = 0;
    while (!record.made.empty()) {
        if (system_remove_empty_folder(record.made.back()) == 0) ++removed;
        record.made.pop_back();
    }
    return removed;
}

}  // namespace atrexpand
