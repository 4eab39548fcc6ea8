// No user file is lost: over many random archives, good and bad, and command
// lines, good and bad, in a folder full of the user's files, links among
// them, the programs change nothing but their image. atrexpand only ever
// adds its image; PARTCONV changes only the file it was told to write, and
// never the archive, whatever names lead to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "agreeable_archive.h"
#include "files.h"
#include "hardening_support.h"
#include "process.h"

namespace {

using namespace hardening;
using namespace testsupport;

// The user's folder: the archive, files and folders of theirs, and links.
void make_user_folder(const temp_dir& dir, const bytes& archive) {
    write_file(dir.file("a.dcm"), archive);
    write_file(dir.file("keep.txt"), to_bytes("the user's notes"));
    write_file(dir.file("old.atr"), bytes(1000, 0x5A));
    write_file(dir.file("ro.atr"), to_bytes("read-only"));
    ::chmod(dir.file("ro.atr").c_str(), 0444);
    ::mkdir(dir.file("sub").c_str(), 0755);
    write_file(dir.file("sub/inner.txt"), to_bytes("inside"));
    ::link(dir.file("a.dcm").c_str(), dir.file("hard.dcm").c_str());
    ::symlink("a.dcm", dir.file("sym.dcm").c_str());
    ::symlink("keep.txt", dir.file("symkeep.txt").c_str());
    ::symlink("nowhere.atr", dir.file("dangling.atr").c_str());
}

// A random archive: a good one, or one made bad by a cut, changed bytes, an
// inserted byte, or bytes that are no archive at all.
bytes random_archive(std::mt19937_64& rng) {
    random_choices choices(rng());
    bytes b = agreeable_archive(choices);
    auto at = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng); };
    switch (rng() % 6) {
        case 0: break;
        case 1: b.resize(at(b.size())); break;
        case 2:
            for (int i = 0; i < 3; ++i) b[at(b.size() - 1)] = static_cast<std::uint8_t>(rng());
            break;
        case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at(b.size())), static_cast<std::uint8_t>(rng())); break;
        case 4:
            b.resize(at(300));
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
            break;
        case 5: b[0] = 0xF9; break;
    }
    return b;
}

struct command {
    std::vector<std::string> args;
    std::set<std::string> may_change;  // what the run may create or write, by path in the folder
};

// atrexpand: at most the derived image name appears, and only when it was free.
const command atrexpand_commands[] = {
    {{"-q", "a"}, {"a.atr"}},
    {{"a.dcm", "b"}, {"b.atr"}},
    {{"-q", "a.dcm", "new.img"}, {"new.img"}},
    {{"-q", "hard"}, {"hard.atr"}},
    {{"sym.dcm", "sub/new"}, {"sub/new.atr"}},
    {{"a.dcm", "a.dcm"}, {}},
    {{"a.dcm", "./a.dcm"}, {}},
    {{"a.dcm", "hard.dcm"}, {}},
    {{"a.dcm", "sym.dcm"}, {}},
    {{"a.dcm", "old"}, {}},
    {{"a.dcm", "keep.txt"}, {}},
    {{"a.dcm", "ro"}, {}},
    {{"a.dcm", "dangling"}, {}},
    {{"a.dcm", "symkeep.txt"}, {}},
    {{"a.dcm", "sub"}, {"sub.atr"}},
    {{"a.dcm", "sub/"}, {"sub/.atr"}},
    {{"a.dcm", "missing/new"}, {}},
    {{"missing"}, {}},
    {{"--", "-q"}, {}},
    {{"-z", "a"}, {}},
    {{}, {}},
    {{"a", "b", "c"}, {}},
};

// PARTCONV: the file it was told to write (through a link: the link's
// target), never the archive under any of its names.
const command partconv_commands[] = {
    {{"a.dcm", "b.atr"}, {"b.atr"}},
    {{"a.dcm", "old.atr"}, {"old.atr"}},
    {{"hard.dcm", "keep.txt"}, {"keep.txt"}},
    {{"sym.dcm", "symkeep.txt"}, {"keep.txt"}},
    {{"a.dcm", "dangling.atr"}, {"nowhere.atr"}},
    {{"a.dcm", "sub/new.atr"}, {"sub/new.atr"}},
    {{"a.dcm", "a.dcm"}, {}},
    {{"a.dcm", "./a.dcm"}, {}},
    {{"./a.dcm", "sub/../a.dcm"}, {}},
    {{"a.dcm", "hard.dcm"}, {}},
    {{"hard.dcm", "a.dcm"}, {}},
    {{"a.dcm", "sym.dcm"}, {}},
    {{"sym.dcm", "hard.dcm"}, {}},
    {{"a.dcm", "ro.atr"}, {}},
    {{"a.dcm", "sub"}, {}},
    {{"a.dcm", "missing/x.atr"}, {}},
    {{"missing.dcm", "b.atr"}, {}},
    {{"a.dcm"}, {}},
    {{}, {}},
    {{"a.dcm", "b.atr", "c.atr"}, {}},
};

std::string describe(const command& c) {
    std::string s;
    for (const std::string& a : c.args) s += " '" + a + "'";
    return s;
}

// Compares the folder before and after a run: only `may_change` may differ.
void expect_only(const snapshot& before, const snapshot& after, const std::set<std::string>& may_change,
                 const std::string& what) {
    for (const auto& [path, e] : before) {
        auto it = after.find(path);
        if (it == after.end()) {
            ADD_FAILURE() << what << ": " << path << " was removed";
        } else if (!(it->second == e) && !may_change.count(path)) {
            ADD_FAILURE() << what << ": " << path << " was changed";
        } else if (may_change.count(path) && it->second.inode != e.inode) {
            ADD_FAILURE() << what << ": " << path << " was replaced by another file";
        }
    }
    for (const auto& [path, e] : after)
        if (!before.count(path) && !may_change.count(path)) ADD_FAILURE() << what << ": " << path << " was created";
}

TEST(no_file_lost, random_archives_and_command_lines) {
    // Fewer in the sanitizer build, where each run costs ten times as much.
    const int cases = sanitized_programs() ? 120 : 300;
    int succeeded[2] = {0, 0}, failed[2] = {0, 0};
    for (int i = 0; i < cases; ++i) {
        std::mt19937_64 rng(5000 + i);
        bytes archive = random_archive(rng);
        bool atr = i % 2 == 0;
        const command& c = atr ? atrexpand_commands[rng() % std::size(atrexpand_commands)]
                               : partconv_commands[rng() % std::size(partconv_commands)];
        temp_dir dir;
        make_user_folder(dir, archive);
        snapshot before = take_snapshot(dir.path);

        run_options o;
        o.argv = {atr ? ATREXPAND_PATH : PARTCONV_PATH};
        o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
        o.cwd = dir.path;
        o.input = "\n\n";
        o.timeout_seconds = 20;
        run_result r = run(o);

        std::string what = std::string("case ") + std::to_string(i) + (atr ? ", atrexpand" : ", PARTCONV") + describe(c);
        EXPECT_FALSE(r.timed_out) << what;
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(read_file(dir.file("a.dcm")), archive) << what << ": the archive changed";
        snapshot after = take_snapshot(dir.path);
        expect_only(before, after, c.may_change, what);
        // A run that names no image it may write never succeeds.
        if (c.may_change.empty()) {
            EXPECT_NE(r.exit_code, 0) << what;
        }
        ++(r.exit_code == 0 ? succeeded : failed)[atr];
    }
    // Both programs must have met good runs and bad ones.
    for (int p = 0; p < 2; ++p) {
        EXPECT_GE(succeeded[p], 3) << p;
        EXPECT_GE(failed[p], 3) << p;
    }
}

}  // namespace
