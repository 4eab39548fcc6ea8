// dcm-build DESCRIPTION OUTPUT: writes the archive that a description names.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "archive_builder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dcm-build DESCRIPTION OUTPUT\n");
        // Wrong usage ends with 2, failures at work with 1, so a caller can tell them apart.
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dcm-build: cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        // Built before the output is opened, so a bad description does not truncate an existing
        // file.
        testsupport::bytes b = testsupport::build_archive(text);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        // A failed open or write leaves the stream in a failed state, so this one test covers
        // both.
        if (!out.flush()) {
            std::fprintf(stderr, "dcm-build: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dcm-build: %s\n", e.what());
        return 1;
    }
    return 0;
}
