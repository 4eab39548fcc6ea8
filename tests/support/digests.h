// The checksums of a disk image, computed in the test from the bytes that
// the test itself built: MD5 and SHA-1 by libgcrypt, CRC-32 (the one of
// gzip's trailer: reflected, polynomial 0xEDB88320) bit by bit here. Each
// as lower-case hexadecimal, as the programs show them.
#pragma once

#include <string>

#include "archive_builder.h"

namespace testsupport {

std::string crc32_hex(const bytes& data);
std::string md5_hex(const bytes& data);
std::string sha1_hex(const bytes& data);

}  // namespace testsupport
