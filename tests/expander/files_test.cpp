// Faults of the files: an image name that is taken, an image that cannot be
// created or written, an archive that cannot be read, standard output that
// takes nothing. None of them may pass as success or harm a user's file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "expander.h"
#include "expander_test_support.h"
#include "platform.h"

namespace {

using namespace expander_test;
using namespace testsupport;

const char* const good = "pass 80 @1 raw 11*128 @2 end";

// A folder that user 65534 may enter and write, for runs as that user.
void open_to_all(const temp_dir& dir) { ::chmod(dir.path.c_str(), 0777); }

TEST(existing_image, any_entry_of_that_name_is_refused_and_left_alone) {
    struct {
        const char* what;
        void (*make)(const std::string& path);
    } cases[] = {
        {"file", [](const std::string& p) { write_file(p, {1, 2, 3}); }},
        {"unreadable file", [](const std::string& p) { write_file(p, {1, 2, 3}); ::chmod(p.c_str(), 0); }},
        {"directory", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }},
        {"dangling link", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere.atr", p.c_str()), 0); }},
        {"link to a file", [](const std::string& p) {
             write_file(p + ".target", {1, 2, 3});
             ASSERT_EQ(::symlink((p + ".target").c_str(), p.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        open_to_all(dir);
        c.make(dir.file("a.atr"));
        write_file(dir.file("a.dcm"), build_archive(good));
        ::chmod(dir.file("a.dcm").c_str(), 0644);
        run_options o;
        o.argv = {ATREXPAND_PATH, "a"};
        o.cwd = dir.path;
        o.as_nobody = true;
        run_result r = run(o);
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_EQ(r.err, "I can't use \"a.atr\" for output, it already exists.\n") << c.what;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(exists(dir.file("nowhere.atr"))) << c.what;
        struct stat st;
        if (::stat(dir.file("a.atr").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::chmod(dir.file("a.atr").c_str(), 0644);
            EXPECT_EQ(read_file(dir.file("a.atr")), (bytes{1, 2, 3})) << c.what;
        }
    }
}

TEST(existing_image, same_name_as_the_archive_is_refused) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    run_result r = run(ATREXPAND_PATH, {"a.dcm", "a.dcm"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "I can't use \"a.dcm\" for output, it already exists.\n");
    EXPECT_EQ(read_file(dir.file("a.dcm")), build_archive(good));
}

// The name may appear between the test and the creation; the creation itself
// must then refuse it instead of emptying the file.
TEST(existing_image, creation_never_opens_an_existing_name) {
    temp_dir dir;
    write_file(dir.file("taken"), {9, 9});
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    for (const char* name : {"taken", "link"}) {
        errno = 0;
        std::FILE* f = create_new_file(dir.file(name));
        EXPECT_EQ(f, nullptr) << name;
        EXPECT_EQ(errno, EEXIST) << name;
        if (f) std::fclose(f);
    }
    EXPECT_EQ(read_file(dir.file("taken")), (bytes{9, 9}));
    EXPECT_FALSE(exists(dir.file("target")));
}

TEST(image_creation, failure_names_the_file_and_the_reason) {
    temp_dir dir;
    open_to_all(dir);
    ::mkdir(dir.file("locked").c_str(), 0555);
    write_file(dir.file("a.dcm"), build_archive(good));
    ::chmod(dir.file("a.dcm").c_str(), 0644);
    struct {
        const char* image;
        const char* reason;
    } cases[] = {
        {"missing/a.atr", "No such file or directory"},
        {"locked/a.atr", "Permission denied"},
        {"a.dcm/a.atr", "Not a directory"},
    };
    for (const auto& c : cases) {
        run_options o;
        o.argv = {ATREXPAND_PATH, "a", c.image};
        o.cwd = dir.path;
        o.as_nobody = true;
        run_result r = run(o);
        EXPECT_EQ(r.exit_code, 1) << c.image;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("I couldn't create \"") + c.image + "\" for output: " + c.reason + "\n");
        EXPECT_FALSE(exists(dir.file(c.image)));
    }
}

TEST(image_writing, failure_is_never_success) {
    // Limits that stop the header, the zero fill, its last bytes, and a
    // sector that would grow the file; the last limit fits exactly. SIGXFSZ
    // is at its default, as a shell leaves it, so the program must ignore
    // it itself for the failed write to be reported.
    struct {
        long long limit;
        const char* archive;
        int exit_code;
    } cases[] = {
        {0, good, 1},
        {10, good, 1},
        {50000, good, 1},
        {92175, good, 1},
        {92176, "pass 80 @720 raw 11*128 @721 raw 22*128 @1 end", 1},
        {92176, good, 0},
    };
    for (const auto& c : cases) {
        temp_dir dir;
        write_file(dir.file("a.dcm"), build_archive(c.archive));
        run_options o;
        o.argv = {ATREXPAND_PATH, "a"};
        o.cwd = dir.path;
        o.file_size_limit = c.limit;
        run_result r = run(o);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.limit;
        EXPECT_EQ(r.signal, 0);
        if (c.exit_code) {
            EXPECT_EQ(r.err, "\nI couldn't write \"a.atr\": File too large\n") << c.limit;
            EXPECT_EQ(r.out.find("successfully"), std::string::npos) << c.limit;
            EXPECT_TRUE(exists(dir.file("a.atr")));  // left on disk, as after every failure
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(file_size(dir.file("a.atr")), 92176);
        }
    }
}

TEST(archive_reading, a_directory_or_unreadable_archive_is_reported) {
    temp_dir dir;
    open_to_all(dir);
    ::mkdir(dir.file("d.dcm").c_str(), 0755);
    write_file(dir.file("secret.dcm"), build_archive(good));
    ::chmod(dir.file("secret.dcm").c_str(), 0);
    struct {
        const char* name;
        std::string err;
    } cases[] = {
        {"d", "I couldn't read \"d.dcm\": Is a directory\n"},
        {"secret", "I couldn't open \"secret.dcm\" for reading.\n"},
    };
    for (const auto& c : cases) {
        run_options o;
        o.argv = {ATREXPAND_PATH, c.name};
        o.cwd = dir.path;
        o.as_nobody = true;
        run_result r = run(o);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(exists(dir.file("d.atr")));
    EXPECT_FALSE(exists(dir.file("secret.atr")));
}

// A stream whose reads fail after `good_bytes`, as a failing disk's would.
struct failing_source {
    bytes data;
    std::size_t good_bytes;
    std::size_t pos = 0;
};

ssize_t failing_read(void* cookie, char* buf, size_t n) {
    auto* s = static_cast<failing_source*>(cookie);
    if (s->pos >= s->good_bytes) {
        errno = EIO;
        return -1;
    }
    std::size_t k = std::min(n, s->good_bytes - s->pos);
    std::copy(s->data.begin() + static_cast<std::ptrdiff_t>(s->pos),
              s->data.begin() + static_cast<std::ptrdiff_t>(s->pos + k), buf);
    s->pos += k;
    return static_cast<ssize_t>(k);
}

TEST(archive_reading, a_read_error_inside_the_walk_ends_it_with_a_message) {
    // Cut inside a run block, whose decoder must not loop on the failing reads.
    bytes archive = build_archive("pass 80 @1 raw 11*128 @2 runs 00 10 AA 20 BB 30 CC 40 DD @3 end");
    for (std::size_t cut : {std::size_t{5}, std::size_t{140}, std::size_t{138}, archive.size() - 1}) {
        failing_source src{archive, cut};
        cookie_io_functions_t io = {failing_read, nullptr, nullptr, nullptr};
        expander e;
        e.in_name = "a.dcm";
        e.out_name = "a.atr";
        e.verbose = 0;
        e.in_file = fopencookie(&src, "rb", io);
        e.out_file = std::tmpfile();
        char* messages = nullptr;
        std::size_t messages_size = 0;
        e.console_err = open_memstream(&messages, &messages_size);
        ASSERT_TRUE(e.in_file && e.out_file && e.console_err);
        ASSERT_TRUE(check_first_byte(e));
        EXPECT_EQ(walk(e), 1) << cut;
        close_files(e);
        std::fclose(e.console_err);
        EXPECT_EQ(std::string(messages, messages_size), "\nI couldn't read \"a.dcm\": Input/output error\n") << cut;
        std::free(messages);
    }
}

// A stream whose read at byte `at` fails once; the reads after it go on from there.
struct flaky_source {
    bytes data;
    std::size_t at;
    std::size_t pos = 0;
    bool failed = false;
};

ssize_t flaky_read(void* cookie, char* buf, size_t n) {
    auto* s = static_cast<flaky_source*>(cookie);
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
    return static_cast<ssize_t>(k);
}

// Data bytes are read as if one at a time: the byte whose read fails is
// stored as 0xFF and the failed read takes nothing, so the bytes behind it
// come one place later; the block is written and the walk then stops.
TEST(archive_reading, a_read_that_fails_once_inside_a_block_body) {
    auto counting = [](std::uint8_t from, std::size_t n) {
        bytes b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
        return b;
    };
    // The data bytes as the decoder gets them when the read of data byte k fails.
    auto as_read = [](const bytes& data, std::size_t k) {
        bytes b(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(k));
        b.push_back(0xFF);
        b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(k), data.end() - 1);
        return b;
    };
    const bytes copy_run = counting(0x00, 128), tail = counting(0x80, 112), head = counting(0x40, 64);
    bytes head_read = as_read(head, 20);
    bytes head_sector(head_read.rbegin(), head_read.rend());
    head_sector.resize(128, 0xE5);
    bytes tail_sector = fill(16, 0x11);
    for (std::uint8_t b : as_read(tail, 40)) tail_sector.push_back(b);
    struct {
        const char* name;
        const char* before;  // the archive up to the data bytes
        const bytes& data;
        const char* after;
        std::size_t failing;  // the data byte whose read fails
        unsigned sector;
        bytes want;
    } cases[] = {
        {"copy run", "pass 80 @1 runs 80", copy_run, "@2 end", 40, 1, as_read(copy_run, 40)},
        {"tail", "pass 80 @1 raw 11*128 @2 tail 10", tail, "@3 end", 40, 2, tail_sector},
        {"reversed head", "pass 80 @1 head 40 E5", head, "@2 end", 20, 1, head_sector},
    };
    for (const auto& c : cases) {
        bytes archive = build_archive(c.before);
        std::size_t at = archive.size() + c.failing;
        archive.insert(archive.end(), c.data.begin(), c.data.end());
        bytes rest = build_archive(c.after);
        archive.insert(archive.end(), rest.begin(), rest.end());

        temp_dir dir;
        flaky_source src{archive, at};
        cookie_io_functions_t io = {flaky_read, nullptr, nullptr, nullptr};
        expander e;
        e.in_name = "a.dcm";
        e.out_name = "a.atr";
        e.verbose = 0;
        e.in_file = fopencookie(&src, "rb", io);
        e.out_file = std::fopen(dir.file("a.atr").c_str(), "wb");
        char* messages = nullptr;
        std::size_t messages_size = 0;
        e.console_err = open_memstream(&messages, &messages_size);
        ASSERT_TRUE(e.in_file && e.out_file && e.console_err);
        ASSERT_TRUE(check_first_byte(e));
        EXPECT_EQ(walk(e), 1) << c.name;
        close_files(e);
        std::fclose(e.console_err);
        EXPECT_EQ(std::string(messages, messages_size), "\nI couldn't read \"a.dcm\": Input/output error\n") << c.name;
        std::free(messages);
        EXPECT_EQ(sector(read_file(dir.file("a.atr")), c.sector, 128), c.want) << c.name;
    }
}

TEST(archive_reading, a_named_pipe_works_and_may_end_early) {
    for (bool complete : {true, false}) {
        temp_dir dir;
        std::thread writer = feed_named_pipe(dir.file("a.dcm"), build_archive(complete ? good : "pass 80 @1 raw 11*128"));
        run_result r = run(ATREXPAND_PATH, {"-q", "a"}, dir.path);
        writer.join();
        EXPECT_EQ(r.exit_code, complete ? 0 : 1);
        EXPECT_EQ(r.err, complete ? "" : "  EOF before end block.\n");
        bytes want = empty_image(0);
        put_sector(want, 1, 128, fill(128, 0x11));
        EXPECT_EQ(read_file(dir.file("a.atr")), want);
    }
}

// Standard output that takes nothing: closed, a full device, or a pipe whose
// reader has gone (`atrexpand game | true`, SIGPIPE at its default as in a
// shell). The progress lines overflow the output's buffer long before the
// end, so the first write fails in the middle of the walk. The run then
// prints nothing more, finishes and closes the image, and only then reports
// the first failure. A quiet run prints nothing, so nothing fails.
TEST(standard_output, that_takes_nothing_fails_a_verbose_run_only) {
    const bytes archive = build_archive(numbered_sectors(700));
    temp_dir reference;
    write_file(reference.file("a.dcm"), archive);
    ASSERT_EQ(run(ATREXPAND_PATH, {"-q", "a"}, reference.path).exit_code, 0);
    const bytes whole = read_file(reference.file("a.atr"));
    struct {
        const char* name;
        void (*direct)(run_options& o);
        const char* reason;
    } outputs[] = {
        {"closed", [](run_options& o) { o.close_stdout = true; }, "Bad file descriptor"},
        {"full device", [](run_options& o) { o.stdout_path = "/dev/full"; }, "No space left on device"},
        {"reader gone", [](run_options& o) { o.stdout_broken_pipe = true; }, "Broken pipe"},
    };
    for (const auto& output : outputs)
        for (bool quiet : {false, true}) {
            temp_dir dir;
            write_file(dir.file("a.dcm"), archive);
            run_options o;
            o.argv = {ATREXPAND_PATH, quiet ? "-q" : "--", "a"};
            o.cwd = dir.path;
            output.direct(o);
            run_result r = run(o);
            std::string what = std::string(output.name) + (quiet ? ", quiet" : "");
            EXPECT_EQ(r.signal, 0) << what;
            EXPECT_EQ(r.exit_code, quiet ? 0 : 1) << what;
            EXPECT_EQ(r.err, quiet ? "" : std::string("atrexpand: cannot write to standard output: ") + output.reason + "\n")
                << what;
            EXPECT_EQ(read_file(dir.file("a.atr")), whole) << what;
            EXPECT_EQ(read_file(dir.file("a.dcm")), archive) << what;
        }
}

}  // namespace
