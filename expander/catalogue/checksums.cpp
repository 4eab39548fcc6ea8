// The checksums through libgcrypt's multi-hash handle: one handle with the
// three algorithms enabled takes every byte once.
#include "checksums.h"

#include <gcrypt.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace atrexpand {

namespace {

constexpr int algorithms[] = {GCRY_MD_CRC32, GCRY_MD_MD5, GCRY_MD_SHA1};

#ifndef _WIN32
// libgcrypt's start opens /proc/sys/crypto/fips_enabled, and ends the
// process when that fails for any reason but its absence or a refusal while
// /proc is there. The same open, made first: 0 where libgcrypt's would
// pass, else the errno value of the failure. An interrupted open is made
// again, a bounded number of times.
int fips_setting_error() {
    constexpr int attempts = 100;
    int error = EINTR;
    for (int i = 0; i < attempts && error == EINTR; ++i) {
        int fd = ::open("/proc/sys/crypto/fips_enabled", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return 0;
        }
        error = errno;
    }
    if (error == ENOENT || error == EACCES || ::access("/proc/version", F_OK) != 0) return 0;
    return error;
}
#else
int fips_setting_error() { return 0; }
#endif

struct library_state {
    checksum_status status = checksum_status::ok;
    int system_error = 0;  // with system_unreadable
};

// The version check and the end of libgcrypt's initialisation, once per
// process: libgcrypt must see both before its first hash. Secure memory is
// for keys, which the checksums have none of. Where another part of the
// process has finished the initialisation already, it is left as it is.
const library_state& library_ready() {
    static const library_state state = [] {
        if (int error = fips_setting_error()) return library_state{checksum_status::system_unreadable, error};
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return library_state{checksum_status::library_too_old, 0};
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return library_state{};
    }();
    return state;
}

std::string hex(const unsigned char* digest, unsigned length) {
    static const char digits[] = "0123456789abcdef";
    std::string text(2 * std::size_t{length}, '0');
    for (unsigned i = 0; i < length; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return text;
}

bool computed(checksum_set set, int algorithm) { return set == checksum_set::all || algorithm == GCRY_MD_SHA1; }

}  // namespace

checksum_status checksums_start() { return library_ready().status; }

void hash_closer::operator()(gcry_md_handle* handle) const { gcry_md_close(handle); }

checksum_status hasher_begin(image_hasher& h, checksum_set set) {
    h.handle.reset();
    h.set = set;
    h.library_error = 0;
    if (checksum_status status = library_ready().status; status != checksum_status::ok) return status;
    gcry_md_hd_t opened = nullptr;
    gcry_error_t error = gcry_md_open(&opened, 0, 0);
    std::unique_ptr<gcry_md_handle, hash_closer> handle(error ? nullptr : opened);
    for (int algorithm : algorithms)
        if (!error && computed(set, algorithm)) error = gcry_md_enable(handle.get(), algorithm);
    if (error) {
        h.library_error = error;
        return checksum_status::library_failed;
    }
    h.handle = std::move(handle);
    return checksum_status::ok;
}

void hasher_add(image_hasher& h, const void* bytes, std::size_t size) {
    if (h.handle && size > 0) gcry_md_write(h.handle.get(), bytes, size);
}

image_checksums hasher_finish(image_hasher& h) {
    image_checksums sums;
    if (!h.handle) return sums;
    std::string* fields[] = {&sums.crc32, &sums.md5, &sums.sha1};
    for (std::size_t i = 0; i < std::size(algorithms); ++i) {
        if (!computed(h.set, algorithms[i])) continue;
        // A digest libgcrypt withholds leaves its field empty.
        const unsigned char* digest = gcry_md_read(h.handle.get(), algorithms[i]);
        if (digest) *fields[i] = hex(digest, gcry_md_get_algo_dlen(algorithms[i]));
    }
    h.handle.reset();
    return sums;
}

std::string checksum_failure_message(const image_hasher& h, checksum_status status) {
    switch (status) {
    case checksum_status::ok:
        break;
    case checksum_status::library_too_old: {
        const char* found = gcry_check_version(nullptr);
        return std::string("the checksum library libgcrypt is version ") + (found ? found : "unknown") +
               ", older than " GCRYPT_VERSION ", which this program needs";
    }
    case checksum_status::system_unreadable:
        return std::string("the checksum library libgcrypt cannot start: /proc/sys/crypto/fips_enabled cannot be "
                           "read: ") +
               std::strerror(library_ready().system_error);
    case checksum_status::library_failed:
        return std::string("the checksum library libgcrypt cannot compute the checksums: ") +
               gcry_strerror(h.library_error);
    }
    return "";
}

}  // namespace atrexpand
