#include "converter_test_support.h"

#include <gtest/gtest.h>
#include <optional>

#include "runtime_report.h"

namespace conv {

std::string lines(std::initializer_list<std::string_view> texts) {
    std::string s;
    for (std::string_view t : texts) s.append(t).append("\r\n");
    return s;
}

std::string started() {
    return lines({"DiskCommunicator to SIO2PC partition converter",
                  "Part of the dcm-tools project  Version 0.2 beta",
                  "",
                  "Thanks to everyone who reported a fault in an earlier version.",
                  "",
                  "E-mail any bug reports or interesting Atari 8-bit stuff to:",
                  "dcm-tools@example.org",
                  "Press <ENTER> to start"});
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

bytes blank_image(std::string_view header6, std::size_t size) {
    bytes image(size, 0);
    put(image, 0, testsupport::build_archive(header6));
    return image;
}

bytes blank_single() { return blank_image("96 02 80 16 80 00", SingleSize); }
bytes blank_double() { return blank_image("96 02 00 2d 00 01", DoubleSize); }
bytes blank_enhanced() { return blank_image("96 02 00 23 80 00", EnhancedSize); }

void put(bytes& image, std::size_t offset, const bytes& b) {
    if (offset + b.size() > image.size()) {
        ADD_FAILURE() << "put beyond the image: " << offset;
        return;
    }
    std::copy(b.begin(), b.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

::testing::AssertionResult same_image(const bytes& got, const bytes& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "image has " << got.size() << " bytes, expected " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "image differs at offset " << i << ": " << int(got[i])
                                                 << ", expected " << int(want[i]);
    return ::testing::AssertionSuccess();
}

std::string before_report(const std::string& out, int number, const char* place) {
    std::optional<testsupport::runtime_report> report = testsupport::final_report(out);
    if (!report) {
        ADD_FAILURE() << "no run-time error report at the end of: " << out;
        return out;
    }
    EXPECT_EQ(report->number, number) << out;
    EXPECT_EQ(report->place, place) << out;
    return report->before;
}

}  // namespace conv
