// The Windows side of the pending images. An image is written
// under a temporary name, marked for deletion while it is open, so that the
// system removes it however the process ends (Ctrl-C, Ctrl-Break, closing
// the console, a kill); only a complete image is unmarked and renamed,
// through its handle and without replacing, to its name.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>

#include "atr_image.h"
#include "platform/pending_image.h"
#include "platform/platform.h"
#include "platform/wide_names.h"
#include "platform/windows_errors.h"

namespace atrexpand {

namespace {

// The temporary name the console handler removes, for a file system that
// refused the deletion mark.
std::atomic<const char*> cleanup_name{nullptr};

HANDLE handle_of(const pending_image& p) { return static_cast<HANDLE>(p.keep); }

bool mark_for_deletion(HANDLE h, bool on) {
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = on ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}


// Renames the open file, replacing an entry of the new name or not.
int rename_open_file(HANDLE h, const std::string& image, bool replace) {
    std::wstring name = wide(image);
    DWORD full_length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (name.empty() || full_length == 0) return ENOENT;
    std::wstring full(full_length, L'\0');
    full_length = GetFullPathNameW(name.c_str(), full_length, full.data(), nullptr);
    full.resize(full_length);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + (full.size() + 1) * sizeof(WCHAR), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(WCHAR));
    std::memcpy(info->FileName, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    if (SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return 0;
    return errno_of(GetLastError());
}

BOOL WINAPI on_console_event(DWORD) {
    if (const char* name = cleanup_name.load()) DeleteFileA(name);
    return FALSE;  // then the default: the process ends
}

unsigned long temp_counter = 0;

// The console handler, from the first pending image on.
void handle_console_events() {
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

}  // namespace

int pending_create(pending_image& p, const std::string& folder, unsigned, bool) {
    p = pending_image{};
    handle_console_events();
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 1000; ++tries) {
        p.temp_name = folder + ".atrexpand-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(temp_counter++) + ".tmp";
        h = CreateFileA(p.temp_name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        int err = errno_of(GetLastError());
        p.temp_name.clear();
        return err;
    }
    p.keep = h;
    cleanup_name.store(p.temp_name.c_str());
    mark_for_deletion(h, true);
    // The walk closes its descriptor; the handle kept here holds the file.
    HANDLE walk_handle = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &walk_handle, 0, FALSE, DUPLICATE_SAME_ACCESS))
        p.fd = _open_osfhandle(reinterpret_cast<intptr_t>(walk_handle), _O_BINARY);
    if (p.fd < 0) {
        if (walk_handle) CloseHandle(walk_handle);
        pending_discard(p);
        return ENOMEM;
    }
    return 0;
}

int pending_publish(pending_image& p, const std::string& image, publish_mode mode) {
    HANDLE h = handle_of(p);
    int err = mark_for_deletion(h, false) ? rename_open_file(h, image, mode == publish_mode::replace)
                                          : errno_of(GetLastError());
    if (err == 0) {
        cleanup_name.store(nullptr);
        CloseHandle(h);
        p.keep = nullptr;
        p.temp_name.clear();
        return 0;
    }
    pending_discard(p);
    return err;
}

int pending_publish_check(const std::string& image, publish_mode mode) {
    if (mode == publish_mode::replace) return folder_check(image) == 0 ? EACCES : 0;
    return name_check(image) == 0 ? EEXIST : 0;
}

int pending_discard(pending_image& p) {
    if (p.fd >= 0) _close(p.fd);
    p.fd = -1;
    bool marked = false;
    if (p.keep) {
        HANDLE h = handle_of(p);
        marked = mark_for_deletion(h, true);
        CloseHandle(h);
        p.keep = nullptr;
    }
    p.left = 0;
    if (!p.temp_name.empty()) {
        // Where the mark was refused, the name is removed here.
        if (!marked && !DeleteFileA(p.temp_name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            p.left = errno_of(GetLastError());
        cleanup_name.store(nullptr);
        if (!p.left) p.temp_name.clear();
    }
    return p.left;
}

bool temporary_name_shape(const std::string& name) {
    // ".atrexpand-", the process's number, "-", a counter, ".tmp".
    static const std::string prefix = ".atrexpand-", suffix = ".tmp";
    if (name.size() < prefix.size() + 3 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size()) return false;
    for (std::size_t i = 0; i < middle.size(); ++i)
        if (i != dash && (middle[i] < '0' || middle[i] > '9')) return false;
    return true;
}

namespace {

// A writer's handle shares no writing, so a file that opens unshared is
// written by no one; it is ours by its shape when it starts as an image
// does (its header's signature, or a hole; an empty one may be a user's).
leftover examine_leftover(const std::string& path, DWORD attributes, bool remove) {
    leftover l;
    l.name = path;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return l;  // not_ours
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        l.kind = error == ERROR_SHARING_VIOLATION ? leftover_kind::live : leftover_kind::failed;
        if (l.kind == leftover_kind::failed) l.error = errno_of(error);
        return l;
    }
    unsigned char head[2] = {};
    DWORD got = 0;
    LARGE_INTEGER size = {};
    bool ours = GetFileSizeEx(h, &size) && size.QuadPart > 0 && ReadFile(h, head, sizeof head, &got, nullptr) &&
                got == sizeof head &&
                ((head[0] == atr::signature_low && head[1] == atr::signature_high) || (head[0] == 0 && head[1] == 0));
    if (ours) {
        l.kind = leftover_kind::stale;
        if (remove) {
            if (mark_for_deletion(h, true))
                l.removed = true;
            else
                l.error = errno_of(GetLastError());
        }
    }
    CloseHandle(h);
    return l;
}

}  // namespace

int pending_leftovers(const std::string& folder, bool remove, std::vector<leftover>& found) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + ".atrexpand-*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : errno_of(error);
    }
    std::vector<std::pair<std::string, DWORD>> names;
    do {
        if (temporary_name_shape(entry.cFileName)) names.emplace_back(entry.cFileName, entry.dwFileAttributes);
    } while (FindNextFileA(search, &entry));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return errno_of(error);
    for (const auto& [name, attributes] : names) found.push_back(examine_leftover(folder + name, attributes, remove));
    return 0;
}

unsigned new_file_mode() { return 0666; }

int folder_check(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return errno_of(GetLastError());
    return a & FILE_ATTRIBUTE_DIRECTORY ? 0 : ENOTDIR;
}


}  // namespace atrexpand
