/*
 * Turns a byte vector into lower-case hexadecimal text, through libgcrypt for two of the digests
 * and through a local bit loop for the CRC.
 */
#include "digests.h"

#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

std::string hex(const unsigned char* p, std::size_t n) {
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        s += two;
    }
    return s;
}

std::string gcrypt_hex(int algorithm, const bytes& data) {
    // gcry_check_version also initialises libgcrypt, so it has to precede the hashing; the static
    // runs it on the first call and keeps the answer.
    static const bool ready = gcry_check_version(nullptr) != nullptr;
    if (!ready) throw std::runtime_error("libgcrypt does not start");
    std::vector<unsigned char> digest(gcry_md_get_algo_dlen(algorithm));
    gcry_md_hash_buffer(algorithm, digest.data(), data.data(), data.size());
    return hex(digest.data(), digest.size());
}

}  // namespace

std::string crc32_hex(const bytes& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data) {
        crc ^= b;
        // The low bit decides whether the polynomial is applied after the shift. Empty input skips
        // both loops and gives 00000000.
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? crc >> 1 ^ 0xEDB88320u : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

std::string md5_hex(const bytes& data) { return gcrypt_hex(GCRY_MD_MD5, data); }
std::string sha1_hex(const bytes& data) { return gcrypt_hex(GCRY_MD_SHA1, data); }

}  // namespace testsupport
