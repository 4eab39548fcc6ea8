// Archives that both programs decode alike, drawn from a source of choices:
// random numbers in tests, the fuzzer's bytes in a fuzz target.
//
// One to three passes of one density, each of up to a dozen sector blocks of
// every kind, closed and complete. They keep to the forms whose decoding the
// two programs share: the first pass numbered 1, later ones 2 and up; sectors
// 1 to the disk's count; no raw block for sectors 1-3 of a double-density
// disk; reversed-head counts 1-255; tail starts 1 to the sector size less
// one; run blocks whose end offsets climb strictly and end exactly at the
// sector's end, 0 standing for 256 only on 256-byte sectors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

// A source of choices: pick(low, high) gives a number from low to high, both
// included; byte() any byte.
struct random_choices {
    std::mt19937_64 rng;
    explicit random_choices(std::uint64_t seed) : rng(seed) {}
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(rng()); }
};

template <class Choices>
std::vector<std::uint8_t> agreeable_archive(Choices& c) {
    std::vector<std::uint8_t> b;
    auto add = [&](int v) { b.push_back(static_cast<std::uint8_t>(v & 0xFF)); };
    auto add_data = [&](int n) {
        for (int i = 0; i < n; ++i) b.push_back(c.byte());
    };
    auto add_sector_number = [&](int s) {
        add(s);
        add(s >> 8);
    };

    const int density = c.pick(0, 2) * 2;  // 0, 2 or 4
    const int size = density == 2 ? 256 : 128;
    const int count = density == 4 ? 1040 : 720;
    const int passes = c.pick(1, 3);

    // A run block: the first copy run's end offset is a plain byte, so it
    // cannot say 256; later ones are mostly short, now and then to the end.
    auto add_run_block = [&] {
        int p = c.pick(0, 2) == 0 ? 0 : c.pick(0, std::min(size, 255));
        add(p);
        add_data(p);
        bool fill = true;
        while (p < size) {
            int end = c.pick(0, 3) == 0 ? size : c.pick(p + 1, std::min(size, p + 40));
            add(end);  // 256 is stored as 0
            add_data(fill ? 1 : end - p);
            p = end;
            fill = !fill;
        }
    };

    for (int pass = 1; pass <= passes; ++pass) {
        add(0xFA);
        add((pass == passes ? 0x80 : 0) | density << 4 | pass);
        int sector = c.pick(0, 3) == 0 ? c.pick(1, 8) : c.pick(1, count);
        add_sector_number(sector);
        int blocks = c.pick(0, 12);
        for (int i = 0; i < blocks; ++i) {
            int kind = c.pick(0, 4);
            if (kind == 4 && size == 256 && sector < 4) kind = c.pick(0, 3);
            bool sequential = sector < count && c.pick(0, 1) == 0;
            const int types[] = {0x41, 0x43, 0x44, 0x46, 0x47};
            add(types[kind] | (sequential ? 0x80 : 0));
            switch (kind) {
                case 0: {  // reversed head: count, fill byte, data
                    int n = c.pick(1, 255);
                    add(n);
                    add_data(1 + n);
                    break;
                }
                case 1: add_run_block(); break;
                case 2: {  // tail: start, the bytes from there on
                    int start = c.pick(1, size - 1);
                    add(start);
                    add_data(size - start);
                    break;
                }
                case 3: break;  // repeat
                case 4: add_data(size); break;
            }
            if (sequential) {
                ++sector;
            } else {
                sector = c.pick(1, count);
                add_sector_number(sector);
            }
        }
        add(0x45);
    }
    return b;
}

}  // namespace testsupport
