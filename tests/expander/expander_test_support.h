// Runs atrexpand on an archive described in the builder's words, in a
// temporary folder, and collects what a user would see; the disk images to
// compare with come from images.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "images.h"
#include "process.h"

namespace expander_test {

// The archive most tests start from, in the builder's words: one pass of a
// single-density disk whose sector 1 holds 0x11 bytes, and good_image() is
// its image; first_part is the same archive cut before its end block.
inline const char* const good = "pass 80 @1 raw 11*128 @2 end";
inline const char* const first_part = "pass 80 @1 raw 11*128 @2";

// The folder separator of the programs under test, as their lines show it.
#ifdef WINDOWS_PROGRAMS
inline const std::string sep = "\\";
#else
inline const std::string sep = "/";
#endif

// The images' layout, headers and sectors, as images.h gives them.
using testsupport::atr_header;
using testsupport::blank_image;
using testsupport::bytes;
using testsupport::double_density;
using testsupport::double_density_image_size;
using testsupport::enhanced_density;
using testsupport::enhanced_density_image_size;
using testsupport::put_sector;
using testsupport::sector;
using testsupport::single_density;
using testsupport::single_density_image_size;

// The name the program shows for itself: a Windows build keeps its extension.
#ifdef WINDOWS_PROGRAMS
inline const std::string program_name = "atrexpand.exe";
#else
inline const std::string program_name = "atrexpand";
#endif

// Names a TEST_P row after its parameter's `name` (short, [A-Za-z0-9_]).
struct row_name {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return info.param.name;
    }
};

// The usage text: the version line and the single form's synopsis; with
// every form's synopsis after them when a command line used another form.
inline const std::string short_usage = program_name + " 1.2 by dcm-tools@example.org\n" + program_name +
                                       " [-q] input[.dcm] [output[.atr]]\n";
inline const std::string long_usage = short_usage + program_name + " [-q] [-f] [-n] [--json] -m archive...\n" +
                                      program_name + " [-q] [-f] [-n] [--json] --output-dir=DIR archive...\n" +
                                      program_name + " [-q] [-f] [-n] [--json] -r [--output-dir=DIR] path...\n" +
                                      program_name + " [-q] [-r] [--json] -t path...\n" +
                                      program_name + " [-q] [-r] [--json | --names] [--output-dir=DIR] -l path...\n" +
                                      program_name + " [-q] [-r] [-f] [-n] [--json] [--output-dir=DIR] -x path...\n" +
                                      program_name +
                                      " [-q] [-f] [-n] [--json] [--output-dir=DIR] --join part... [image]\n" +
                                      program_name + " --help | --version\n";

// A many-form refusal: the program's name, the message, then every form's
// synopsis.
inline std::string refused(const std::string& message) { return program_name + ": " + message + "\n" + long_usage; }

struct expansion {
    testsupport::run_result result;
    bool image_exists = false;
    bytes image;  // empty when there is no image
};

// Writes the archive to a.dcm in `dir`, runs atrexpand with `args` (default:
// -q a.dcm) and reads a.atr.
expansion expand_in(const testsupport::temp_dir& dir, const std::string& description,
                    const std::vector<std::string>& args = {"-q", "a.dcm"});
expansion expand(const std::string& description, const std::vector<std::string>& args = {"-q", "a.dcm"});

// A one-pass single-density archive whose sectors 1..n each hold bytes of
// their own, one sequential raw block each: a run of n + 2 cycles, whose
// progress lines fill standard output's buffer several times over.
std::string numbered_sectors(unsigned n);
// The image that numbered_sectors(n) gives: sector s (1 to n) counts up
// from s modulo 256, wrapping at 256.
bytes numbered_sectors_image(unsigned n);

// n bytes of value b.
bytes fill(std::size_t n, std::uint8_t b);

// The arguments `args`, then `more`.
inline std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The parts, one after the other.
inline bytes cat(std::initializer_list<bytes> parts) {
    bytes b;
    for (const bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The image of `good`.
inline bytes good_image() {
    bytes b = blank_image(single_density);
    put_sector(b, 1, 128, fill(128, 0x11));
    return b;
}

}  // namespace expander_test
