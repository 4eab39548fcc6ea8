// The Windows side of the folder search. Folders are read through the wide
// API and each name is turned into the ANSI code page, the form in which the
// rest of the program opens files; a name without an exact form there (no
// best fit, which could name another file) is reported, not guessed. Links to folders, junctions and mount points
// (reparse points that stand for another place) are not entered.
#include <cerrno>
#include <cwchar>
#include <string>
#include <windows.h>

#include "many/folder_system.h"
#include "platform/wide_names.h"
#include "platform/platform.h"
#include "platform/windows_errors.h"

namespace atrexpand {

namespace {

// The name in the ANSI code page: true when that form is exact; false with
// a form for messages only.
bool narrow(const wchar_t* w, std::string& out) {
    UINT code_page = GetACP();
    bool utf8 = code_page == CP_UTF8;
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* defaulted_p = utf8 ? nullptr : &defaulted;
    int n = WideCharToMultiByte(code_page, flags, w, -1, nullptr, 0, nullptr, defaulted_p);
    if (n > 0) {
        out.assign(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(code_page, flags, w, -1, out.data(), n, nullptr, defaulted_p);
        out.resize(static_cast<std::size_t>(n - 1));
        if (!defaulted) return true;
    }
    flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;  // U+FFFD or '?' for what has no form, never a look-alike
    n = WideCharToMultiByte(code_page, flags, w, -1, nullptr, 0, nullptr, nullptr);
    out.assign(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(code_page, flags, w, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return false;
}

// A name the search keeps: ".dcm" or ".atr", letters in any case.
bool wide_archive_name(const wchar_t* name) {
    std::size_t n = wcslen(name);
    if (n < 4) return false;
    const wchar_t* tail = name + n - 4;
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    if (tail[0] != L'.') return false;
    return (lower(tail[1]) == L'd' && lower(tail[2]) == L'c' && lower(tail[3]) == L'm') ||
           (lower(tail[1]) == L'a' && lower(tail[2]) == L't' && lower(tail[3]) == L'r');
}

bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A folder that is a link of some kind to another place.
bool is_folder_link(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

}  // namespace

int system_entry_type(const std::string& path, entry_type& type) {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            type = entry_type::none;
            return 0;
        }
        return errno_of(code);
    }
    type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry_type::link
           : is_folder(attributes)                     ? entry_type::folder
                                                       : entry_type::file;
    return 0;
}

int system_named_kind(const std::string& path, bool& folder) {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        int error = errno_of(GetLastError());
        // A file named with a trailing separator: not found, says the
        // system; no folder, says the search, as on POSIX.
        std::string bare = path;
        while (!bare.empty() && (bare.back() == '\\' || bare.back() == '/')) bare.pop_back();
        if (bare.size() < path.size() && !bare.empty()) {
            DWORD bare_attributes = GetFileAttributesW(wide(bare).c_str());
            if (bare_attributes != INVALID_FILE_ATTRIBUTES && !is_folder(bare_attributes)) return ENOTDIR;
        }
        return error;
    }
    folder = is_folder(attributes);
    return 0;
}

int system_list_folder(const std::string& path, bool, const std::vector<folder_listing>& ancestors,
                       folder_listing& listing) {
    HANDLE folder = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(folder, &info)) {
            listing.identified = true;
            listing.device = info.dwVolumeSerialNumber;
            listing.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        }
        CloseHandle(folder);
        if (listing.identified && among(ancestors, listing.device, listing.inode)) return ELOOP;
    }
    std::vector<listed_entry>& entries = listing.entries;
    std::string pattern = path;
    if (!pattern.empty() && !is_folder_separator(pattern.back())) pattern += folder_separator;
    pattern += '*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : errno_of(error);  // an empty drive's root has no "."
    }
    listing.opened = true;
    do {
        const wchar_t* name = found.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        listed_kind kind;
        if (is_folder(found.dwFileAttributes)) {
            if (is_folder_link(found.dwFileAttributes, found.dwReserved0)) continue;
            kind = listed_kind::folder;
        } else {
            if (!wide_archive_name(name)) continue;
            kind = listed_kind::file;
        }
        listed_entry entry{std::string(), kind};
        if (!narrow(name, entry.name)) entry.kind = listed_kind::unnamed;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error == ERROR_NO_MORE_FILES) return 0;
    entries.clear();
    return errno_of(error);
}

// The listing tells every entry's kind; this serves an entry all the same.
int system_examine(const std::string& path, const std::string& name, examined& what) {
    what = examined::skip;
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        int error = errno_of(GetLastError());
        return error == ENOENT ? 0 : error;
    }
    if (is_folder(attributes)) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) what = examined::enter;
    } else if (has_searched_extension(name)) {
        what = examined::take;
    }
    return 0;
}

}  // namespace atrexpand
