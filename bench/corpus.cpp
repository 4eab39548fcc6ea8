// bench-corpus DIR: writes the benchmark's archives into DIR, and DIR/manifest
// with one line per archive: its set ("corpus" or "passes-N"), its file
// name, the size of the image it expands to and its number of sector blocks.
//
// Each disk is made sector by sector (boot sectors, a directory, files of
// text or machine code, stretches of repeated sectors), then encoded the way
// an archiver would: empty sectors left out, every other sector in the
// cheapest of the five encodings, the sequential flag wherever the next
// sector follows. The encoding is written as a description in the archive
// builder's words and built with it, so the archives are the same kind of
// bytes the tests use; the choices come from the tests' seeded source.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "agreeable_archive.h"
#include "archive_builder.h"
#include "files.h"

namespace {

using testsupport::bytes;
using testsupport::random_choices;
using sector = std::array<std::uint8_t, 256>;

struct density {
    const char* name;
    int code;  // bits 6-4 of the pass-info byte
    int size;  // sector size
    int count; // sectors on the disk
};

constexpr density densities[] = {
    {"single", 0, 128, 720},
    {"double", 2, 256, 720},
    {"enhanced", 4, 128, 1040},
};

struct disk {
    density d;
    std::vector<sector> sectors;  // index 0 unused

    explicit disk(const density& den) : d(den), sectors(static_cast<std::size_t>(den.count) + 1, sector{}) {}
    // Bytes that the image holds for sector s.
    int length(int s) const { return s < 4 ? 128 : d.size; }
};

constexpr std::uint8_t end_of_line = 0x9B;
constexpr int vtoc_sector = 360;
constexpr int directory_first = 361, directory_last = 368;

void make_boot(disk& k, random_choices& r) {
    for (int s = 1; s <= 3; ++s)
        for (int i = 0; i < 128; ++i) k.sectors[static_cast<std::size_t>(s)][static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(i < 6 ? "\x00\x03\x00\x07\x40\x15"[i] : r.pick(0, 3) == 0 ? 0 : r.byte());
}

// Volume table and directory with `files` entries; `used` sectors taken.
void make_directory(disk& k, int files, int used) {
    sector& vtoc = k.sectors[vtoc_sector];
    vtoc[0] = 2;
    int free_count = k.d.count - used;
    vtoc[1] = static_cast<std::uint8_t>(k.d.count & 0xFF);
    vtoc[2] = static_cast<std::uint8_t>(k.d.count >> 8);
    vtoc[3] = static_cast<std::uint8_t>(free_count & 0xFF);
    vtoc[4] = static_cast<std::uint8_t>(free_count >> 8);
    for (int i = 10; i < 100; ++i) vtoc[static_cast<std::size_t>(i)] = i < 10 + used / 8 ? 0x00 : 0xFF;
    for (int f = 0; f < files && f < 64; ++f) {
        sector& dir = k.sectors[static_cast<std::size_t>(directory_first + f / 8)];
        std::size_t at = static_cast<std::size_t>(f % 8) * 16;
        char name[12];
        std::snprintf(name, sizeof name, "FILE%-4dDAT", f);
        dir[at] = 0x42;
        dir[at + 1] = static_cast<std::uint8_t>(used / std::max(files, 1));
        dir[at + 3] = static_cast<std::uint8_t>(4 + f);
        for (int c = 0; c < 11; ++c) dir[at + 5 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(name[c]);
    }
}

bool is_system_sector(int s) { return s < 4 || (s >= vtoc_sector && s <= directory_last); }

// File sectors in the usual chained layout: data from `stream`, then the
// file number and next sector in two bytes and the count of bytes used in
// the third.
template <class Stream>
int make_files(disk& k, int sectors_used, int files, Stream& stream) {
    int s = 4, made = 0;
    int per_file = std::max(1, sectors_used / std::max(files, 1));
    for (int f = 0; f < files && made < sectors_used; ++f) {
        for (int n = 0; n < per_file && made < sectors_used && s <= k.d.count; ++n) {
            while (is_system_sector(s)) ++s;
            if (s > k.d.count) break;
            sector& b = k.sectors[static_cast<std::size_t>(s)];
            int payload = k.d.size - 3;
            bool last = n + 1 == per_file || made + 1 == sectors_used;
            int used = last ? payload / 2 : payload;
            for (int i = 0; i < used; ++i) b[static_cast<std::size_t>(i)] = stream.next();
            int next = last ? 0 : s + 1 + ((s + 1) >= vtoc_sector && (s + 1) <= directory_last ? 9 : 0);
            b[static_cast<std::size_t>(payload)] = static_cast<std::uint8_t>((f << 2) | ((next >> 8) & 3));
            b[static_cast<std::size_t>(payload) + 1] = static_cast<std::uint8_t>(next & 0xFF);
            b[static_cast<std::size_t>(payload) + 2] = static_cast<std::uint8_t>(used);
            ++s;
            ++made;
        }
    }
    return made;
}

constexpr std::string_view words[] = {
    "the", "disk", "of", "and", "a", "to", "in", "program", "is", "that", "for", "it", "with", "as",
    "on", "be", "at", "by", "this", "had", "not", "are", "but", "from", "or", "have", "an", "they",
    "which", "one", "you", "were", "her", "all", "she", "there", "would", "their", "we", "him",
    "been", "has", "when", "who", "will", "more", "no", "if", "out", "so", "said", "what", "up",
    "its", "about", "into", "than", "them", "can", "only", "other", "new", "some", "could", "time",
    "these", "two", "may", "then", "do", "first", "any", "my", "now", "such", "like", "our", "over",
    "READY", "PRINT", "GOTO", "LIST", "RUN", "10", "20", "100", "1985", "ATARI", "BASIC", "DOS",
};

struct text_stream {
    random_choices r;
    int column = 0;
    std::string_view word;  // what is left of the word being written
    bool blank = false;     // a blank follows it
    explicit text_stream(std::uint64_t seed) : r(seed) {}
    std::uint8_t next() {
        if (!word.empty()) {
            auto c = static_cast<std::uint8_t>(word.front());
            word.remove_prefix(1);
            return c;
        }
        if (blank) {
            blank = false;
            return ' ';
        }
        if (column > r.pick(30, 37)) {
            column = 0;
            return end_of_line;
        }
        word = words[r.pick(0, static_cast<int>(std::size(words)) - 1)];
        column += static_cast<int>(word.size()) + 1;
        blank = true;
        return next();
    }
};

// Machine code and its tables: common opcodes, operands, and now and then a
// table that counts up or a stretch of zeros.
struct code_stream {
    random_choices r;
    int table = 0, zeros = 0, step = 0;
    std::uint8_t value = 0;
    explicit code_stream(std::uint64_t seed) : r(seed) {}
    std::uint8_t next() {
        if (zeros > 0) {
            --zeros;
            return 0;
        }
        if (table > 0) {
            --table;
            value = static_cast<std::uint8_t>(value + step);
            return value;
        }
        int pick = r.pick(0, 199);
        if (pick == 0) zeros = r.pick(6, 25);
        if (pick == 1) {
            table = r.pick(8, 31);
            step = r.pick(1, 8);
        }
        static constexpr std::uint8_t opcodes[] = {0xA9, 0x8D, 0xAD, 0x20, 0x4C, 0x60, 0x85, 0xA5, 0xD0, 0xF0,
                                                   0xC8, 0xE8, 0xA2, 0xA0, 0x18, 0x69, 0x38, 0xE9, 0xB1, 0x91};
        if (r.pick(0, 2) == 0) return opcodes[r.pick(0, static_cast<int>(std::size(opcodes)) - 1)];
        return r.byte();
    }
};

// A disk of `files` files over `sectors` sectors, their bytes from a Stream.
template <class Stream>
disk with_files(const density& d, std::uint64_t seed, int sectors, int files) {
    disk k(d);
    random_choices r(seed);
    make_boot(k, r);
    Stream stream(seed + 1);
    make_directory(k, files, make_files(k, sectors, files, stream));
    return k;
}

disk mostly_empty(const density& d, std::uint64_t seed) { return with_files<text_stream>(d, seed, 9, 2); }
disk text_heavy(const density& d, std::uint64_t seed) { return with_files<text_stream>(d, seed, d.count * 9 / 10, 12); }
disk binary(const density& d, std::uint64_t seed) { return with_files<code_stream>(d, seed, d.count * 9 / 10, 5); }

// A data disk: stretches of one screen sector again and again, records that
// differ from the one before only at their end, padded text lines, and
// patterns of fills.
disk repeated(const density& d, std::uint64_t seed) {
    disk k(d);
    random_choices r(seed);
    make_boot(k, r);
    text_stream t(seed + 1);
    int size = d.size;
    sector record{};
    for (int i = 0; i < size; ++i) record[static_cast<std::size_t>(i)] = t.next();
    int s = 4;
    while (s <= d.count) {
        int kind = r.pick(0, 3);
        int stretch = r.pick(10, 49);
        for (int n = 0; n < stretch && s <= d.count; ++n, ++s) {
            if (is_system_sector(s)) continue;
            sector& b = k.sectors[static_cast<std::size_t>(s)];
            switch (kind) {
                case 0: b.fill(0x55); break;
                case 1:
                    for (int i = size - 12; i < size; ++i) record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r.pick('0', '9'));
                    b = record;
                    break;
                case 2:
                    b.fill(0x20);
                    for (int i = 0, n2 = r.pick(8, 7 + size / 2); i < n2; ++i) b[static_cast<std::size_t>(i)] = t.next();
                    break;
                default:
                    for (int i = 0; i < size; ++i)
                        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i / 16) % 2 ? 0xFF : (i % 16 < 3 ? r.byte() : 0x00));
                    break;
            }
        }
    }
    make_directory(k, 3, d.count - 20);
    return k;
}

// The archiver's side: the sector buffer as both programs will hold it, and
// the choice of encoding for each sector.
struct encoder {
    const disk& k;
    std::string out;  // the archive in the builder's words
    sector buffer{};  // what the programs' sector buffer holds
    int blocks = 0;

    explicit encoder(const disk& d) : k(d) {}

    bool empty(int s) const {
        const sector& b = k.sectors[static_cast<std::size_t>(s)];
        return std::all_of(b.begin(), b.begin() + k.length(s), [](std::uint8_t c) { return c == 0; });
    }

    void word(std::string_view w, std::string_view after = " ") {
        out += w;
        out += after;
    }
    void number(int s) {
        word("@", "");
        word(std::to_string(s));
    }

    // Encodes sector s; `sequential`: the next block is sector s + 1.
    void sector_block(int s, bool sequential, int next) {
        const int size = k.d.size;
        const int written = k.length(s);
        // The whole buffer is rebuilt; behind a short sector it keeps what it held.
        sector t = buffer;
        std::copy_n(k.sectors[static_cast<std::size_t>(s)].begin(), written, t.begin());
        // A raw block is read with different lengths for the short first
        // sectors of a double-density disk; those get another encoding.
        bool raw_allowed = written == size;
        auto at = [&](int i) { return t[static_cast<std::size_t>(i)]; };
        auto add = [](bytes& b, int v) { b.push_back(static_cast<std::uint8_t>(v)); };
        auto add_data = [&](bytes& b, int from, int to) {
            for (int i = from; i < to; ++i) b.push_back(at(i));
        };

        std::string_view kind;
        bytes body;
        if (std::equal(t.begin(), t.begin() + written, buffer.begin())) {
            kind = "repeat";
        } else {
            int best = raw_allowed ? size : 1 << 20;
            kind = "raw";
            // Tail: the bytes from the first change on.
            int start = 0;
            while (start < size && at(start) == buffer[static_cast<std::size_t>(start)]) ++start;
            if (start >= 1 && 1 + size - start < best) {
                best = 1 + size - start;
                kind = "tail";
                body = {};
                add(body, start);
                add_data(body, start, size);
            }
            // Reversed head: the bytes before a fill that runs to the end.
            std::uint8_t fill = at(size - 1);
            int n = size - 1;
            while (n > 0 && at(n - 1) == fill) --n;
            n = std::max(n, 1);
            if (2 + n < best) {
                best = 2 + n;
                kind = "head";
                body = {};
                add(body, n);
                add(body, fill);
                for (int i = n - 1; i >= 0; --i) add(body, at(i));
            }
            // Runs: fill runs for four or more equal bytes, copy runs between
            // them; an end offset of 256 is stored as 0.
            bytes runs;
            int p = 0;
            bool first = true, any_fill = false;
            while (p < size) {
                int copy_end = p;
                while (copy_end < size) {
                    int e = copy_end;
                    while (e < size && at(e) == at(copy_end)) ++e;
                    if (e - copy_end >= 4) break;
                    copy_end = e;
                }
                if (first && copy_end == size) break;  // nothing to fill: no run block
                add(runs, copy_end);
                add_data(runs, p, copy_end);
                p = copy_end;
                first = false;
                if (p == size) break;
                int fill_end = p;
                while (fill_end < size && at(fill_end) == at(p)) ++fill_end;
                add(runs, fill_end);
                add(runs, at(p));
                any_fill = true;
                p = fill_end;
            }
            if (any_fill && p == size && static_cast<int>(runs.size()) < best) {
                kind = "runs";
                body = runs;
            }
            if (kind == "raw") {
                body = {};
                add_data(body, 0, size);
            }
            buffer = t;
        }
        word(kind, sequential ? "+ " : " ");
        if (!body.empty()) word(testsupport::describe(body));
        if (!sequential) number(next);
        ++blocks;
    }

    // One pass over sectors first..last; pass_number 1-15.
    void pass(int first, int last, int pass_number, bool last_pass) {
        std::vector<int> present;
        for (int s = first; s <= last; ++s)
            if (!empty(s)) present.push_back(s);
        word("pass");
        word(testsupport::describe({static_cast<std::uint8_t>((last_pass ? 0x80 : 0) | k.d.code << 4 | pass_number)}));
        number(present.empty() ? first : present.front());
        for (std::size_t i = 0; i < present.size(); ++i) {
            bool more = i + 1 < present.size();
            int next = more ? present[i + 1] : present[i] + 1;
            sector_block(present[i], !more || next == present[i] + 1, next);
        }
        word("end");
        out += '\n';
    }
};

struct entry {
    std::string set, name;
    int image_size;
    int blocks;
};

// Pass numbers run 1-15; after the first they go round 2-15.
int pass_number(int i) { return i == 0 ? 1 : 2 + (i - 1) % 14; }

entry write_archive(const std::string& dir, const std::string& set, const std::string& name, const disk& k,
                    int passes, bool whole_disk_each_pass) {
    encoder e(k);
    for (int i = 0; i < passes; ++i) {
        int first = whole_disk_each_pass ? 1 : 1 + k.d.count * i / passes;
        int last = whole_disk_each_pass ? k.d.count : k.d.count * (i + 1) / passes;
        e.pass(first, last, pass_number(i), i + 1 == passes);
    }
    testsupport::write_file(dir + "/" + name, testsupport::build_archive(e.out));
    return {set, name, 16 + k.d.count * k.d.size, e.blocks};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-corpus DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    try {
        std::vector<entry> made;
        std::uint64_t seed = 1;
        struct kind {
            const char* name;
            disk (*make)(const density&, std::uint64_t);
        };
        constexpr kind kinds[] = {{"empty", mostly_empty}, {"text", text_heavy}, {"binary", binary}, {"repeated", repeated}};
        for (const density& d : densities)
            for (const kind& k : kinds) {
                disk dk = k.make(d, seed++);
                for (int passes : {1, 3})
                    made.push_back(write_archive(dir, "corpus",
                                                 std::string(d.name) + "-" + k.name + "-" + std::to_string(passes) + "pass.dcm",
                                                 dk, passes, false));
            }
        // Scaling: one disk read in again and again, 1, 10 and 100 passes in one archive.
        disk scale = text_heavy(densities[0], 1000);
        for (int passes : {1, 10, 100})
            made.push_back(write_archive(dir, "passes-" + std::to_string(passes),
                                         "single-text-x" + std::to_string(passes) + ".dcm", scale, passes, true));

        std::string manifest;
        for (const entry& e : made)
            manifest += e.set + ' ' + e.name + ' ' + std::to_string(e.image_size) + ' ' + std::to_string(e.blocks) + '\n';
        testsupport::write_file(dir + "/manifest", testsupport::to_bytes(manifest));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-corpus: %s\n", e.what());
        return 1;
    }
    return 0;
}
