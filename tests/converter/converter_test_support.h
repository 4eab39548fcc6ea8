// Runs the built PARTCONV on an archive in a fresh folder and collects what a
// user would see: the console bytes, the exit code and the image.
#pragma once

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "images.h"
#include "process.h"

namespace conv {

using testsupport::blank_image;
using testsupport::bytes;
using testsupport::double_density;
using testsupport::double_density_image_size;
using testsupport::enhanced_density;
using testsupport::enhanced_density_image_size;
using testsupport::put;
using testsupport::same_image;
using testsupport::single_density;
using testsupport::single_density_image_size;

// PARTCONV's header of an enhanced-density disk gives 0x2300 paragraphs,
// room for 1,120 sectors, though the disk has 1,040.
inline constexpr std::uint32_t enhanced_paragraphs = 0x2300;

// Text lines, each ended with CR LF.
std::string lines(std::initializer_list<std::string_view> texts);

// The banner, the first lines of every run.
std::string banner();
// The banner and the prompt: the console up to the wait for Enter.
std::string started();
// What follows the banner when the parameters are not two names.
std::string usage();

// A one-pass single-density archive whose sector 1 is all 0x11, and the
// image that it converts to.
bytes one_sector_archive();
bytes one_sector_image();
inline const bytes Archive = one_sector_archive();

// The line of an archive's first byte or block type that is not known.
inline const std::string Unknown = lines({"Unknown header encountered; aborting."});
// The lines of an archive without a pass numbered 1.
inline const std::string NoFirstPass =
    lines({"Error: the diskcomm file has no pass numbered 1; the SIO2PC file holds no disk."});

struct conversion {
    testsupport::run_result run;
    bool image_exists = false;
    bytes image;
    bytes archive_after;  // the archive's bytes after the run
};

struct conversion_options {
    std::string input = "\n";  // standard input
    std::string stdout_path;   // empty: captured
    long long file_size_limit = -1;
    long long open_files_limit = -1;
};

// Writes `archive` to disk.dcm in a fresh folder and runs
// PARTCONV disk.dcm disk.atr there.
conversion convert(const bytes& archive, const conversion_options& options = {});
conversion convert(std::string_view description, const conversion_options& options = {});

// Runs PARTCONV with these arguments in `dir`.
testsupport::run_result run_in(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& input = "\n");

// The console ends with the run-time error report of this number at this
// place ("UUUU:SSSS"); returns the console before it.
std::string before_report(const std::string& out, int number, const char* place);

}  // namespace conv
