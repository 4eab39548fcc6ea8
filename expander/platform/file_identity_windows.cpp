/*
 * Opens each name and compares volume serial number and file index, which together identify a
 * file.
 */
#include <windows.h>

#include "platform/file_identity.h"

namespace atrexpand {

namespace {

bool identify(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks for no reading or writing, only for querying the file;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
    HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    return identify(a, ia) && identify(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace atrexpand
