// The many forms and the file system: an image appears under its name only
// complete, with the single form's mode, and no end of a run leaves a
// temporary file behind, be it Escape, a signal or an image that appeared
// meanwhile; also as a user without privileges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "expander_test_support.h"
#include "pseudo_terminal.h"

namespace {

using namespace expander_test;
using namespace testsupport;

const char* const good = "pass 80 @1 raw 11*128 @2 end";
const char* const first_part = "pass 80 @1 raw 11*128 @2";
const char* const last_part = "raw 22*128 @3 end";

bytes good_image() {
    bytes b = blank_image(single_density);
    put_sector(b, 1, 128, fill(128, 0x11));
    return b;
}

bytes piped_image() {
    bytes b = good_image();
    put_sector(b, 2, 128, fill(128, 0x22));
    return b;
}

// The writing end of an archive that is a named pipe: open() waits until
// atrexpand has opened the archive, so the test knows how far it got.
struct pipe_writer {
    int fd = -1;
    explicit pipe_writer(const std::string& path) { fd = ::open(path.c_str(), O_WRONLY); }
    ~pipe_writer() { close(); }
    void write(const std::string& description) {
        bytes b = build_archive(description);
        ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

// --- Images appear complete and never replace ------------------------------

// The name is free when the batch comes to the archive, and taken while the
// archive is read: the image is not given that name, the entry there stays.
TEST(batch_appearing, an_image_that_appears_meanwhile_is_never_replaced) {
    temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    write_file(dir.file("b.dcm"), build_archive(good));
    std::thread feeder([&] {
        pipe_writer w(dir.file("p.dcm"));
        w.write(first_part);
        write_file(dir.file("p.atr"), {7, 7, 7});
        w.write(last_part);
    });
    run_result r = run(ATREXPAND_PATH, {"-m", "p", "b"}, dir.path);
    feeder.join();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "p.dcm: I can't use \"p.atr\" for output, it already exists.\n");
    EXPECT_EQ(r.out, "b.dcm: expanded to b.atr\n1 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(read_file(dir.file("p.atr")), (bytes{7, 7, 7}));
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"b.atr", "b.dcm", "p.atr", "p.dcm"}));
}

// Until its archive has ended well, an image has no name: none shows while
// the archive is read, and a truncated one never gets one.
TEST(batch_appearing, no_name_shows_before_the_image_is_complete) {
    temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    std::vector<std::string> seen_while_reading;
    std::thread feeder([&] {
        pipe_writer w(dir.file("p.dcm"));
        w.write(first_part);
        settle();
        seen_while_reading = listing(dir);
        w.write(last_part);
    });
    run_result r = run(ATREXPAND_PATH, {"-qm", "p"}, dir.path);
    feeder.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
#ifdef WINDOWS_PROGRAMS
    // Windows shows the image's temporary name meanwhile, never its own.
    EXPECT_EQ(std::count(seen_while_reading.begin(), seen_while_reading.end(), "p.atr"), 0);
#else
    EXPECT_EQ(seen_while_reading, std::vector<std::string>{"p.dcm"});
#endif
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"p.atr", "p.dcm"}));
    EXPECT_EQ(read_file(dir.file("p.atr")), piped_image());
}

// A write that fails (here past a file-size limit: in the header, in the
// length of the zero-filled area, in a sector that would grow the file)
// fails that archive; no image and no temporary file stay.
TEST(batch_appearing, a_failed_write_leaves_no_image) {
    struct {
        long long limit;
        const char* archive;
    } cases[] = {{10, good}, {50000, good}, {92176, "pass 80 @720 raw 11*128 @721 raw 22*128 @1 end"}};
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir.file("a.dcm"), build_archive(c.archive));
        run_options o;
        o.argv = {ATREXPAND_PATH, "-m", "a"};
        o.cwd = dir.path;
        o.file_size_limit = c.limit;
        run_result r = run(o);
        EXPECT_EQ(r.exit_code, 1) << c.limit;
        EXPECT_EQ(r.signal, 0) << c.limit;
        EXPECT_EQ(r.err, "a.dcm: I couldn't write \"a.atr\": File too large\n") << c.limit;
        EXPECT_EQ(r.out, "0 expanded, 0 skipped, 1 failed\n") << c.limit;
        EXPECT_EQ(listing(dir), std::vector<std::string>{"a.dcm"}) << c.limit;
    }
}

// --- Signals and Escape ----------------------------------------------------

struct signal_case {
    const char* name;
    int sig;
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

const auto signal_name = [](const ::testing::TestParamInfo<signal_case>& info) {
    return std::string(info.param.name);
};

class batch_signals : public ::testing::TestWithParam<signal_case> {};

// The program mid-batch: the images made stay, the one being written leaves
// nothing, the signal ends the run as it would have. (On temporary names,
// for every signal that ends a process: signals_test.cpp.)
TEST_P(batch_signals, end_the_run_with_no_temporary_file) {
    const signal_case& c = GetParam();
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    write_file(dir.file("b.dcm"), build_archive(good));
    std::atomic<int> pid{-1};
    std::thread feeder([&] {
        pipe_writer w(dir.file("p.dcm"));
        w.write(first_part);
        settle();
        ::kill(pid, c.sig);
    });
    run_options o;
    o.argv = {ATREXPAND_PATH, "-m", "a", "p", "b"};
    o.cwd = dir.path;
    o.on_start = [&](int child) { pid = child; };
    // Standard output stays open for the run; the feeder ends it.
    run_result r = run(o);
    feeder.join();
    EXPECT_EQ(r.signal, c.sig);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm", "b.dcm", "p.dcm"}));
    EXPECT_EQ(read_file(dir.file("a.atr")), good_image());
}

INSTANTIATE_TEST_SUITE_P(each, batch_signals,
                         ::testing::Values(signal_case{"sigint", SIGINT}, signal_case{"sigterm", SIGTERM},
                                           signal_case{"sighup", SIGHUP}, signal_case{"sigquit", SIGQUIT}),
                         signal_name);

bool user_modes(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

// On a terminal: a progress line per archive in place of the sector counter;
// Escape stops the batch at once, and the summary counts what was done.
TEST(batch_terminal, escape_stops_the_batch_and_keeps_the_images_made) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    ASSERT_EQ(::mkfifo(dir.file("p.dcm").c_str(), 0644), 0);
    write_file(dir.file("b.dcm"), build_archive(good));
    pty_child child;
    pty_start(child, {ATREXPAND_PATH, "-m", "a", "p", "b"}, dir.path);
    pipe_writer w(dir.file("p.dcm"));
    w.write(first_part);
    ASSERT_TRUE(pty_wait_for(child, "[2/3] p.dcm", 10)) << child.output;
    settle();
    // Seen while the read waits: no more bytes are needed.
    pty_type(child, "\x1b");
    int status = pty_wait_exit(child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string& out = child.output;
    EXPECT_NE(out.find("\r[1/3] a.dcm"), std::string::npos) << out;
    EXPECT_NE(out.find("a.dcm: expanded to a.atr\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("p.dcm: Processing terminated by user.\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 expanded, 0 skipped, 0 failed, 2 not done\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("[3/3]"), std::string::npos) << out;
    EXPECT_EQ(out.find("Current sector"), std::string::npos) << out;
    EXPECT_TRUE(user_modes(pty_modes(child)));
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm", "b.dcm", "p.dcm"}));
}

// A progress line longer than the terminal is wide is cut, so that it never
// wraps into rows that the next one cannot overwrite.
TEST(batch_terminal, progress_fits_the_terminal) {
    temp_dir dir;
    std::string long_name(70, 'n');
    write_file(dir.file(long_name + ".dcm"), build_archive(good));
    pty_child child;
    pty_options o;
    o.columns = 40;
    pty_start(child, {ATREXPAND_PATH, "-m", long_name}, dir.path, o);
    int status = pty_wait_exit(child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string& out = child.output;
    std::size_t start = out.find("\r[1/1] ");
    ASSERT_NE(start, std::string::npos) << out;
    std::size_t end = out.find('\r', start + 1);
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(out.substr(start + 1, end - start - 1), "[1/1] " + std::string(33, 'n'));
    EXPECT_NE(out.find(long_name + ".dcm: expanded to " + long_name + ".atr\r\n"), std::string::npos) << out;
}

TEST(batch_terminal, quiet_shows_no_progress) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    pty_child child;
    pty_start(child, {ATREXPAND_PATH, "-qm", "a"}, dir.path);
    int status = pty_wait_exit(child, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.output, "1 expanded, 0 skipped, 0 failed\r\n");
}

// --- Permissions and modes -------------------------------------------------

// A user without privileges: unnamed files are linked through /proc, which
// needs none, and a folder the user may not write fails that archive alone.
TEST(batch_permissions, an_unprivileged_user_gets_the_images) {
    temp_dir dir;
    ::chmod(dir.path.c_str(), 0777);
    ::mkdir(dir.file("locked").c_str(), 0555);
    write_file(dir.file("a.dcm"), build_archive(good));
    write_file(dir.file("locked/x.dcm"), build_archive(good));
    for (const char* f : {"a.dcm", "locked/x.dcm"}) ::chmod(dir.file(f).c_str(), 0644);
    run_options o;
    o.argv = {ATREXPAND_PATH, "-m", "a", "locked/x"};
    o.cwd = dir.path;
    o.as_nobody = true;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 1 failed\n");
    EXPECT_EQ(r.err, "locked/x.dcm: I couldn't create \"locked/x.atr\" for output: Permission denied\n");
    EXPECT_EQ(read_file(dir.file("a.atr")), good_image());
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm", "locked", "locked/x.dcm"}));
    if (::geteuid() == 0) {
        struct stat st;
        ASSERT_EQ(::stat(dir.file("a.atr").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

TEST(batch_permissions, images_get_the_single_forms_mode_under_any_umask) {
    for (unsigned mask : {022u, 027u, 0u, 077u}) {
        temp_dir dir;
        write_file(dir.file("a.dcm"), build_archive(good));
        char script[128];
        std::snprintf(script, sizeof script, "umask %03o && \"$0\" -qm a && \"$0\" -q a single", mask);
        run_result r = run("/bin/sh", {"-c", script, ATREXPAND_PATH}, dir.path);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        struct stat many, single;
        ASSERT_EQ(::stat(dir.file("a.atr").c_str(), &many), 0);
        ASSERT_EQ(::stat(dir.file("single.atr").c_str(), &single), 0);
        EXPECT_EQ(many.st_mode & 07777, 0666u & ~mask) << std::oct << mask;
        EXPECT_EQ(many.st_mode & 07777, single.st_mode & 07777) << std::oct << mask;
    }
}

}  // namespace
