// The Windows side of make_folders: folders made and removed through the
// wide API, from the names in the ANSI code page that the program uses.
#include <cerrno>
#include <string>
#include <windows.h>

#include "platform/make_folders.h"
#include "platform/wide_names.h"
#include "platform/windows_errors.h"

namespace atrexpand {

namespace {

bool is_folder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

int system_make_folder(const std::string& path, bool& made) {
    std::wstring name = wide(path);
    made = CreateDirectoryW(name.c_str(), nullptr) != 0;
    if (made) return 0;
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) return ENOENT;
    // An existing folder is the end sought, whatever the refusal said (a
    // drive's root, say, or another process that made it first).
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && is_folder(attributes)) return 0;
    return errno_of(error);
}

int system_remove_empty_folder(const std::string& path) {
    if (RemoveDirectoryW(wide(path).c_str())) return 0;
    DWORD error = GetLastError();
    return error == ERROR_DIR_NOT_EMPTY ? ENOTEMPTY : errno_of(error);
}

bool dangling_link(const std::string&) { return false; }

}  // namespace atrexpand
