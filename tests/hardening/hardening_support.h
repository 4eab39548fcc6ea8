// Support for the hardening tests: snapshots of a folder, and whether the
// programs carry the sanitizers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "archive_builder.h"
#include "programs.h"

namespace hardening {

using testsupport::bytes;

// The programs carry AddressSanitizer: memory figures are much larger, runs slower.
inline bool sanitized_programs() { return testsupport::programs_sanitized(); }

// One entry of a folder as the user sees it.
struct entry {
    char type = '?';  // f file, d folder, l link, p pipe
    unsigned mode = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;  // any write or change of the entry shows here
    std::string content;  // a file's bytes, a link's target
    bool operator==(const entry&) const = default;
};
using snapshot = std::map<std::string, entry>;  // by path relative to the folder

// Every entry below `folder`, recursively (links not followed).
snapshot take_snapshot(const std::string& folder);

}  // namespace hardening
