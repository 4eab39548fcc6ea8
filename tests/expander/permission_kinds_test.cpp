// --json's error kinds that Unix permissions make happen, with the program
// run as user 65534 (for whom they count): a folder of the search that
// cannot be read, and an image that its folder does not let be created.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// The failed objects of a --json run, by archive name.
std::map<std::string, nlohmann::json> failures(const std::string& out) {
    std::map<std::string, nlohmann::json> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json o = nlohmann::json::parse(line);
        if (o.value("outcome", "") == "failed") found[o["archive"]] = o["error"];
    }
    return found;
}

TEST(permission_kinds, name_an_unreadable_folder_and_an_uncreated_image) {
    temp_dir dir;
    ::chmod(dir.path.c_str(), 0777);
    ::mkdir(dir.file("d").c_str(), 0777);
    ::mkdir(dir.file("d/closed").c_str(), 0777);
    ::mkdir(dir.file("d/locked").c_str(), 0777);
    write_file(dir.file("d/closed/hidden.dcm"), build_archive(good));
    write_file(dir.file("d/locked/x.dcm"), build_archive(good));
    for (const char* f : {"d/closed/hidden.dcm", "d/locked/x.dcm"}) ::chmod(dir.file(f).c_str(), 0644);
    ::chmod(dir.file("d/closed").c_str(), 0);
    ::chmod(dir.file("d/locked").c_str(), 0555);
    run_options o;
    o.argv = {ATREXPAND_PATH, "--json", "-r", "d"};
    o.cwd = dir.path;
    o.as_nobody = true;
    run_result r = run(o);
    ::chmod(dir.file("d/closed").c_str(), 0755);  // for the folder's removal
    EXPECT_EQ(r.exit_code, 1);
    std::map<std::string, nlohmann::json> f = failures(r.out);
    ASSERT_EQ(f.size(), 2u) << r.out;
    EXPECT_EQ(f["d/closed"]["kind"], "folder_unread");
    EXPECT_EQ(f["d/closed"]["errno"], EACCES);
    EXPECT_EQ(f["d/locked/x.dcm"]["kind"], "create_failed");
    EXPECT_EQ(f["d/locked/x.dcm"]["errno"], EACCES);
}

}  // namespace
