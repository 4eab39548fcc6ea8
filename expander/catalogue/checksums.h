// The checksums that catalogues of disk images list: CRC-32 (the one of zip
// and PNG), MD5 and SHA-1, computed by libgcrypt in one pass over the bytes,
// which may come in pieces of any size.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct gcry_md_handle;  // libgcrypt's hash state; gcrypt.h stays out of this header

namespace atrexpand {

struct image_checksums {
    std::string crc32, md5, sha1;  // lower-case hex: 8, 32 and 40 digits
};

enum class checksum_status {
    ok,
    library_too_old,  // the libgcrypt found at run time is older than the one built against
    library_failed,   // libgcrypt refused to open or set up the hashes; `library_error` says why
    system_unreadable,  // the system setting that libgcrypt's start reads cannot be read (it would abort)
};

struct hash_closer {
    void operator()(gcry_md_handle* handle) const;
};

// One pass over one image's bytes: hasher_begin, any number of hasher_add,
// then hasher_finish; after it (or after a failed hasher_begin) the same
// hasher can begin again.
// Which checksums a pass computes: all three, or the SHA-1 alone (for a
// listing that shows only it: MD5 and CRC-32 would cost as much again).
enum class checksum_set { all, sha1_only };

struct image_hasher {
    std::unique_ptr<gcry_md_handle, hash_closer> handle;  // while a pass is open
    checksum_set set = checksum_set::all;                 // of the open pass
    unsigned library_error = 0;  // libgcrypt's error code from the last failed hasher_begin
};

// Checks and initialises libgcrypt, once per process; later calls give the
// first call's status. A run that needs checksums calls it before its first
// archive, so that a library that cannot start ends the run at once.
[[nodiscard]] checksum_status checksums_start();

// Starts a pass, dropping one that was open. The first call in the process
// also checks and initialises libgcrypt.
checksum_status hasher_begin(image_hasher& h, checksum_set set = checksum_set::all);

// Adds the next `size` bytes to an open pass; without one it does nothing.
void hasher_add(image_hasher& h, const void* bytes, std::size_t size);

// The checksums of all bytes added since hasher_begin, which closes the
// pass; a field of a checksum that the pass did not compute stays empty,
// all three when no pass was open.
image_checksums hasher_finish(image_hasher& h);

// A message for a failed hasher_begin, without the program's name: what
// failed and, for library_failed, libgcrypt's reason.
std::string checksum_failure_message(const image_hasher& h, checksum_status status);

}  // namespace atrexpand
