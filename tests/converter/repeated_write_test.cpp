// The zero fill's write of one block many times over, one copy after
// another: tested with bytes that differ, so that a copy out of place or
// begun at the wrong byte shows.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "platform/platform.h"

namespace {

using testsupport::bytes;

bytes pattern(std::size_t size) {
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 1);
    return b;
}

// What the file holds after `times` copies of `block` from `offset` over `before`.
bytes expected(bytes before, const bytes& block, int times, std::size_t offset) {
    std::size_t end = offset + block.size() * static_cast<std::size_t>(times);
    if (before.size() < end) before.resize(end, 0);
    for (int i = 0; i < times; ++i)
        std::copy(block.begin(), block.end(), before.begin() + static_cast<std::ptrdiff_t>(offset + block.size() * static_cast<std::size_t>(i)));
    return before;
}

struct repeat_case {
    const char* name;
    std::size_t size;
    int times;
    std::uint32_t offset;
};

void PrintTo(const repeat_case& c, std::ostream* os) { *os << c.name; }

class repeated_write : public ::testing::TestWithParam<repeat_case> {};

TEST_P(repeated_write, copies_follow_one_another_from_the_offset) {
    const repeat_case& c = GetParam();
    testsupport::temp_dir dir;
    std::string name = dir.file("image");
    bytes before(64, 0xEE);
    testsupport::write_file(name, before);
    int fd = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    bytes block = pattern(c.size);
    EXPECT_EQ(partconv::write_repeated_at(fd, block.data(), block.size(), c.times, c.offset), 0);
    ::close(fd);
    EXPECT_EQ(testsupport::read_file(name), expected(before, block, c.times, c.offset));
}

INSTANTIATE_TEST_SUITE_P(
    copies, repeated_write,
    ::testing::Values(repeat_case{"single_density_fill", 2304, 40, 16},
                      repeat_case{"more_than_one_call_takes", 7, 100, 3},
                      repeat_case{"one_copy", 300, 1, 0},
                      // Beyond the end: the file grows, the gap reads zero.
                      repeat_case{"beyond_the_end", 300, 3, 500}),
    [](const auto& info) { return std::string(info.param.name); });

// A file-size limit in the middle of a copy: the write comes back short, the
// rest of that copy is tried and fails, and the bytes before the limit are
// the copies' bytes in order.
TEST(repeated_write, a_short_write_is_followed_by_the_rest_and_its_error) {
    testsupport::temp_dir dir;
    std::string name = dir.file("image");
    const bytes block = pattern(300);
    const long limit = 16 + 2 * 300 + 123;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(10);  // a retry that never ends fails the test instead of hanging it
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(200);
        ::_exit(partconv::write_repeated_at(fd, block.data(), block.size(), 40, 16));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), EFBIG);
    bytes want = expected({}, block, 40, 16);
    want.resize(static_cast<std::size_t>(limit));
    EXPECT_EQ(testsupport::read_file(name), want);
}

}  // namespace
