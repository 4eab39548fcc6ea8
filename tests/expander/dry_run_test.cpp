// -n: every many form decides as its real run does and changes nothing. Over
// a tree with a new, an up-to-date, a differing, a damaged and a foreign
// entry, the dry run leaves every entry as it was (content, size, mode and
// time stamp), says line for line what the real run then does, but for the
// verbs, and ends with the real run's exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;
namespace fs = std::filesystem;

const char* const other = "pass 80 @1 raw 22*128 @2 end";
// Data far into the disk, past any buffer of the writer's.
const char* const far = "pass 80 @1 raw 11*128 @700 raw 22*128 @701 end";

// Every entry below the folder: its type, size, mode, time stamp and bytes.
std::string snapshot(const temp_dir& d) {
    std::vector<std::string> rows;
    for (const auto& e : fs::recursive_directory_iterator(d.path)) {
        std::ostringstream row;
        auto st = e.symlink_status();
        row << fs::relative(e.path(), d.path).generic_string() << ' ' << static_cast<int>(st.type()) << ' '
            << static_cast<unsigned>(st.permissions()) << ' '
            << e.last_write_time().time_since_epoch().count();
        if (st.type() == fs::file_type::regular) {
            bytes b = read_file(e.path().string());
            row << ' ' << b.size() << ' ' << std::string(b.begin(), b.end());
        }
        rows.push_back(row.str());
    }
    std::sort(rows.begin(), rows.end());
    std::string all;
    for (const auto& r : rows) all += r + "\n";
    return all;
}

// The tree: a new archive, one with its image, one whose image differs, one
// with a folder in its image's place, a damaged one, a file that is no
// archive, and a folder below.
void make_tree(const temp_dir& d) {
    write_file(d.file("new.dcm"), build_archive(far));
    write_file(d.file("same.dcm"), build_archive(good));
    bytes image = blank_image(single_density);
    put_sector(image, 1, 128, fill(128, 0x11));
    write_file(d.file("same.atr"), image);
    write_file(d.file("differs.dcm"), build_archive(other));
    write_file(d.file("differs.atr"), image);
    write_file(d.file("broken.dcm"), build_archive(first_part));
    write_file(d.file("foreign.dcm"), bytes{'t', 'e', 'x', 't', '\n'});
    // A folder in the image's place: no image, and no rename replaces it.
    write_file(d.file("folder.dcm"), build_archive(good));
    fs::create_directory(d.file("folder.atr"));
    fs::create_directory(d.file("sub"));
    write_file(d.file("sub/deep.dcm"), build_archive(good));
    // A time stamp that no run of today can give.
    for (const auto& e : fs::recursive_directory_iterator(d.path))
        fs::last_write_time(e.path(), fs::file_time_type{} + std::chrono::hours(24 * 365 * 40));
}

// The dry run's words as the real run says them.
std::string as_real(const std::string& lines) {
    const std::string expand = ": would expand to ", replace = ": would replace ", differs = ", the image that differs";
    std::istringstream in(lines);
    std::string line, out;
    while (std::getline(in, line)) {
        if (std::size_t at = line.find(expand); at != std::string::npos) {
            line.replace(at, expand.size(), ": expanded to ");
        } else if (std::size_t from = line.find(replace); from != std::string::npos && line.ends_with(differs)) {
            std::string image = line.substr(from + replace.size(), line.size() - differs.size() - from - replace.size());
            line = line.substr(0, from) + ": expanded to " + image + ", replacing the image that differed";
        }
        out += line + "\n";
    }
    return out;
}

// The JSON objects with their "dry_run" member taken out (which each one must have).
std::string without_dry_run(const std::string& lines) {
    std::istringstream in(lines);
    std::string line, out;
    while (std::getline(in, line)) {
        nlohmann::json o = nlohmann::json::parse(line);
        nlohmann::json& where = o.contains("summary") ? o["summary"] : o;
        EXPECT_EQ(where.value("dry_run", false), true) << line;
        where.erase("dry_run");
        out += o.dump() + "\n";
    }
    return out;
}

std::string as_dumped(const std::string& lines) {
    std::istringstream in(lines);
    std::string line, out;
    while (std::getline(in, line)) out += nlohmann::json::parse(line).dump() + "\n";
    return out;
}

struct dry_case {
    const char* name;
    std::vector<std::string> args;  // without -n
};

class dry_run : public ::testing::TestWithParam<dry_case> {};

TEST_P(dry_run, changes_nothing_and_says_what_the_real_run_does) {
    temp_dir dir;
    make_tree(dir);
    std::string before = snapshot(dir);
    std::vector<std::string> dry_args = GetParam().args;
    dry_args.insert(dry_args.begin(), "-n");
    run_result dry = run(ATREXPAND_PATH, dry_args, dir.path);
    EXPECT_EQ(snapshot(dir), before);
    run_result real = run(ATREXPAND_PATH, GetParam().args, dir.path);
    EXPECT_NE(snapshot(dir), before);  // the real run made something
    EXPECT_EQ(dry.exit_code, real.exit_code);
    EXPECT_EQ(real.exit_code, 1);  // the damaged and foreign archives, the differing image without -f
    bool json = std::find(dry_args.begin(), dry_args.end(), "--json") != dry_args.end();
    if (json)
        EXPECT_EQ(without_dry_run(dry.out), as_dumped(real.out));
    else
        EXPECT_EQ(as_real(dry.out), real.out);
    EXPECT_EQ(dry.err, real.err);
}

const std::vector<std::string> flat = {"new", "same", "differs", "folder", "broken", "foreign", "sub/deep"};

INSTANTIATE_TEST_SUITE_P(
    forms, dry_run,
    ::testing::Values(dry_case{"many", with({"-m"}, flat)}, dry_case{"many_replacing", with({"-m", "-f"}, flat)},
                      dry_case{"output_dir", with({"--output-dir=out/inner"}, flat)},
                      dry_case{"recursive", {"-r", "."}}, dry_case{"recursive_replacing", {"-r", "-F", "."}},
                      dry_case{"recursive_mirrored", {"-r", "--output-dir", "mirror", "."}},
                      dry_case{"quiet", {"-q", "-r", "-f", "."}}, dry_case{"json", {"--json", "-r", "."}},
                      dry_case{"json_replacing", with({"--json", "-f", "-m"}, flat)}),
    row_name{});

// The single form's image is its point: -n there is a usage error; so it is
// beside -t and -l, which write nothing anyway.
TEST(dry_run_switch, is_for_the_forms_that_make_many_images) {
    temp_dir dir;
    write_file(dir.file("a.dcm"), build_archive(good));
    const std::string alone = " goes only with -m, --output-dir, -r, -f, --json, --join or -x";
    for (const auto& [args, problem] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-n", "a.dcm"}, "-n" + alone},
             {{"--dry-run", "a.dcm", "b.atr"}, "--dry-run" + alone},
             {{"-n", "-t", "a"}, "-t and -n do not go together"},
             {{"-l", "--dry-run", "a"}, "-l and --dry-run do not go together"}}) {
        run_result r = run(ATREXPAND_PATH, args, dir.path);
        EXPECT_EQ(r.exit_code, 1) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, refused(problem));
    }
    run_result r = run(ATREXPAND_PATH, {"--dry-run", "-N", "-m", "a"}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "a.dcm: would expand to a.atr\n1 expanded, 0 skipped, 0 failed\n");
    EXPECT_EQ(listing(dir), std::vector<std::string>{"a.dcm"});
}

}  // namespace
