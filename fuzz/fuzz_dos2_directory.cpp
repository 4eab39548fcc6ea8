// The DOS 2 directory reader and its listing, and the plan of an extraction
// (the files along their chains, their names on the host), on a disk image
// made from the fuzzer's bytes (dos2_image.h). Beyond the sanitizers it
// checks what every reading must give: entries within the bounds and
// consistent with their flags, a listing of one printable line per entry
// and a last line, the same result once the image is cut to the length its
// header gives (no byte past it is read), files whose bytes fit their
// chains or that are told damaged, and paths whose every part is one safe
// name that decodes back to its entry.
//
// The image lives in one buffer kept from input to input, the bytes past
// its length poisoned for AddressSanitizer, so that a read beyond the image
// shows as one beyond an allocation would, without a large allocation for
// every input.
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <memory>
#include <span>

#include "catalogue/dos2_directory.h"
#include "catalogue/dos2_extraction.h"
#include "catalogue/host_names.h"
#include "dos2_image.h"
#include "fuzz_common.h"

namespace {

using atrexpand::dos2_directory;
using atrexpand::dos2_file;
using atrexpand::dos2_folder_state;

// Checks the entries below one directory; returns how many there are.
unsigned check_files(const std::vector<dos2_file>& files, unsigned depth) {
    fuzz::check(files.empty() || depth <= atrexpand::dos2_max_depth, "folders read no deeper than the bound");
    unsigned n = 0;
    for (const dos2_file& f : files) {
        ++n;
        fuzz::check(!(f.flags & atrexpand::dos2_deleted), "no deleted entry is listed");
        fuzz::check((f.flags & (atrexpand::dos2_in_use | atrexpand::dos2_folder)) ||
                        (f.flags & atrexpand::dos2_open_dos2_file) == atrexpand::dos2_open_dos2_file,
                    "every entry is in use");
        fuzz::check(f.first_sector >= 1, "a first sector on the disk");
        fuzz::check(f.name.size() <= 8 && f.extension.size() <= 3, "names of 8 and 3 bytes at most");
        fuzz::check(f.is_folder == bool(f.flags & atrexpand::dos2_folder) &&
                        f.locked == bool(f.flags & atrexpand::dos2_locked) &&
                        f.open_for_writing == bool(f.flags & atrexpand::dos2_open_for_writing),
                    "the flags' meanings agree with the flags");
        fuzz::check(f.files.empty() || (f.is_folder && f.folder_state == dos2_folder_state::listed),
                    "only a folder that is listed has files");
        n += check_files(f.files, depth + 1);
    }
    return n;
}

bool same(const std::vector<dos2_file>& a, const std::vector<dos2_file>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const dos2_file &x = a[i], &y = b[i];
        if (x.name != y.name || x.extension != y.extension || x.flags != y.flags || x.sectors != y.sectors ||
            x.first_sector != y.first_sector || x.folder_state != y.folder_state || !same(x.files, y.files))
            return false;
    }
    return true;
}

// A planned path is its folder's path (the last folder planned one level
// up), a '/' and one safe name that decodes back to the entry's DOS name.
void check_path(const atrexpand::dos2_planned_file& e, std::vector<std::string>& folders) {
    fuzz::check(e.depth <= folders.size(), "an entry below a folder that was planned");
    if (e.depth > folders.size()) return;
    folders.resize(e.depth);
    std::string prefix = e.depth == 0 ? "" : folders.back() + '/';
    fuzz::check(e.path.compare(0, prefix.size(), prefix) == 0, "a path within its folder's");
    std::string part = e.path.substr(std::min(prefix.size(), e.path.size()));
    fuzz::check(!part.empty() && part != "." && part != "..", "no empty, . or .. name");
    for (char c : part)
        fuzz::check(c >= 0x20 && c < 0x7f && std::strchr("/\\:*?\"<>|", c) == nullptr,
                    "names of characters safe on every system");
    fuzz::check(part.back() != '.' && part.back() != ' ' && part.front() != ' ', "no dot or blank at an end");
    std::optional<atrexpand::dos_name> dos = atrexpand::dos_name_of(part);
    fuzz::check(dos && dos->name == e.raw_name && dos->extension == e.raw_extension && dos->copy == e.copy,
                "a name decodes back to its entry");
    if (e.is_folder) folders.push_back(e.path);
}

void check_plan(std::span<const std::uint8_t> image, unsigned entries) {
    static atrexpand::image_hasher hasher;
    // Some sectors not stored, as an archive may leave them, chosen by a
    // byte of the header.
    atrexpand::dos2_stored_sectors stored;
    if (image.size() > 8 && image[8] != 0) {
        stored.assign(image[8] * 257u, true);
        for (std::size_t s = 0; s < stored.size(); s += 1 + image[8] % 13) stored[s] = false;
    }
    atrexpand::dos2_extraction plan;
    atrexpand::dos2_plan_status status = atrexpand::plan_dos2_extraction(image, stored, true, true, hasher, plan);
    fuzz::check(status == atrexpand::dos2_plan_status::planned, "a disk with a directory is planned");
    fuzz::check(plan.files.size() == entries, "one planned entry per entry");
    unsigned sector_size = image[4] | image[5] << 8;
    std::vector<std::string> folders;
    for (const atrexpand::dos2_planned_file& e : plan.files) {
        check_path(e, folders);
        fuzz::check(e.raw_name.size() == 8 && e.raw_extension.size() == 3, "raw names of 8 and 3 bytes");
        if (e.is_folder) continue;
        if (e.damage == atrexpand::dos2_damage::none) {
            fuzz::check(e.bytes.size() == e.size && e.size <= std::uint64_t{e.sectors} * (sector_size - 3),
                        "a file's bytes fit its chain");
            fuzz::check(e.checksums.sha1.size() == 40, "a sound file has its checksums");
        } else {
            fuzz::check(e.bytes.empty() && e.size == 0 && e.checksums.sha1.empty(), "a damaged file has no bytes");
        }
    }
    std::vector<std::string> lines = atrexpand::dos2_plan_listing_lines(plan);
    for (const std::string& line : lines)
        for (char c : line) fuzz::check(c >= 0x20 && c <= 0x7e, "plan lines of printable ASCII");
}

// The buffer, its first `length` bytes readable.
struct image_buffer {
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[fuzz::dos2_largest_sparse_image]};
    void readable(std::size_t length) {
        ASAN_UNPOISON_MEMORY_REGION(bytes.get(), length);
        ASAN_POISON_MEMORY_REGION(bytes.get() + length, fuzz::dos2_largest_sparse_image - length);
    }
};

void check_reading(image_buffer& buffer, std::size_t length) {
    std::span<const std::uint8_t> image(buffer.bytes.get(), length);
    // The same image without the bytes past its header's length.
    std::optional<dos2_directory> c;
    std::uint64_t claimed = length;
    if (length >= 8)
        claimed = (std::uint64_t{image[6]} << 16 | std::uint64_t{image[7]} << 24 | image[2] |
                   std::uint64_t{image[3]} << 8) * 16 + 16;
    if (claimed < length) {
        buffer.readable(claimed);
        c = atrexpand::read_dos2_directory(image.first(claimed));
        buffer.readable(length);
    }
    std::optional<dos2_directory> d = atrexpand::read_dos2_directory(image);
    if (claimed < length) {
        fuzz::check(c.has_value() == d.has_value(), "bytes past the header's length change nothing");
        if (c && d)
            fuzz::check(same(c->files, d->files) && c->free_sectors == d->free_sectors && c->truncated == d->truncated,
                        "bytes past the header's length change nothing");
    }
    if (!d) return;

    fuzz::check(d->dos_code >= 1 && d->dos_code <= 4, "a DOS code of 1 to 4");
    fuzz::check(d->total_sectors >= 1, "a count of sectors");
    fuzz::check(d->free_sectors <= d->total_sectors + 304, "free sectors within the VTOCs' reach");
    unsigned entries = check_files(d->files, 0);
    fuzz::check(entries <= atrexpand::dos2_max_entries, "entries within the bound");
    fuzz::check(!d->truncated || entries == atrexpand::dos2_max_entries, "cut short only at the bound");

    check_plan(image, entries);

    std::vector<std::string> lines = atrexpand::dos2_listing_lines(*d);
    fuzz::check(lines.size() == entries + 1 + (d->truncated ? 1 : 0), "one line per entry and a last line");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        for (char c : line) fuzz::check(c >= 0x20 && c <= 0x7e, "lines of printable ASCII");
        fuzz::check(i + 1 == lines.size() || line.rfind("  ", 0) == 0, "entry lines indented");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static image_buffer buffer;
    if (size > 0 && data[0] == 0x96) {
        // The raw form, whole; an input longer than the buffer is no disk
        // image that the sparse form could not give.
        if (size > fuzz::dos2_largest_sparse_image) return 0;
        buffer.readable(size);
        std::memcpy(buffer.bytes.get(), data, size);
        check_reading(buffer, size);
    } else {
        buffer.readable(fuzz::dos2_largest_sparse_image);
        std::size_t length = fuzz::dos2_sparse_image(data, size, buffer.bytes.get());
        buffer.readable(length);
        check_reading(buffer, length);
    }
    return 0;
}
