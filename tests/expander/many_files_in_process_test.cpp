// The many forms' own code, run in the test process: the platform layer's
// pending images, with and without unnamed files, and a whole many-form run made to
// use temporary names, which the program itself uses only where the system
// has no unnamed files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "expander_test_support.h"
#include "many/many_forms.h"
#include "platform/file_effects.h"
#include "platform/pending_image.h"

namespace {

using namespace expander_test;
using namespace testsupport;

bool has_temporary_file(const temp_dir& d) {
    for (const std::string& n : listing(d))
        if (n.find(".atrexpand-") != std::string::npos) return true;
    return false;
}

// --- The platform layer's pending images, with and without unnamed files ---

class pending_images : public ::testing::TestWithParam<bool> {};

TEST_P(pending_images, are_named_complete_or_not_at_all) {
    const bool unnamed = GetParam();
    temp_dir dir;
    std::string folder = dir.path + "/";
    using atrexpand::publish_mode;
    struct {
        const char* what;
        bool taken;    // the name is taken before publication
        bool publish;  // else discarded
        publish_mode mode;
    } cases[] = {{"published", false, true, publish_mode::never_replace},
                 {"name taken", true, true, publish_mode::never_replace},
                 {"replacing", true, true, publish_mode::replace},
                 {"replacing nothing", false, true, publish_mode::replace},
                 {"discarded", false, false, publish_mode::never_replace}};
    for (const auto& c : cases) {
        std::string image = dir.file(std::string(c.what) + ".atr");
        if (c.taken) write_file(image, {5});
        atrexpand::pending_image p;
        ASSERT_EQ(atrexpand::pending_create(p, folder, 0640, unnamed), 0) << c.what;
        EXPECT_EQ(p.temp_name.empty(), unnamed) << c.what;
        ASSERT_EQ(::write(p.fd, "image", 5), 5) << c.what;
        ASSERT_EQ(::close(p.fd), 0) << c.what;
        p.fd = -1;
        const bool refused = c.taken && c.mode == publish_mode::never_replace;
        if (c.publish) {
            EXPECT_EQ(atrexpand::pending_publish(p, image, c.mode), refused ? EEXIST : 0) << c.what;
        } else {
            EXPECT_EQ(atrexpand::pending_discard(p), 0) << c.what;
        }
        EXPECT_FALSE(has_temporary_file(dir)) << c.what;
        EXPECT_EQ(p.fd, -1) << c.what;
        EXPECT_EQ(p.keep, -1) << c.what;
        if (refused) {
            EXPECT_EQ(read_file(image), (bytes{5})) << c.what;
        } else if (c.publish) {
            EXPECT_EQ(read_file(image), to_bytes("image")) << c.what;
            struct stat st;
            ASSERT_EQ(::stat(image.c_str(), &st), 0) << c.what;
            EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
        } else {
            EXPECT_FALSE(exists(image)) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, pending_images, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "unnamed" : "temporary_name");
                         });

// A whole run on temporary names: the images are the same, nothing else stays.
TEST(many_temporary_names, a_run_leaves_only_its_images) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    write_file(dir.file("t.dcm"), build_archive(first_part));
    atrexpand::request r;
    r.form = atrexpand::command_form::many;
    r.names = {dir.file("a"), dir.file("t")};
    // The real file effects but for the pending images, which always take
    // a temporary name.
    atrexpand::file_effects effects = atrexpand::real_file_effects();
    effects.create_pending = [](atrexpand::pending_image& p, const std::string& folder, unsigned mode, bool) {
        return atrexpand::pending_create(p, folder, mode, false);
    };
    atrexpand::many_run b;
    b.effects = &effects;
    b.console_out = atrexpand::collected_text();
    b.console_err = atrexpand::collected_text();
    EXPECT_EQ(atrexpand::run_many(r, atrexpand::walk_settings{}, b), 1);
    EXPECT_EQ(b.counts.expanded, 1u);
    EXPECT_EQ(b.counts.failed, 1u);
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"a.atr", "a.dcm", "t.dcm"}));
    EXPECT_EQ(read_file(dir.file("a.atr")), good_image());
}

}  // namespace
