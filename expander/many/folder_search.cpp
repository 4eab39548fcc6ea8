// The folder search's order and bookkeeping, the same on every system; the
// system's part is in folder_search_posix.cpp and folder_search_windows.cpp.
#include "many/folder_search.h"

#include <algorithm>
#include <cerrno>

#include "many/folder_system.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (is_folder_separator(folder.back())) return folder + name;
    return folder + separator_in(folder) + name;
}

// Lists and sorts the folder; on success it is the search's innermost one.
// `opened`: the folder was opened, whatever failed after.
int enter(folder_search& search, const std::string& path, const std::string& relative, bool follow_link,
          bool& opened) {
    folder_listing listing;
    listing.path = path;
    listing.relative = relative;
    int error = system_list_folder(path, follow_link, search.stack, listing);
    opened = listing.opened;
    if (error) return error;
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const listed_entry& a, const listed_entry& b) { return a.name < b.name; });
    search.stack.push_back(std::move(listing));
    return 0;
}

// A folder met inside that is no longer there, no longer a folder of its
// own, or one of the folders it is in, is passed over as if it had never
// been listed; a failure once it was opened is its reading's, and told.
bool vanished(int error, bool opened) {
    return error == ELOOP || (!opened && (error == ENOENT || error == ENOTDIR));
}

// The name ends in '.' and `extension` (lower case), letters in any case.
bool has_extension(const std::string& name, const char* extension) {
    if (name.size() < 4) return false;
    const char* tail = name.c_str() + name.size() - 4;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return tail[0] == '.' && lower(tail[1]) == extension[0] && lower(tail[2]) == extension[1] &&
           lower(tail[3]) == extension[2];
}

// Whether the entry `name` of the listing is to be taken: an archive, or
// with take_images an image that is not the image of an archive beside it.
bool wanted(const folder_search& search, const folder_listing& listing, const std::string& name) {
    if (has_extension(name, "dcm")) return true;
    if (!search.take_images || !has_extension(name, "atr")) return false;
    std::string stem = name.substr(0, name.size() - 4);
    for (const listed_entry& e : listing.entries)
        if (e.name.size() == name.size() && e.name.compare(0, stem.size(), stem) == 0 && has_extension(e.name, "dcm"))
            return false;
    return true;
}

}  // namespace

bool has_archive_extension(const std::string& name) { return has_extension(name, "dcm"); }

bool has_searched_extension(const std::string& name) {
    return has_extension(name, "dcm") || has_extension(name, "atr");
}

int folder_search_start(folder_search& search, const std::string& named_path, bool take_images) {
    search = folder_search{};
    search.take_images = take_images;
    bool is_folder = false;
    if (int error = system_named_kind(named_path, is_folder)) return error;
    if (!is_folder && !named_path.empty() && is_folder_separator(named_path.back())) return ENOTDIR;
    search.named = named_path;
    search.named_pending = !is_folder;
    search.root_pending = is_folder;
    return 0;
}

bool folder_search_next(folder_search& search, found_archive& out) {
    if (search.named_pending) {
        search.named_pending = false;
        out = found_archive{search.named, "", 0};
        return true;
    }
    if (search.root_pending) {
        search.root_pending = false;
        bool opened = false;
        if (int error = enter(search, search.named, "", true, opened)) {
            out = found_archive{search.named, "", error};
            return true;
        }
    }
    while (!search.stack.empty()) {
        folder_listing& top = search.stack.back();
        if (top.next == top.entries.size()) {
            search.stack.pop_back();
            continue;
        }
        const listed_entry& entry = top.entries[top.next++];
        std::string path = joined(top.path, entry.name);
        examined what = examined::skip;
        switch (entry.kind) {
            case listed_kind::file: what = examined::take; break;
            case listed_kind::folder: what = examined::enter; break;
            case listed_kind::unnamed:
                out = found_archive{std::move(path), top.relative, EILSEQ};
                return true;
            case listed_kind::unknown:
                if (int error = system_examine(path, entry.name, what)) {
                    out = found_archive{std::move(path), top.relative, error};
                    return true;
                }
                break;
        }
        if (what == examined::take && !wanted(search, top, entry.name)) continue;
        if (what == examined::take) {
            out = found_archive{std::move(path), top.relative, 0};
            return true;
        }
        if (what == examined::enter) {
            std::string relative = joined(top.relative, entry.name);
            std::string parent_relative = top.relative;  // `top` goes stale once a folder is pushed
            bool opened = false;
            int error = enter(search, path, relative, false, opened);
            if (error && !vanished(error, opened)) {
                out = found_archive{std::move(path), std::move(parent_relative), error};
                return true;
            }
        }
    }
    return false;
}

}  // namespace atrexpand
