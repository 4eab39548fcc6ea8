// What a run takes: --exclude leaves archives out by shell patterns on the
// path below the folder named, --files-from adds the names of a list; the
// images are those that the same archives named one by one give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

// The tree: each archive fills sector 1 with its own byte, so that each
// image tells which archive it came from.
struct tree_file {
    const char* path;  // below coll/
    int byte;
};

const tree_file tree[] = {
    {"a.dcm", 0x11},        {"b.bak.dcm", 0x22},   {"old/c.dcm", 0x33},
    {"new/d.dcm", 0x44},    {"new/old.dcm", 0x55}, {"new/deep/e.DCM", 0x66},
    {"with space.dcm", 0x77},
};

void put_tree(const temp_dir& dir) {
    for (const char* folder : {"coll", "coll/old", "coll/new", "coll/new/deep", "out"})
        ::mkdir(dir.file(folder).c_str(), 0755);
    for (const tree_file& f : tree) {
        char fill[8];
        std::snprintf(fill, sizeof fill, "%02X", f.byte);
        write_file(dir.file(std::string("coll/") + f.path),
                   build_archive(std::string("pass 80 @1 raw ") + fill + "*128 @2 end"));
    }
}

bytes image_of(int byte) {
    bytes image = blank_image(single_density);
    put_sector(image, 1, 128, bytes(128, static_cast<std::uint8_t>(byte)));
    return image;
}

// The images below out/, each of which must be that of the archive of its
// file name (the names in the tree differ), and their paths without ".atr".
std::vector<std::string> images_made(const temp_dir& dir) {
    std::vector<std::string> made;
    for (const std::string& entry : listing(dir)) {
        if (!entry.starts_with("out/") || !entry.ends_with(".atr")) continue;
        std::string place = entry.substr(4, entry.size() - 8);
        auto file_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
        const tree_file* from = std::find_if(std::begin(tree), std::end(tree), [&](const tree_file& f) {
            std::string p = file_of(f.path);
            return p.substr(0, p.rfind('.')) == file_of(place);
        });
        EXPECT_NE(from, std::end(tree)) << entry;
        if (from != std::end(tree)) {
            EXPECT_TRUE(same_image(read_file(dir.file(entry)), image_of(from->byte))) << entry;
        }
        made.push_back(place);
    }
    std::sort(made.begin(), made.end());
    return made;
}

struct selection_case {
    const char* name;
    std::vector<std::string> args;  // with -r --output-dir=out coll, or names
    std::vector<std::string> made;  // below out/, without ".atr", sorted
    std::string list = "";                       // the list file's bytes, when there is one
    std::optional<std::string> input = std::nullopt;  // standard input
};

void PrintTo(const selection_case& c, std::ostream* os) { *os << c.name; }

class selections : public ::testing::TestWithParam<selection_case> {};

TEST_P(selections, take_the_archives_that_the_same_names_would) {
    const selection_case& c = GetParam();
    temp_dir dir;
    put_tree(dir);
    if (!c.list.empty()) write_file(dir.file("list"), to_bytes(c.list));
    testsupport::run_options o;
    o.exec_path = ATREXPAND_PATH;
    o.argv = {ATREXPAND_PATH, "-q"};
    o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
    o.cwd = dir.path;
    o.input = c.input;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::to_string(c.made.size()) + " expanded, 0 skipped, 0 failed\n");
    EXPECT_EQ(images_made(dir), c.made);
}

const std::vector<std::string> mirrored = {"-r", "--output-dir=out", "coll"};

INSTANTIATE_TEST_SUITE_P(
    runs, selections,
    ::testing::Values(
        selection_case{"everything", mirrored, {"a", "b.bak", "new/d", "new/deep/e", "new/old", "old/c", "with space"}},
        // A name without '/' is any one name of the path: a folder's or the file's.
        selection_case{"a_folder_by_name", with(mirrored, {"--exclude=old"}),
                       {"a", "b.bak", "new/d", "new/deep/e", "new/old", "with space"}},
        selection_case{"files_by_pattern_anywhere", with(mirrored, {"--exclude", "*.bak.dcm", "--exclude=e.*"}),
                       {"a", "new/d", "new/old", "old/c", "with space"}},
        selection_case{"a_tail_of_the_path", with(mirrored, {"--exclude=new/*.dcm"}),
                       {"a", "b.bak", "new/deep/e", "old/c", "with space"}},
        selection_case{"star_stays_in_one_folder", with(mirrored, {"--exclude=/*/d.dcm"}),
                       {"a", "b.bak", "new/deep/e", "new/old", "old/c", "with space"}},
        selection_case{"double_star_crosses_folders", with(mirrored, {"--exclude=/new/**"}),
                       {"a", "b.bak", "old/c", "with space"}},
        selection_case{"anchored_at_the_folder_named", with(mirrored, {"--exclude=/old.dcm", "--exclude=/deep/"}),
                       {"a", "b.bak", "new/d", "new/deep/e", "new/old", "old/c", "with space"}},
        selection_case{"folders_only", with(mirrored, {"--exclude=old/", "--exclude=deep/"}),
                       {"a", "b.bak", "new/d", "new/old", "with space"}},
        selection_case{"brackets_and_query", with(mirrored, {"--exclude=[ab]*", "--exclude=[c-d].dcm"}),
                       {"new/deep/e", "new/old", "with space"}},
        // Names given are matched as given.
        selection_case{"names_given", {"--output-dir=out", "coll/a.dcm", "coll/b.bak.dcm", "--exclude=*.bak.dcm"}, {"a"}},
        // The names of a list, as if given in its order; with -r also folders.
        selection_case{"list_of_lines", {"--output-dir=out", "--files-from=list"}, {"a", "with space"},
                       "coll/a.dcm\r\n\ncoll/with space.dcm"},
        selection_case{"list_of_folders", {"-r", "--output-dir=out", "--files-from", "list", "--exclude=d.dcm"},
                       {"deep/e", "old"}, "coll/new\n"},
        selection_case{"list_with_nul_bytes", {"--files-from=list", "-0", "--output-dir=out"}, {"a", "with space"},
                       std::string("coll/a.dcm\0coll/with space.dcm\0", 30)},
        selection_case{"list_on_standard_input", {"--output-dir=out", "--files-from=-", "coll/a.dcm"},
                       {"a", "d"}, "", std::string("coll/new/d.dcm\n")}),
    row_name{});

TEST(selections_list, that_cannot_be_read_ends_the_run_before_anything_is_made) {
    temp_dir dir;
    put_tree(dir);
    std::vector<std::string> before = listing(dir);
    run_result r = run(ATREXPAND_PATH, {"--output-dir=new", "--files-from=nothere", "coll/a.dcm"}, dir.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, program_name + ": I can't read the list \"nothere\": No such file or directory\n");
    EXPECT_EQ(listing(dir), before);
}

}  // namespace
