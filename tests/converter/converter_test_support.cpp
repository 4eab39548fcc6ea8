/*
 * Builds expected console text and images, and runs the PARTCONV program as a child process so
 * that tests can compare the two. Each conversion gets its own temporary folder, where the archive
 * is written first and the image and archive are read back after the run. Expected text goes
 * through lines(), which gives every line the same CR LF ending.
 */
#include "converter_test_support.h"

#include <gtest/gtest.h>
#include <optional>

#include "runtime_report.h"

namespace conv {

std::string lines(std::initializer_list<std::string_view> texts) {
    std::string s;
    // An empty text still gives a bare CR LF, which is how the banner gets its blank lines.
    for (std::string_view t : texts) s.append(t).append("\r\n");
    return s;
}

std::string banner() {
    return lines({"DiskCommunicator to SIO2PC partition converter",
                  "Part of the dcm-tools project  Version 0.2 beta",
                  "",
                  "Thanks to everyone who reported a fault in an earlier version.",
                  "",
                  "E-mail any bug reports or interesting Atari 8-bit stuff to:",
                  "dcm-tools@example.org"});
}

std::string started() { return banner() + lines({"Press <ENTER> to start"}); }

std::string usage() { return lines({"", "Usage: PARTCONV <diskcomm file> <SIO2PC file>"}); }

bytes one_sector_archive() { return testsupport::build_archive("pass 81 @1 raw 11*128 @2 end"); }

bytes one_sector_image() {
    bytes image = blank_image(single_density);
    // Sector 1 begins at offset 16, so its 128 bytes fill offsets 16 to 143.
    put(image, 16, bytes(128, 0x11));
    return image;
}

conversion convert(const bytes& archive, const conversion_options& options) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), archive);
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = options.input;
    o.stdout_path = options.stdout_path;
    o.file_size_limit = options.file_size_limit;
    o.open_files_limit = options.open_files_limit;
    o.timeout_seconds = 20;
    conversion c;
    c.run = testsupport::run(o);
    c.image_exists = testsupport::exists(dir.file("disk.atr"));
    // Without an image file the bytes stay empty, so image_exists is what tells a missing image
    // from an empty one.
    if (c.image_exists) c.image = testsupport::read_file(dir.file("disk.atr"));
    c.archive_after = testsupport::read_file(dir.file("disk.dcm"));
    return c;
}

conversion convert(std::string_view description, const conversion_options& options) {
    return convert(testsupport::build_archive(description), options);
}

testsupport::run_result run_in(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.cwd = dir;
    o.input = input;
    o.timeout_seconds = 20;
    return testsupport::run(o);
}

std::string before_report(const std::string& out, int number, const char* place) {
    std::optional<testsupport::runtime_report> report = testsupport::final_report(out);
    if (!report) {
        ADD_FAILURE() << "no run-time error report at the end of: " << out;
        // The failure is not fatal, so the whole output goes back and the caller's own comparison
        // still runs.
        return out;
    }
    EXPECT_EQ(report->number, number) << out;
    EXPECT_EQ(report->place, place) << out;
    return report->before;
}

}  // namespace conv
