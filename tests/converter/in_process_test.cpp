// The conversion run in-process, as fuzz targets run it: the archive from
// memory, no console, and every end returned instead of ending the process.
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

#include "conversion/driver.h"
#include "converter_test_support.h"
#include "decoding/walk.h"

namespace {

struct memory_run {
    testsupport::temp_dir dir;
    partconv::converter st;  // console: none; waits return at once
    testsupport::bytes archive;

    explicit memory_run(const char* description) : archive(testsupport::build_archive(description)) {
        partconv::read_from_memory(st.reader, archive.data(), archive.size());
        bool same_file;
        EXPECT_TRUE(partconv::open_image(st.writer, st.outcome, dir.file("disk.atr").c_str(), st.reader.fd, same_file,
                                         partconv::call_site::open_image));
    }
    ~memory_run() { (void)partconv::close_files(st); }
};

TEST(in_process, converts_from_memory) {
    memory_run p("pass 81 @2 raw 11*128 @3 end");
    EXPECT_EQ(partconv::convert(p.st), 0);
    testsupport::bytes image = testsupport::read_file(p.dir.file("disk.atr"));
    ASSERT_EQ(image.size(), 92176u);
    EXPECT_EQ(testsupport::slice(image, 144, 128), testsupport::bytes(128, 0x11));
}

TEST(in_process, errors_and_stops_return_their_codes) {
    memory_run short_body("pass 81 @1 raw 11*100");
    EXPECT_EQ(partconv::convert(short_body.st), 100);
    EXPECT_EQ(short_body.st.outcome.error_site, partconv::call_site::raw_body);

    memory_run unknown("pass 81 @1 00");
    EXPECT_EQ(partconv::convert(unknown.st), 1);
    EXPECT_EQ(unknown.st.outcome.error_number, 0);

    memory_run cut("pass 01 @1 raw+ 11*128");
    EXPECT_EQ(partconv::convert(cut.st), 1);
    EXPECT_EQ(cut.st.outcome.error_number, 0);

    memory_run no_first_pass("pass 82 @1 raw+ 11*128 end");
    EXPECT_EQ(partconv::convert(no_first_pass.st), 1);
    EXPECT_EQ(no_first_pass.st.outcome.error_number, 0);
}

TEST(in_process, whole_program_with_console_to_a_file) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), testsupport::build_archive("pass 81 @1 tail 7e 0a 0b @1 end"));
    std::FILE* console = std::fopen(dir.file("console").c_str(), "w");
    ASSERT_NE(console, nullptr);
    partconv::converter st;
    partconv::attach_console(st.console, fileno(console), -1, fileno(console));
    std::string archive = dir.file("disk.dcm"), image = dir.file("disk.atr");
    const char* params[] = {archive.c_str(), image.c_str()};
    EXPECT_EQ(partconv::run_partconv(st, params), 0);
    std::fclose(console);
    std::string out = testsupport::to_string(testsupport::read_file(dir.file("console")));
    EXPECT_EQ(out, conv::started() + conv::lines({"Single Density disk", "Sector 1:"}));
    EXPECT_EQ(testsupport::file_size(dir.file("disk.atr")), 92176);
}

// The archive's first byte is refused before the image is made exactly where
// the walk would refuse it: every byte value, as an archive of that byte alone.
// Of the block types, an end block and the sequential repeat and raw blocks
// (a raw body is empty before any pass header) end normally there; every
// other one needs bytes the archive does not have.
TEST(in_process, first_byte_is_refused_exactly_where_the_walk_refuses_it) {
    const std::set<int> block_types = {0xFA, 0x45, 0x41, 0xC1, 0x43, 0xC3, 0x44, 0xC4, 0x46, 0xC6, 0x47, 0xC7};
    for (int b = 0; b < 256; ++b) {
        testsupport::temp_dir dir;
        testsupport::write_file(dir.file("disk.dcm"), {static_cast<std::uint8_t>(b)});
        auto st = std::make_unique<partconv::converter>();
        std::string archive = dir.file("disk.dcm"), image = dir.file("disk.atr");
        const char* params[] = {archive.c_str(), image.c_str()};
        int code = partconv::run_partconv(*st, params);
        bool taken = block_types.count(b) != 0;
        EXPECT_EQ(testsupport::exists(dir.file("disk.atr")), taken) << "first byte " << b;
        // A block alone that reads no further byte ends the walk with no
        // pass numbered 1 (status 1); every other one is cut short (100).
        EXPECT_EQ(code, !taken || b == 0x45 || b == 0xC6 || b == 0xC7 ? 1 : 100) << "first byte " << b;
    }
}

}  // namespace
