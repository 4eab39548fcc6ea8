// The walk and the file creation of atrexpand's own code, run in the test
// process on faults that no run of the program can be given: reads that fail
// inside the walk, always or once, as a failing disk's would, and a name
// that appears between the test for it and the creation of the image.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "decoding/expander.h"
#include "expander_test_support.h"
#include "expansion/expand_one.h"
#include "expansion/outcome_text.h"
#include "platform/platform.h"

namespace {

using namespace expander_test;
using namespace testsupport;


// The name may appear between the test and the creation; the creation itself
// must then refuse it instead of emptying the file.
TEST(existing_image, creation_never_opens_an_existing_name) {
    temp_dir dir;
    write_file(dir.file("taken"), {9, 9});
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    for (const char* name : {"taken", "link"}) {
        int fd = -1;
        EXPECT_EQ(atrexpand::create_new_file(dir.file(name), fd), EEXIST) << name;
        EXPECT_EQ(fd, -1) << name;
        if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(read_file(dir.file("taken")), (bytes{9, 9}));
    EXPECT_FALSE(exists(dir.file("target")));
}

// The walk in-process on an archive whose bytes come through `read` (a
// failing disk's reads, say), the image written to `image_path`.
struct in_process_run {
    int exit_code = -1;
    std::string messages;  // what the run printed on standard error
};

in_process_run expand_in_process(atrexpand::read_function read, void* source, const std::string& image_path) {
    atrexpand::expander e;
    atrexpand::read_through(e.reader, read, source);
    int fd = ::open(image_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << image_path;
    atrexpand::write_to_descriptor(e.writer, fd);
    atrexpand::archive_names n{"a.dcm", "a.atr", ""};
    atrexpand::walk_outcome o = atrexpand::expand_open_archive(e, atrexpand::walk_settings{}, n, atrexpand::image_sink{}, nullptr);
    in_process_run r;
    r.exit_code = o.kind == atrexpand::outcome_kind::done ? 0 : 1;
    r.messages = atrexpand::single_form_message(o, n);
    return r;
}

const std::string read_error_message = "\nI couldn't read \"a.dcm\": Input/output error\n";

// A source whose reads fail after `good_bytes`, as a failing disk's would.
struct failing_source {
    bytes data;
    std::size_t good_bytes;
    std::size_t pos = 0;
};

long failing_read(void* source, std::uint8_t* buf, std::size_t n) {
    auto* s = static_cast<failing_source*>(source);
    if (s->pos >= s->good_bytes) {
        errno = EIO;
        return -1;
    }
    std::size_t k = std::min(n, s->good_bytes - s->pos);
    std::copy(s->data.begin() + static_cast<std::ptrdiff_t>(s->pos),
              s->data.begin() + static_cast<std::ptrdiff_t>(s->pos + k), buf);
    s->pos += k;
    return static_cast<long>(k);
}

class read_error : public ::testing::TestWithParam<std::size_t> {};

// Cut inside a run block, whose decoder must not loop on the failing reads.
const bytes runs_archive = build_archive("pass 80 @1 raw 11*128 @2 runs 00 10 AA 20 BB 30 CC 40 DD @3 end");

TEST_P(read_error, a_read_error_inside_the_walk_ends_it_with_a_message) {
    temp_dir dir;
    failing_source src{runs_archive, GetParam()};
    in_process_run r = expand_in_process(failing_read, &src, dir.file("a.atr"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.messages, read_error_message);
}

INSTANTIATE_TEST_SUITE_P(after, read_error, ::testing::Values(std::size_t{5}, std::size_t{138}, std::size_t{140}, runs_archive.size() - 1),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "byte_" + std::to_string(info.param);
                         });

// A source whose read at byte `at` fails once; the reads after it go on from there.
struct flaky_source {
    bytes data;
    std::size_t at;
    std::size_t pos = 0;
    bool failed = false;
};

long flaky_read(void* source, std::uint8_t* buf, std::size_t n) {
    auto* s = static_cast<flaky_source*>(source);
    if (s->pos == s->at && !s->failed) {
        s->failed = true;
        errno = EIO;
        return -1;
    }
    std::size_t limit = s->failed ? s->data.size() : std::min(s->data.size(), s->at);
    std::size_t k = std::min(n, limit - s->pos);
    std::copy(s->data.begin() + static_cast<std::ptrdiff_t>(s->pos),
              s->data.begin() + static_cast<std::ptrdiff_t>(s->pos + k), buf);
    s->pos += k;
    return static_cast<long>(k);
}

// Data bytes are read as if one at a time: the byte whose read fails is
// stored as 0xFF and the failed read takes nothing, so the bytes behind it
// come one place later; the block is written and the walk then stops.
bytes counting(std::uint8_t from, std::size_t n) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

// The data bytes as the decoder gets them when the read of data byte k fails.
bytes as_read(const bytes& data, std::size_t k) {
    bytes b(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(k));
    b.push_back(0xFF);
    b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(k), data.end() - 1);
    return b;
}

struct failing_once_case {
    const char* name;
    const char* before;  // the archive up to the data bytes
    bytes data;
    const char* after;
    std::size_t failing;  // the data byte whose read fails
    unsigned sector;
    bytes want;
};

void PrintTo(const failing_once_case& c, std::ostream* os) { *os << c.name; }

class read_failing_once : public ::testing::TestWithParam<failing_once_case> {};

TEST_P(read_failing_once, inside_a_block_body) {
    const failing_once_case& c = GetParam();
    bytes archive = build_archive(c.before);
    std::size_t at = archive.size() + c.failing;
    archive.insert(archive.end(), c.data.begin(), c.data.end());
    bytes rest = build_archive(c.after);
    archive.insert(archive.end(), rest.begin(), rest.end());

    temp_dir dir;
    flaky_source src{archive, at};
    in_process_run r = expand_in_process(flaky_read, &src, dir.file("a.atr"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.messages, read_error_message);
    EXPECT_EQ(sector(read_file(dir.file("a.atr")), c.sector, 128), c.want);
}

failing_once_case reversed_head_failing_once() {
    bytes head = counting(0x40, 64);
    bytes head_read = as_read(head, 20);
    bytes sector(head_read.rbegin(), head_read.rend());
    sector.resize(128, 0xE5);
    return {"reversed_head", "pass 80 @1 head 40 E5", head, "@2 end", 20, 1, sector};
}

failing_once_case tail_failing_once() {
    bytes tail = counting(0x80, 112);
    bytes sector = fill(16, 0x11);
    for (std::uint8_t b : as_read(tail, 40)) sector.push_back(b);
    return {"tail", "pass 80 @1 raw 11*128 @2 tail 10", tail, "@3 end", 40, 2, sector};
}

// Data bytes are read as if one at a time: the byte whose read fails is
// stored as 0xFF and the failed read takes nothing, so the bytes behind it
// come one place later; the block is written and the walk then stops.
INSTANTIATE_TEST_SUITE_P(blocks, read_failing_once,
                         ::testing::Values(failing_once_case{"copy_run", "pass 80 @1 runs 80", counting(0x00, 128),
                                                             "@2 end", 40, 1, as_read(counting(0x00, 128), 40)},
                                           tail_failing_once(), reversed_head_failing_once()),
                         row_name());

}  // namespace
