// The many forms over file effects that fail on demand: each change of the
// file system that can fail gives its kind and errno value in --json, the
// line says so (and that an image to be replaced stays), and nothing is left
// behind: the pending images take temporary names here, so a pending file
// that the run failed to remove would show.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "dos2_disk.h"
#include "expander_test_support.h"
#include "many/many_forms.h"
#include "platform/pending_image.h"

namespace {

using namespace expander_test;
using namespace testsupport;

const char* const good = "pass 80 @1 raw 11*128 @2 end";
const char* const other = "pass 80 @1 raw 22*128 @2 end";

enum class failing { make_folders, create_pending, write_pending, publish_exists, publish };

// The effect that fails, and with which errno value.
failing which = failing::create_pending;
int failure_errno = EACCES;

int folders(const std::string& path, atrexpand::folders_made& record) {
    if (which == failing::make_folders && path.find("sub") != std::string::npos) return failure_errno;
    return atrexpand::real_file_effects().make_folders(path, record);
}
int create(atrexpand::pending_image& p, const std::string& folder, unsigned mode, bool) {
    if (which == failing::create_pending) return failure_errno;
    return atrexpand::pending_create(p, folder, mode, false);
}
int write(atrexpand::pending_image& p, atrexpand::image_writer& w, const atrexpand::memory_image& m) {
    int err = atrexpand::real_file_effects().write_pending(p, w, m);
    return which == failing::write_pending ? failure_errno : err;
}
int write_file_bytes(atrexpand::pending_image& p, const std::uint8_t* data, std::size_t n) {
    int err = atrexpand::real_file_effects().write_bytes(p, data, n);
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
                                              write_file_bytes, publish, atrexpand::pending_discard};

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
                                           extract_case{"exists", failing::publish_exists, EEXIST, "exists"},
                                           extract_case{"name", failing::publish, EACCES, "create_failed"}),
                         row_name{});

}  // namespace
