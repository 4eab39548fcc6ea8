#include "programs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace testsupport {
namespace {

// The program at `place` in the folder that DCM_TEST_PROGRAMS names, or the
// one that this build made.
std::string chosen(const char* place, const char* built) {
    const char* folder = std::getenv("DCM_TEST_PROGRAMS");
    if (folder == nullptr || *folder == '\0') return built;
    std::string path = std::string(folder) + "/" + place + PROGRAM_SUFFIX;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "DCM_TEST_PROGRAMS=%s: no program %s\n", folder, path.c_str());
        std::exit(2);
    }
    return path;
}

bool carries_address_sanitizer(const std::string& path) {
    // Read whole, at once: the tests' code is not optimised, and a program
    // of megabytes read byte by byte would cost each test process a second.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string content(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    return content.find("__asan_init") != std::string::npos;
}

}  // namespace

const char* atrexpand_path() {
    static const std::string path = chosen("expander/atrexpand", BUILT_ATREXPAND_PATH);
    return path.c_str();
}

const char* partconv_path() {
#ifdef BUILT_PARTCONV_PATH
    static const std::string path = chosen("converter/PARTCONV", BUILT_PARTCONV_PATH);
#else
    static const std::string path;
#endif
    return path.c_str();
}

bool programs_sanitized() {
    static const bool sanitized = carries_address_sanitizer(atrexpand_path()) ||
                                  (*partconv_path() != '\0' && carries_address_sanitizer(partconv_path()));
    return sanitized;
}

}  // namespace testsupport
