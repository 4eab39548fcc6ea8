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
#include "process.h"

namespace conv {

using testsupport::bytes;

// Text lines, each ended with CR LF.
std::string lines(std::initializer_list<std::string_view> texts);

// The banner and the prompt: the console up to the wait for Enter.
std::string started();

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

// An image of `size` bytes: the first six header bytes, then zeros.
bytes blank_image(std::string_view header6, std::size_t size);
inline constexpr std::size_t SingleSize = 92176, DoubleSize = 184336, EnhancedSize = 133136;
// The image of each density with no sector written: its header and zero fill.
bytes blank_single();
bytes blank_double();
bytes blank_enhanced();

// Puts `b` into `image` at `offset`.
void put(bytes& image, std::size_t offset, const bytes& b);

// Equal images, or the size or the first offset where they differ.
::testing::AssertionResult same_image(const bytes& got, const bytes& want);

// The console ends with the run-time error report of this number at this
// place ("UUUU:SSSS"); returns the console before it.
std::string before_report(const std::string& out, int number, const char* place);

}  // namespace conv
