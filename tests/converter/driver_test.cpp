// The program's start, its parameters, the walk over the archive's framing,
// its waits for a line, Ctrl-C, and an archive that ends too early.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "converter_test_support.h"

namespace {

using namespace conv;
using testsupport::build_archive;

constexpr long single_image = long(single_density_image_size);

struct parameters_case {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const parameters_case& c, std::ostream* os) { *os << c.name; }

class parameters : public ::testing::TestWithParam<parameters_case> {};

TEST_P(parameters, anything_but_two_shows_the_usage_line_and_touches_no_file) {
    const parameters_case& c = GetParam();
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive("pass 81 @1 end"));
    testsupport::run_result r = run_in(dir.path, c.args);
    EXPECT_EQ(r.out, banner() + usage());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(testsupport::exists(dir.file("disk.atr")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(count, parameters,
                         ::testing::Values(parameters_case{"none", {}}, parameters_case{"one", {"disk.dcm"}},
                                           parameters_case{"three", {"disk.dcm", "disk.atr", "more"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(parameters, names_are_taken_as_given_blanks_included) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("my disk"), build_archive("pass 81 @1 end"));
    testsupport::run_result r = run_in(dir.path, {"my disk", "new image"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(testsupport::file_size(dir.file("new image")), single_image);
    EXPECT_FALSE(testsupport::exists(dir.file("my disk.dcm")));
    EXPECT_FALSE(testsupport::exists(dir.file("new image.atr")));
}

// How the walk ends, by the archive's framing. `image` is the expected size,
// -1 where no image file is made.
struct walk_case {
    const char* name;
    const char* archive;
    std::string console;  // after the prompt
    int exit_code;
    long image;
    std::string error = "";  // standard error
};

void PrintTo(const walk_case& c, std::ostream* os) { *os << c.name; }

class walk : public ::testing::TestWithParam<walk_case> {};

TEST_P(walk, ends_as_the_framing_says) {
    const walk_case& c = GetParam();
    conversion r = convert(c.archive);
    EXPECT_EQ(r.run.out, started() + c.console);
    EXPECT_EQ(r.run.err, c.error);
    EXPECT_EQ(r.run.exit_code, c.exit_code);
    EXPECT_FALSE(r.run.timed_out);
    EXPECT_EQ(r.image_exists ? long(r.image.size()) : -1, c.image);
}

const std::string Single = lines({"Single Density disk"});
// An archive that gives no whole disk.
const std::string EarlyEnd =
    lines({"Error: the diskcomm file ends before its last pass; the SIO2PC file holds part of the disk."});

INSTANTIATE_TEST_SUITE_P(
    framing, walk,
    ::testing::Values(
        walk_case{"empty_archive", "", lines({"Error: the diskcomm file is empty; the SIO2PC file was left untouched."}),
                  1, -1},
        walk_case{"split_marker_is_no_pass_header", "pass9 81 @1 end", Unknown, 1, -1},
        walk_case{"end_block_alone_makes_no_disk", "end", "", 1, 0, NoFirstPass},
        walk_case{"unknown_type_in_a_pass", "pass 81 @1 c5", Single + Unknown, 1, single_image},
        walk_case{"zero_type", "pass 81 @1 00", Single + Unknown, 1, single_image},
        walk_case{"nothing_after_the_last_pass_is_read", "pass 81 @1 end 00 ff", Single, 0, single_image},
        walk_case{"end_of_archive_after_a_pass_that_is_not_the_last", "pass 01 @1 end", Single, 1, single_image,
                  EarlyEnd},
        walk_case{"a_pass_that_is_not_the_last_goes_on", "pass 01 @1 end 00", Single + Unknown, 1, single_image},
        walk_case{"next_pass_after_an_end_block", "pass 01 @1 end pass 82 @7 repeat @8 end 00",
                  Single + lines({"Sector 7:"}), 0, single_image},
        walk_case{"no_end_block_needed_before_a_pass_header", "pass 01 @1 pass 82 @7 end", Single, 0, single_image},
        walk_case{"end_of_archive_after_a_sequential_block", "pass 81 @1 repeat+", Single + lines({"Sector 1:"}), 1,
                  single_image, EarlyEnd},
        walk_case{"sector_block_before_any_pass", "repeat @5 tail+ 00", lines({"Sector 1:", "Sector 5:"}), 1, 0,
                  NoFirstPass},
        walk_case{"passes_never_numbered_one", "pass 02 @1 repeat @2 head 00 11 @3 end pass 83 @1 repeat+ end",
                  lines({"Sector 1:", "Sector 2:", "Sector 1:"}), 1, 0, NoFirstPass}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the archive held a whole disk: one that ends between blocks before
// its last pass has ended, or has no pass numbered 1, fails with exit code 1
// and a line on standard error; the image keeps what was written.
struct whole_case {
    const char* name;
    const char* archive;
    int exit_code;
    std::string error;    // standard error
    bool disk;            // the image has its header and sector area; else it stays empty
    const char* written;  // the sector area from sector 1 on
};

void PrintTo(const whole_case& c, std::ostream* os) { *os << c.name; }

class whole_disk : public ::testing::TestWithParam<whole_case> {};

TEST_P(whole_disk, is_the_only_success) {
    const whole_case& c = GetParam();
    conversion r = convert(c.archive);
    EXPECT_EQ(r.run.err, c.error);
    EXPECT_EQ(r.run.exit_code, c.exit_code);
    ASSERT_TRUE(r.image_exists);
    if (!c.disk) {
        EXPECT_TRUE(r.image.empty());
    } else {
        bytes want = blank_image(single_density);
        put(want, 16, build_archive(c.written));
        EXPECT_TRUE(same_image(r.image, want));
    }
}

INSTANTIATE_TEST_SUITE_P(
    archives, whole_disk,
    ::testing::Values(
        whole_case{"one_pass", "pass 81 @1 raw 11*128 @2 end", 0, "", true, "11*128"},
        whole_case{"two_passes", "pass 01 @1 raw 11*128 @2 end pass 82 @2 raw+ 22*128 end", 0, "", true,
                   "11*128 22*128"},
        whole_case{"cut_after_the_pass_header", "pass 81 @1", 1, EarlyEnd, true, ""},
        whole_case{"cut_after_a_sector_number", "pass 81 @1 raw 11*128 @2", 1, EarlyEnd, true, "11*128"},
        whole_case{"cut_after_a_sequential_block", "pass 81 @1 raw+ 11*128 tail+ 7e 0a 0b", 1, EarlyEnd, true,
                   "11*128 11*126 0a 0b"},
        whole_case{"cut_after_a_pass_that_is_not_the_last", "pass 01 @1 raw+ 11*128 end", 1, EarlyEnd, true,
                   "11*128"},
        whole_case{"cut_before_the_last_pass_ends", "pass 01 @1 raw 11*128 @2 end pass 82 @2 raw+ 22*128", 1,
                   EarlyEnd, true, "11*128 22*128"},
        // Before an image is made a raw block has no bytes: repeat blocks only.
        whole_case{"later_passes_only", "pass 02 @1 repeat+ end pass 83 @2 repeat @5 end", 1, NoFirstPass, false, ""},
        whole_case{"later_passes_only_and_cut", "pass 02 @1 repeat+", 1, NoFirstPass, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(console, long_runs_of_sector_lines_arrive_whole_and_in_order) {
    conversion r = convert("pass 81 @1 c6*3000 end");
    std::string want = started() + lines({"Single Density disk"});
    for (int n = 1; n <= 3000; ++n) want += lines({"Sector " + std::to_string(n) + ":"});
    EXPECT_EQ(r.run.out, want);
    EXPECT_EQ(r.run.exit_code, 0);
}

// The archive ends inside a pass header, a block body or a sector number:
// run-time error 100, reported at the read that came up short.
struct short_case {
    const char* name;
    const char* archive;
    std::string console;  // after the prompt, before the report
    const char* place;    // of the read that came up short
    const char* written;  // expected contents of the sector area from sector 1 on; "": the image stays empty
};

void PrintTo(const short_case& c, std::ostream* os) { *os << c.name; }

class short_archive : public ::testing::TestWithParam<short_case> {};

TEST_P(short_archive, stops_with_error_100) {
    const short_case& c = GetParam();
    conversion r = convert(c.archive);
    EXPECT_EQ(r.run.exit_code, 100);
    EXPECT_EQ(before_report(r.run.out, 100, c.place), started() + c.console);
    EXPECT_EQ(r.run.err, "");
    ASSERT_TRUE(r.image_exists);
    if (*c.written == 0) {
        EXPECT_TRUE(r.image.empty());
    } else {
        bytes want = blank_image(single_density);
        put(want, 16, build_archive(c.written));
        EXPECT_TRUE(same_image(r.image, want));
    }
}

const std::string Sector1 = Single + lines({"Sector 1:"});

INSTANTIATE_TEST_SUITE_P(
    end_inside, short_archive,
    ::testing::Values(
        short_case{"pass_info", "pass", "", "0001:000F", ""},
        short_case{"pass_start_sector", "pass 81 01", Single, "0001:0010", "00*128"},
        short_case{"raw_body", "pass 81 @1 raw 11*127", Sector1, "0002:0002", "00*128"},
        short_case{"run_body", "pass 81 @1 runs 05 11 22", Sector1, "0002:000D", "00*128"},
        short_case{"run_end_offset", "pass 81 @1 runs 02 11 22", Sector1, "0002:000B", "00*128"},
        short_case{"run_fill_value", "pass 81 @1 runs 02 11 22 05", Sector1, "0002:000C", "00*128"},
        short_case{"head_count", "pass 81 @1 head", Sector1, "0002:0007", "00*128"},
        short_case{"head_fill", "pass 81 @1 head 03", Sector1, "0002:0008", "00*128"},
        short_case{"head_data", "pass 81 @1 head 03 e5 41", Sector1, "0002:0009", "00*128"},
        short_case{"tail_start", "pass 81 @1 tail", Sector1, "0002:0004", "00*128"},
        short_case{"tail_body", "pass 81 @1 tail 05 11", Sector1, "0002:0005", "00*128"},
        short_case{"sector_number_missing", "pass 81 @1 raw 11*128", Sector1, "0001:0011", "11*128"},
        short_case{"sector_number_half", "pass 81 @1 raw 11*128 02", Sector1, "0001:0011", "11*128"},
        short_case{"after_repeat", "pass 81 @1 raw+ 11*128 repeat", Single + lines({"Sector 1:", "Sector 2:"}),
                   "0001:0011", "11*256"}),
    [](const auto& info) { return std::string(info.param.name); });

// Waits read one line each; Ctrl-C ends the program at once with 255.
TEST(waits, each_wait_takes_one_line) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive("pass 81 @1 00"));
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = "first line\nsecond line\n";
    o.hold_stdin_open = true;  // a wait that asked for more would block
    o.timeout_seconds = 10;
    testsupport::run_result r = testsupport::run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, started() + Single + Unknown);
}

struct interrupt_case {
    const char* name;
    const char* archive;
    std::string console;  // after the prompt; the signal comes once it is shown
    long image;           // -1: no image file
};

void PrintTo(const interrupt_case& c, std::ostream* os) { *os << c.name; }

class ctrl_c : public ::testing::TestWithParam<interrupt_case> {};

TEST_P(ctrl_c, while_waiting_ends_with_255_and_no_report) {
    const interrupt_case& c = GetParam();
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive(c.archive));
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = c.console.empty() ? "" : "\n";
    o.hold_stdin_open = true;
    o.signal_after_output = started() + c.console;
    o.timeout_seconds = 10;
    testsupport::run_result r = testsupport::run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, started() + c.console);
    EXPECT_EQ(testsupport::file_size(dir.file("disk.atr")), c.image);
}

INSTANTIATE_TEST_SUITE_P(interrupt, ctrl_c,
                         ::testing::Values(interrupt_case{"at_the_prompt", "pass 81 @1 end", "", -1},
                                           interrupt_case{"at_the_unknown_type_wait", "pass 81 @1 00", Single + Unknown,
                                                          single_image},
                                           interrupt_case{"at_the_unknown_first_byte_wait", "pass9 81 @1 end", Unknown, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The archive comes through a named pipe that holds two sectors and then
// waits; Ctrl-C comes once the second sector is in the image. The lines still
// held back (standard output is a pipe, so lines are buffered) are written
// before the end, and the image keeps both sectors.
TEST(ctrl_c, during_the_walk_keeps_every_line_and_sector_so_far) {
    testsupport::temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("disk.dcm").c_str(), 0600), 0);
    const bytes first_part = build_archive("pass 81 @5 raw+ 55*128 repeat+");
    int writer = -1;
    std::thread feeder;
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = "\n";
    o.timeout_seconds = 20;
    o.on_start = [&](int pid) {
        feeder = std::thread([&, pid] {
            writer = ::open(dir.file("disk.dcm").c_str(), O_WRONLY);
            if (writer < 0 || ::write(writer, first_part.data(), first_part.size()) != ssize_t(first_part.size()))
                return;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline &&
                   !(testsupport::file_size(dir.file("disk.atr")) == single_image &&
                     testsupport::slice(testsupport::read_file(dir.file("disk.atr")), 656, 128) == bytes(128, 0x55)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::kill(pid, SIGINT);
        });
    };
    testsupport::run_result r = testsupport::run(o);
    feeder.join();
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, started() + lines({"Single Density disk", "Sector 5:", "Sector 6:"}));
    bytes want = blank_image(single_density);
    put(want, 528, bytes(256, 0x55));
    EXPECT_TRUE(same_image(testsupport::read_file(dir.file("disk.atr")), want));
}

// Standard output is a named pipe that the test opens but reads only after
// the program has ended, so that the program's console writes find no room.
struct stalled_reader {
    int fd = -1;
    // capacity: the pipe's size in bytes, 0 for the system's default.
    stalled_reader(const std::string& path, int capacity) {
        if (::mkfifo(path.c_str(), 0600) != 0) return;
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0 && capacity > 0) ::fcntl(fd, F_SETPIPE_SZ, capacity);
    }
    ~stalled_reader() {
        if (fd >= 0) ::close(fd);
    }
    // What the pipe holds, once the writer has gone.
    std::string drain() const {
        std::string out;
        char buf[65536];
        ssize_t got;
        while ((got = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(got));
        return out;
    }
};

// Ctrl-C while the console cannot take a byte ends the run at once, with
// exit code 255; of the lines pending, only what the pipe takes without
// waiting is written. The test's runner is killed after 10 s, and the
// signal must end the program well before: in under a second.
struct stalled_run {
    testsupport::run_result result;
    std::string out;  // what reached standard output
    double seconds_after_signal = -1;
};

// Runs PARTCONV disk.dcm disk.atr in `dir` with standard output a stalled
// pipe; `signal_when(pid)` is called on a thread of its own and returns once
// the signal may come.
stalled_run run_stalled(const testsupport::temp_dir& dir, int capacity, const std::function<void(int)>& signal_when) {
    stalled_reader reader(dir.file("console"), capacity);
    stalled_run s;
    if (reader.fd < 0) {
        ADD_FAILURE() << "no named pipe for the console";
        return s;
    }
    std::chrono::steady_clock::time_point signalled;
    std::thread signaller;
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = "\n";
    o.stdout_path = dir.file("console");
    o.timeout_seconds = 10;
    o.on_start = [&](int pid) {
        signaller = std::thread([&, pid] {
            signal_when(pid);
            signalled = std::chrono::steady_clock::now();
            ::kill(pid, SIGINT);
        });
    };
    s.result = testsupport::run(o);
    auto ended = std::chrono::steady_clock::now();
    signaller.join();
    s.seconds_after_signal = std::chrono::duration<double>(ended - signalled).count();
    s.out = reader.drain();
    return s;
}

// Waits until the pipe has held the same number of bytes for 200 ms: the
// program is then blocked writing to it. Gives up after 5 s.
void until_the_pipe_is_full(const testsupport::temp_dir& dir) {
    int fd = ::open(dir.file("console").c_str(), O_RDONLY | O_NONBLOCK);
    int last = -1, n = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int quiet = 0; quiet < 20 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd < 0 || ::ioctl(fd, FIONREAD, &n) != 0) break;
        quiet = n > 0 && n == last ? quiet + 1 : 0;
        last = n;
    }
    if (fd >= 0) ::close(fd);
}

TEST(ctrl_c, while_a_console_write_is_blocked_ends_at_once) {
#ifdef WINDOWS_PROGRAMS
    GTEST_SKIP() << "a POSIX signal and a named pipe";
#endif
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive("pass 81 @1 c6*30000 end"));
    std::string want = started() + Single;
    for (int n = 1; n <= 30000; ++n) want += lines({"Sector " + std::to_string(n) + ":"});
    stalled_run s = run_stalled(dir, 0, [&](int) { until_the_pipe_is_full(dir); });
    EXPECT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 255);
    EXPECT_LT(s.seconds_after_signal, 1.0);
    EXPECT_LT(s.out.size(), want.size());
    EXPECT_EQ(s.out, want.substr(0, s.out.size())) << "the console is no whole prefix of its lines";
}

// The walk waits for more of an archive from a named pipe, with sector lines
// held in the console's buffer and a pipe of one page already holding the
// banner: the lines pending do not fit.
TEST(ctrl_c, with_lines_pending_and_no_room_for_them_ends_at_once) {
#ifdef WINDOWS_PROGRAMS
    GTEST_SKIP() << "a POSIX signal and named pipes";
#endif
    testsupport::temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("disk.dcm").c_str(), 0600), 0);
    const bytes first_part = build_archive("pass 81 @1 c6*1000");
    std::string want = started() + Single;
    for (int n = 1; n <= 1000; ++n) want += lines({"Sector " + std::to_string(n) + ":"});
    int writer = -1;
    stalled_run s = run_stalled(dir, 4096, [&](int) {
        writer = ::open(dir.file("disk.dcm").c_str(), O_WRONLY);
        if (writer < 0 || ::write(writer, first_part.data(), first_part.size()) != ssize_t(first_part.size())) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline && testsupport::file_size(dir.file("disk.atr")) < single_image)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the rest of the part is read
    });
    if (writer >= 0) ::close(writer);
    EXPECT_FALSE(s.result.timed_out);
    EXPECT_EQ(s.result.exit_code, 255);
    EXPECT_LT(s.seconds_after_signal, 1.0);
    EXPECT_GE(s.out.size(), started().size());
    EXPECT_LT(s.out.size(), want.size());
    EXPECT_EQ(s.out, want.substr(0, s.out.size())) << "the console is no whole prefix of its lines";
}

}  // namespace
