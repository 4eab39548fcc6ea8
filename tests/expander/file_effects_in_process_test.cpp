// The many forms over file effects that fail on demand: each change of the
// file system that can fail gives its kind and errno value in --json, the
// line says so (and that an image to be replaced stays), and nothing is left
// behind: the pending images take temporary names here, so a pending file
// that the run failed to remove would show.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "dos2_disk.h"
#include "expander_test_support.h"
#include "many/dry_run_effects.h"
#include "many/many_forms.h"
#include "platform/file_effects.h"
#include "platform/pending_image.h"
#include "platform/platform.h"

namespace {

using namespace expander_test;
using namespace testsupport;

const char* const other = "pass 80 @1 raw 22*128 @2 end";

// unwritable: the pending file is made, but its descriptor reads only, so
// that the content's first change of it fails (a write: EBADF; the length
// of an image made in memory: EINVAL).
enum class failing { make_folders, create_pending, unwritable, write_pending, publish_exists, publish };

// The effect that fails, and with which errno value.
failing which = failing::create_pending;
int failure_errno = EACCES;

int folders(const std::string& path, atrexpand::folders_made& record) {
    if (which == failing::make_folders && path.find("sub") != std::string::npos) return failure_errno;
    return atrexpand::real_file_effects().make_folders(path, record);
}
int create(atrexpand::pending_image& p, const std::string& folder, unsigned mode, bool) {
    if (which == failing::create_pending) return failure_errno;
    int err = atrexpand::pending_create(p, folder, mode, false);
    if (err == 0 && which == failing::unwritable) {
        int reading = ::open(p.temp_name.c_str(), O_RDONLY | O_CLOEXEC);
        if (reading < 0 || ::dup2(reading, p.fd) < 0) err = errno;
        if (reading >= 0) ::close(reading);
    }
    return err;
}
int write(atrexpand::pending_image& p, const atrexpand::pending_content& content) {
    int err = atrexpand::real_file_effects().write_pending(p, content);
    return which == failing::write_pending ? failure_errno : err;
}
int publish(atrexpand::pending_image& p, const std::string& image, atrexpand::publish_mode mode) {
    if (which == failing::publish_exists || which == failing::publish) {
        (void)atrexpand::pending_discard(p);  // as a failed publication does
        return failure_errno;
    }
    return atrexpand::pending_publish(p, image, mode);
}

const atrexpand::file_effects failing_effects{folders, atrexpand::real_file_effects().clear_leftovers, create, write,
                                              publish, atrexpand::pending_discard, atrexpand::remove_empty_folders};

struct effect_case {
    const char* name;
    failing fails;
    int error_number;
    std::vector<std::string> switches;  // -f, --json, -r, --output-dir=out (in the folder)
    std::string kind;
    unsigned failures = 1;  // with -r the whole tree: both archives' folder
};

class failing_effects_runs : public ::testing::TestWithParam<effect_case> {};

TEST_P(failing_effects_runs, give_the_kind_and_leave_nothing_behind) {
    const effect_case& c = GetParam();
    which = c.fails;
    failure_errno = c.error_number;
    temp_dir dir;
    std::filesystem::create_directory(dir.file("sub"));
    write_file(dir.file("sub/a.dcm"), build_archive(good));
    // An image that differs: replaced under -f, a failure elsewhere.
    write_file(dir.file("sub/b.dcm"), build_archive(other));
    bytes old_b = blank_image(single_density);
    put_sector(old_b, 1, 128, fill(128, 0x11));
    write_file(dir.file("sub/b.atr"), old_b);
    std::vector<std::string> before = listing(dir);

    atrexpand::request r;
    r.form = atrexpand::command_form::many;
    bool replacing = false;
    for (const std::string& s : c.switches) {
        if (s == "-f") r.replace_differing = replacing = true;
        if (s == "--json") r.json = true;
        if (s == "-r") r.recursive = true;
        if (s == "--output-dir") r.output_dir = dir.file("out");
    }
    if (r.recursive)
        r.names = {dir.path};
    else
        r.names = {dir.file(replacing ? "sub/b" : "sub/a")};
    atrexpand::many_run m;
    m.effects = &failing_effects;
    m.console_out = atrexpand::collected_text();
    m.console_err = atrexpand::collected_text();
    EXPECT_EQ(atrexpand::run_many(r, atrexpand::walk_settings{}, m), 1);
    EXPECT_EQ(m.counts.failed, c.failures);
    EXPECT_EQ(m.counts.expanded, 0u);

    std::string err = atrexpand::take_text(m.console_err);
    // An entry that appeared meanwhile is said in words of its own.
    if (c.fails != failing::publish_exists) {
        EXPECT_NE(err.find(std::strerror(c.error_number)), std::string::npos) << err;
    }
    if (replacing) {
        EXPECT_NE(err.find("b.atr not replaced\n"), std::string::npos) << err;
    }
    if (r.json) {
        std::istringstream out(atrexpand::take_text(m.console_out));
        std::string line;
        bool found = false;
        while (std::getline(out, line)) {
            nlohmann::json o = nlohmann::json::parse(line);
            if (o.value("outcome", "") != "failed") continue;
            found = true;
            EXPECT_EQ(o["error"]["kind"], c.kind);
            EXPECT_EQ(o["error"]["errno"], c.error_number);
            EXPECT_EQ(o["error"]["message"], o["reason"]);
        }
        EXPECT_TRUE(found);
    }
    // Nothing made, the image that differed as it was.
    std::vector<std::string> after = listing(dir);
    if (r.output_dir) {  // the output folder itself is made
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("out")));
        after.erase(std::remove(after.begin(), after.end(), "out"), after.end());
    }
    EXPECT_EQ(after, before);
    std::vector<std::string> in_sub;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("sub")))
        in_sub.push_back(e.path().filename().string());
    std::sort(in_sub.begin(), in_sub.end());
    EXPECT_EQ(in_sub, (std::vector<std::string>{"a.dcm", "b.atr", "b.dcm"}));
    EXPECT_EQ(read_file(dir.file("sub/b.atr")), old_b);
}

INSTANTIATE_TEST_SUITE_P(
    each, failing_effects_runs,
    ::testing::Values(
        effect_case{"create_streamed", failing::create_pending, EACCES, {}, "create_failed"},
        effect_case{"create_in_memory", failing::create_pending, EROFS, {"--json"}, "create_failed"},
        effect_case{"write_in_memory", failing::write_pending, ENOSPC, {"--json"}, "write_failed"},
        effect_case{"write_replacing", failing::write_pending, EIO, {"-f", "--json"}, "write_failed"},
        effect_case{"unwritable_in_memory", failing::unwritable, EINVAL, {"--json"}, "write_failed"},
        effect_case{"create_replacing", failing::create_pending, EDQUOT, {"-f"}, "create_failed"},
        effect_case{"exists", failing::publish_exists, EEXIST, {"--json"}, "exists"},
        effect_case{"name_replacing", failing::publish, EACCES, {"-f", "--json"}, "create_failed"},
        effect_case{"folder", failing::make_folders, EACCES, {"-r", "--output-dir", "--json"}, "folder_failed", 2}),
    row_name{});

// -x over the same failing effects: each file's kind in --json (the
// archive's is its first file's), and no file, whole or not, in its folder.
struct extract_case {
    const char* name;
    failing fails;
    int error_number;
    std::string kind;
};

class failing_effects_extraction : public ::testing::TestWithParam<extract_case> {};

TEST_P(failing_effects_extraction, gives_the_kind_and_leaves_no_file) {
    const extract_case& c = GetParam();
    which = c.fails;
    failure_errno = c.error_number;
    temp_dir dir;
    std::filesystem::create_directory(dir.file("sub"));
    dos2_disk disk = dos20_single_density().vtoc(2, 707, 600);
    disk.file(361, 0, 0x42, "ONE", "", fill(300, 0x21), {40, 41, 42});
    disk.file(361, 1, 0x42, "TWO", "", fill(20, 0x22), {50});
    write_file(dir.file("sub/d.dcm"), archive_of(disk));

    atrexpand::request r;
    r.form = atrexpand::command_form::extract;
    r.json = true;
    r.names = {dir.file("sub/d")};
    atrexpand::many_run m;
    m.effects = &failing_effects;
    m.console_out = atrexpand::collected_text();
    m.console_err = atrexpand::collected_text();
    EXPECT_EQ(atrexpand::run_many(r, atrexpand::walk_settings{}, m), 1);
    EXPECT_EQ(m.counts.failed, 1u);
    std::istringstream out(atrexpand::take_text(m.console_out));
    std::string line;
    ASSERT_TRUE(std::getline(out, line));
    nlohmann::json o = nlohmann::json::parse(line);
    EXPECT_EQ(o["error"]["kind"], c.kind);
    EXPECT_EQ(o["error"]["errno"], c.error_number);
    ASSERT_EQ(o["dos2"]["files"].size(), 2u);
    for (const nlohmann::json& f : o["dos2"]["files"]) {
        EXPECT_EQ(f["outcome"], "failed");
        EXPECT_EQ(f["error"]["kind"], c.kind);
        EXPECT_EQ(f["error"]["errno"], c.error_number);
    }
    if (std::filesystem::exists(dir.file("sub/d"))) {
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub/d")));
    }
}

INSTANTIATE_TEST_SUITE_P(each, failing_effects_extraction,
                         ::testing::Values(extract_case{"folder", failing::make_folders, EACCES, "folder_failed"},
                                           extract_case{"create", failing::create_pending, EROFS, "create_failed"},
                                           extract_case{"write", failing::write_pending, ENOSPC, "write_failed"},
                                           extract_case{"unwritable", failing::unwritable, EBADF, "write_failed"},
                                           extract_case{"exists", failing::publish_exists, EEXIST, "exists"},
                                           extract_case{"name", failing::publish, EACCES, "create_failed"}),
                         row_name{});

}  // namespace

namespace {

// The real effects' write: the content gets the pending file's descriptor,
// which the effect closes whatever the content gave; the writes' failure
// comes first, else the close's. A content that closes the descriptor
// itself makes the effect's close fail (EBADF), as a close that reports a
// lost write does.
struct content_case {
    const char* name;
    int content_error;    // what the content returns after its write
    bool content_closes;  // the content closes the descriptor itself
    int expected;
};

class real_pending_write : public ::testing::TestWithParam<content_case> {};

TEST_P(real_pending_write, closes_the_file_and_tells_the_first_failure) {
    const content_case& c = GetParam();
    temp_dir dir;
    atrexpand::pending_image p;
    ASSERT_EQ(atrexpand::pending_create(p, dir.path + "/", 0644, false), 0);
    int given = -1;
    int err = atrexpand::real_file_effects().write_pending(p, [&](int fd) {
        given = fd;
        int written = atrexpand::write_all(fd, "ab", 2);
        if (c.content_closes) ::close(fd);
        return written ? written : c.content_error;
    });
    EXPECT_EQ(err, c.expected);
    EXPECT_EQ(p.fd, -1);
    ASSERT_GE(given, 0);
    errno = 0;
    EXPECT_EQ(::fcntl(given, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    if (c.expected == 0) {
        ASSERT_EQ(atrexpand::pending_publish(p, dir.file("x.atr")), 0);
        EXPECT_EQ(read_file(dir.file("x.atr")), (bytes{'a', 'b'}));
    } else {
        EXPECT_EQ(atrexpand::real_file_effects().discard(p), 0);
        EXPECT_EQ(listing(dir), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(each, real_pending_write,
                         ::testing::Values(content_case{"written", 0, false, 0},
                                           content_case{"write_failed", ENOSPC, false, ENOSPC},
                                           content_case{"close_failed", 0, true, EBADF},
                                           content_case{"both_failed", EIO, true, EIO}),
                         row_name{});

// The dry run's effects write nothing, and their naming fails where the real
// one would on what is there: a taken name, a folder in the way of a
// replacement.
TEST(dry_run_effects, write_nothing_and_name_as_the_real_run_would) {
    temp_dir dir;
    write_file(dir.file("taken.atr"), bytes{1, 2});
    std::filesystem::create_directory(dir.file("folder.atr"));
    const std::vector<std::string> before = listing(dir);
    const atrexpand::file_effects& dry = atrexpand::dry_run_file_effects();
    const atrexpand::file_effects& real = atrexpand::real_file_effects();
    using atrexpand::publish_mode;

    atrexpand::pending_image p;
    EXPECT_EQ(dry.create_pending(p, dir.path + "/", 0644, true), 0);
    bool written = false;
    EXPECT_EQ(dry.write_pending(p, [&](int) { written = true; return 0; }), 0);
    EXPECT_FALSE(written);
    EXPECT_EQ(dry.publish(p, dir.file("taken.atr"), publish_mode::never_replace), EEXIST);
    EXPECT_EQ(dry.publish(p, dir.file("free.atr"), publish_mode::never_replace), 0);
    EXPECT_EQ(dry.publish(p, dir.file("taken.atr"), publish_mode::replace), 0);
    EXPECT_EQ(listing(dir), before);

    // A real replacement of the folder fails: with the dry run's error.
    atrexpand::pending_image q;
    ASSERT_EQ(real.create_pending(q, dir.path + "/", 0644, false), 0);
    ASSERT_EQ(real.write_pending(q, [](int) { return 0; }), 0);
    int real_error = real.publish(q, dir.file("folder.atr"), publish_mode::replace);
    EXPECT_NE(real_error, 0);
    EXPECT_EQ(dry.publish(p, dir.file("folder.atr"), publish_mode::replace), real_error);
    EXPECT_EQ(listing(dir), before);
}

}  // namespace
