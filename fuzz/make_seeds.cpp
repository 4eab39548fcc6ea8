// fuzz-seeds SEEDS.TXT FOLDER: writes each seed archive that SEEDS.TXT
// describes ("== name" lines, each followed by a description) to FOLDER/name.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "archive_builder.h"

namespace {

bool write_seed(const std::string& folder, const std::string& name, const std::string& description) {
    try {
        // Built before the file is opened, so a description that throws leaves an existing seed
        // file as it was.
        testsupport::bytes b = testsupport::build_archive(description);
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        if (out.flush()) return true;
        std::fprintf(stderr, "fuzz-seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz-seeds: %s: %s\n", name.c_str(), e.what());
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz-seeds SEEDS.TXT FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "fuzz-seeds: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string line, name, description;
    int seeds = 0;
    bool ok = true;
    // Writes the seed collected so far. Before the first == line the name is empty and nothing
    // happens; clearing the description keeps it out of the next seed.
    auto flush = [&] {
        if (name.empty()) return;
        // write_seed comes first in the expression, so it runs even after an earlier failure.
        ok = write_seed(argv[2], name, description) && ok;
        ++seeds;
        description.clear();
    };
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            flush();
            name = line.substr(3);
        } else if (!name.empty()) {
            description += line + "\n";
        }
    }
    // The last seed has no == line after it to trigger its writing.
    flush();
    // A seed counts even if writing it failed, so this catches only a file that names none.
    if (seeds == 0) {
        std::fprintf(stderr, "fuzz-seeds: no seeds in %s\n", argv[1]);
        return 1;
    }
    return ok ? 0 : 1;
}
