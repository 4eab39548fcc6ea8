// fuzz-dos2-seeds FOLDER: writes the seed images of fuzz_dos2_directory to
// FOLDER, built with the DOS 2 disk writer of test support: one disk of
// each DOS and density, folders with loops, the reader's bounds and a lying
// header, in the sparse form of dos2_image.h, and one disk in the raw form.
#include <cstdio>
#include <fstream>
#include <string>

#include "dos2_disk.h"
#include "dos2_image.h"

namespace {

using testsupport::dos2_disk;

constexpr std::uint8_t file = 0x42, locked = 0x62, open_file = 0x43, folder = 0x10, deleted = 0x80;

dos2_disk dos20_files() {
    dos2_disk d = testsupport::dos20_single_density();
    d.vtoc(2, 707, 600);
    d.entry(361, 0, file, "DOS", "SYS", 39, 4).entry(361, 1, locked, "DUP", "SYS", 42, 43);
    d.entry(361, 2, deleted, "OLD", "BAS", 3, 90).entry(361, 3, open_file, "NEW", "DAT", 1, 100);
    // At eight entries to a sector, numbers 8 to 11 fall into the second directory sector.
    for (unsigned i = 4; i < 12; ++i) d.entry(361, i, file, "FILE" + std::to_string(i), "BAS", i, 100 + i);
    return d;
}

dos2_disk dos25_files() {
    dos2_disk d = testsupport::dos25_enhanced_density();
    d.vtoc(2, 1010, 500).second_vtoc(200, 200);
    d.entry(361, 0, file, "DOS", "SYS", 37, 4).entry(361, 1, file, "BIGDATA", "DAT", 300, 700);
    return d;
}

dos2_disk mydos_folders() {
    dos2_disk d = testsupport::mydos_double_density();
    d.vtoc(2, 708, 600);
    d.entry(361, 0, file, "DOS", "SYS", 18, 4).entry(361, 1, folder, "GAMES", "", 8, 400);
    // TWIN names the same sectors as GAMES, so one folder is reached by two paths without a loop.
    // Eight sectors from 714 end at 721.
    d.entry(361, 2, 0x50, "TWIN", "", 8, 400).entry(361, 3, folder, "OUT", "", 8, 714);
    d.entry(400, 0, file, "CHESS", "BAS", 20, 410).entry(400, 1, folder, "LEVELS", "", 8, 420);
    // BACK leads to 361, where the main directory starts, and ME to the sector that holds its own
    // entry: a long loop and the shortest one.
    d.entry(420, 0, folder, "BACK", "", 8, 361).entry(420, 1, folder, "ME", "", 8, 420);
    d.entry(420, 2, file, "A\x1b\x9b", "\\", 2, 430);
    return d;
}

// Files whose chains hold together: full sectors, a short last one, a
// DOS 2.5 file above sector 719, MyDOS 16-bit links, names to escape.
dos2_disk chained_files() {
    dos2_disk d = testsupport::dos25_enhanced_density();
    testsupport::bytes text(700);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>('A' + i % 26);
    d.file(361, 0, file, "TEXT", "TXT", text, testsupport::sector_run(100, 6));
    d.file(361, 1, 0x03, "HIGH", "DAT", text, {718, 719, 720, 800, 900, 1000});
    d.file(361, 2, file, "CON", "", {1, 2, 3}, {200});
    d.file(361, 3, file, "A/B:C", "*", {}, {201});
    d.file(361, 4, 0x46, "LONG", "", text, testsupport::sector_run(300, 6));
    return d;
}

dos2_disk deep_folders() {
    dos2_disk d = testsupport::mydos_double_density();
    d.entry(361, 0, folder, "F", "", 8, 400);
    // The chain runs from 361 to 400, 408 and on to 560: 21 nested folders, none named twice, so
    // it is deep without a loop.
    for (unsigned k = 0; k < 20; ++k) d.entry(400 + 8 * k, 0, folder, "F", "", 8, 408 + 8 * k);
    return d;
}

dos2_disk many_entries() {
    dos2_disk d = testsupport::mydos_double_density();
    for (unsigned i = 0; i < 64; ++i) d.entry(361, i, folder, "F" + std::to_string(i), "", 8, 400 + i);
    // The 64 folders start one sector apart and overlap: the last, from 463, reaches 470, hence
    // the 7 extra sectors. Each shows 64 files, so the 568 entries written here read as 64 * 64 =
    // 4096.
    for (unsigned s = 400; s < 400 + 64 + 7; ++s)
        for (unsigned i = 0; i < 8; ++i) d.entry(s, i, file, "X", "", 1, 600);
    return d;
}

// A header that claims 16 MB more than the disk holds.
dos2_disk lying_header() {
    dos2_disk d = dos20_files();
    // Byte 6 holds bits 16 to 23 of the length in 16-byte units, so 0x10 adds 0x100000 * 16 bytes.
    d.image[6] = 0x10;
    return d;
}

bool write_seed(const std::string& path, const std::vector<std::uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them
    // too.
    if (out.flush()) return true;
    std::fprintf(stderr, "fuzz-dos2-seeds: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-dos2-seeds FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    struct seed {
        const char* name;
        dos2_disk disk;
    };
    const seed seeds[] = {
        {"dos20-single", dos20_files()},  {"dos25-enhanced", dos25_files()}, {"mydos-folders", mydos_folders()},
        {"deep-folders", deep_folders()}, {"many-entries", many_entries()},  {"lying-header", lying_header()},
        {"chained-files", chained_files()},
    };
    bool ok = true;
    for (const seed& s : seeds) ok = write_seed(folder + "/" + s.name, fuzz::dos2_sparse_form_of(s.disk.image)) && ok;
    ok = write_seed(folder + "/dos20-single-raw", seeds[0].disk.image) && ok;
    return ok ? 0 : 1;
}
