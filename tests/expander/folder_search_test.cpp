// The recursive form's system parts in-process: the archives below a named
// folder in their order with the folders that mirror them, links and
// unreadable folders, the folders made for a mirrored tree, and the
// terminal's width.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files.h"
#include "many/folder_search.h"
#include "platform/make_folders.h"
#include "platform/terminal_width.h"

namespace {

using testsupport::temp_dir;
using testsupport::write_file;

// One result of a walk, its path relative to the test's folder.
struct result {
    std::string path;
    std::string relative_folder;
    int error = 0;
    bool operator==(const result&) const = default;
};

void PrintTo(const result& r, std::ostream* os) {
    *os << "{" << r.path << ", \"" << r.relative_folder << "\"";
    if (r.error) *os << ", " << std::strerror(r.error);
    *os << "}";
}

struct walked {
    int start = 0;  // what folder_search_start returned
    std::vector<result> results;
};

// Walks `named` (relative to the folder) to its end.
walked walk(const temp_dir& dir, const std::string& named) {
    walked w;
    atrexpand::folder_search fw;
    w.start = atrexpand::folder_search_start(fw, dir.path + "/" + named);
    if (w.start) return w;
    atrexpand::found_archive found;
    while (atrexpand::folder_search_next(fw, found)) {
        std::string path = found.path.substr(0, dir.path.size() + 1) == dir.path + "/"
                               ? found.path.substr(dir.path.size() + 1)
                               : found.path;
        w.results.push_back(result{path, found.relative_folder, found.error});
    }
    return w;
}

void make_folder(const temp_dir& dir, const std::string& name) {
    ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0) << name << ": " << std::strerror(errno);
}
void make_file(const temp_dir& dir, const std::string& name) { write_file(dir.file(name), {1, 2, 3}); }
void make_link(const temp_dir& dir, const std::string& name, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name << ": " << std::strerror(errno);
}

std::string error_text(int e) { return e ? std::strerror(e) : "0"; }

// --- What a walk takes, and in which order --------------------------------

// Names in byte order within each folder, a subfolder entered where its
// name falls: "a" (a folder) before "a-b" before "a.dcm" before "a0.dcm",
// capitals before small letters. A sort of whole paths would put "a.dcm"
// before "a/x.DCM" ('.' is 0x2E, '/' 0x2F) and "a-b/q.dcm" before both.
TEST(folder_search, takes_archives_depth_first_in_byte_order_of_each_folder) {
    temp_dir dir;
    make_folder(dir, "d");
    for (const char* f : {"d/a", "d/a/deeper", "d/a-b", "d/Z", "d/empty", "d/only_text"}) make_folder(dir, f);
    for (const char* f : {"d/a.dcm", "d/a0.dcm", "d/B.dcm", "d/a/x.DCM", "d/a/deeper/y.Dcm", "d/a-b/q.dcm", "d/Z/z.dcm",
                          "d/.hidden.dcm"})
        make_file(dir, f);
    // Not archives by their names.
    for (const char* f : {"d/readme.txt", "d/b.dcmx", "d/dcm", "d/a/x.dcm.txt", "d/only_text/notes", "d/c.dc"})
        make_file(dir, f);
    walked w = walk(dir, "d");
    ASSERT_EQ(w.start, 0);
    EXPECT_EQ(w.results, (std::vector<result>{
                             {"d/.hidden.dcm", ""},
                             {"d/B.dcm", ""},
                             {"d/Z/z.dcm", "Z"},
                             {"d/a/deeper/y.Dcm", "a/deeper"},
                             {"d/a/x.DCM", "a"},
                             {"d/a-b/q.dcm", "a-b"},
                             {"d/a.dcm", ""},
                             {"d/a0.dcm", ""},
                         }));
}

// Each result's relative folder is the part of its path between the named
// folder and its name, so that an output folder joined with it mirrors the
// tree, however the folder was named.
struct named_case {
    const char* name;
    const char* named;  // as the user gave it, relative to the test's folder
    int start;          // what folder_search_start returns
    std::vector<result> results;
};

void PrintTo(const named_case& c, std::ostream* os) { *os << c.name; }

class folder_search_named : public ::testing::TestWithParam<named_case> {};

TEST_P(folder_search_named, are_taken_as_the_user_named_them) {
    const named_case& c = GetParam();
    temp_dir dir;
    make_folder(dir, "disks");
    make_folder(dir, "disks/a");
    make_file(dir, "disks/a/x.dcm");
    make_file(dir, "disks/y.dcm");
    make_file(dir, "game.bin");
    make_link(dir, "via_link", "disks");
    make_link(dir, "file_link", "game.bin");
    walked w = walk(dir, c.named);
    EXPECT_EQ(error_text(w.start), error_text(c.start));
    EXPECT_EQ(w.results, c.results);
}

INSTANTIATE_TEST_SUITE_P(
    paths, folder_search_named,
    ::testing::Values(
        named_case{"a_folder", "disks", 0, {{"disks/a/x.dcm", "a"}, {"disks/y.dcm", ""}}},
        named_case{"a_folder_with_a_trailing_separator", "disks/", 0, {{"disks/a/x.dcm", "a"}, {"disks/y.dcm", ""}}},
        named_case{"a_subfolder", "disks/a", 0, {{"disks/a/x.dcm", ""}}},
        named_case{"a_link_to_a_folder", "via_link", 0, {{"via_link/a/x.dcm", "a"}, {"via_link/y.dcm", ""}}},
        named_case{"a_file_of_any_name", "game.bin", 0, {{"game.bin", ""}}},
        named_case{"a_link_to_a_file", "file_link", 0, {{"file_link", ""}}},
        named_case{"an_archive_inside", "disks/a/x.dcm", 0, {{"disks/a/x.dcm", ""}}},
        named_case{"a_file_with_a_trailing_separator", "game.bin/", ENOTDIR, {}},
        named_case{"a_missing_name", "nothing", ENOENT, {}}),
    [](const ::testing::TestParamInfo<named_case>& info) { return std::string(info.param.name); });

// Links inside the named folder: one to a folder is never entered (here it
// would loop), one to a file is taken by its own name, a dangling one is
// taken so that opening it says why it fails; a folder named *.dcm is
// entered, not taken; a pipe is never taken (opening it would wait).
TEST(folder_search, takes_links_to_files_and_never_enters_links_to_folders) {
    temp_dir dir;
    make_folder(dir, "d");
    make_folder(dir, "d/real");
    make_file(dir, "d/real/r.dcm");
    make_file(dir, "outside.bin");
    make_link(dir, "d/loop", ".");
    make_link(dir, "d/loop.dcm", ".");
    make_link(dir, "d/elsewhere", dir.path);
    make_link(dir, "d/to_file.dcm", "real/r.dcm");
    make_link(dir, "d/to_outside.DCM", "../outside.bin");
    make_link(dir, "d/to_file_not_named", "real/r.dcm");
    make_link(dir, "d/dangling.dcm", "gone");
    make_folder(dir, "d/folder.dcm");
    make_file(dir, "d/folder.dcm/f.dcm");
    ASSERT_EQ(::mkfifo(dir.file("d/pipe.dcm").c_str(), 0644), 0);
    walked w = walk(dir, "d");
    ASSERT_EQ(w.start, 0);
    EXPECT_EQ(w.results, (std::vector<result>{
                             {"d/dangling.dcm", ""},
                             {"d/folder.dcm/f.dcm", "folder.dcm"},
                             {"d/real/r.dcm", "real"},
                             {"d/to_file.dcm", ""},
                             {"d/to_outside.DCM", ""},
                         }));
}

// A folder met inside itself, here through a bind mount, is not entered
// again: the walk ends. Needs root for the mount.
TEST(folder_search, never_enters_a_folder_inside_itself) {
    temp_dir dir;
    make_folder(dir, "d");
    make_folder(dir, "d/sub");
    make_folder(dir, "d/sub/loop");
    make_file(dir, "d/x.dcm");
    make_file(dir, "d/sub/y.dcm");
    struct bind_mount {
        std::string at;
        bool mounted = false;
        ~bind_mount() {
            if (mounted) ::umount2(at.c_str(), MNT_DETACH);  // before the folder goes, or its removal would recurse
        }
    } loop{dir.file("d/sub/loop")};
    loop.mounted = ::geteuid() == 0 && ::mount(dir.file("d").c_str(), loop.at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!loop.mounted) GTEST_SKIP() << "a bind mount needs root";
    walked w = walk(dir, "d");
    ASSERT_EQ(w.start, 0);
    EXPECT_EQ(w.results, (std::vector<result>{{"d/sub/y.dcm", "sub"}, {"d/x.dcm", ""}}));
}

// A folder that cannot be read is a result of its own, with the reason,
// and the walk goes on after it: in a folder that cannot be opened and in
// one that can be listed but not entered. The walk runs as user 65534 when
// the tests run as root, for whom permissions do not count.
TEST(folder_search, reports_an_unreadable_folder_and_goes_on) {
    temp_dir dir;
    ::chmod(dir.path.c_str(), 0755);
    make_folder(dir, "d");
    make_folder(dir, "d/locked");
    make_file(dir, "d/locked/hidden.dcm");
    make_folder(dir, "d/listed");
    make_folder(dir, "d/listed/inner");
    make_file(dir, "d/listed/inner/i.dcm");
    make_file(dir, "d/m.dcm");
    make_folder(dir, "d/z");
    make_file(dir, "d/z/z.dcm");
    ::chmod(dir.file("d/locked").c_str(), 0);
    ::chmod(dir.file("d/listed").c_str(), 0444);

    // The child walks and sends each result as "error relative path\n".
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgid(65534) < 0 || ::setuid(65534) < 0)) ::_exit(2);
        walked w = walk(dir, "d");
        std::string text = std::to_string(w.start) + "\n";
        for (const result& r : w.results)
            text += std::to_string(r.error) + " " + r.relative_folder + " " + r.path + "\n";
        ::_exit(::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the walking child failed: " << status;
    std::string eacces = std::to_string(EACCES);
    EXPECT_EQ(text, "0\n" +                                           // the start
                        eacces + " listed d/listed/inner\n" +         // listed, but not to be entered
                        eacces + "  d/locked\n" +                     // not to be opened
                        "0  d/m.dcm\n"
                        "0 z d/z/z.dcm\n");
}

// Only the folders on the way down are held, each with only the names
// that may be taken: a walk over many archives holds a few folders' names,
// never all of them.
TEST(folder_search, holds_only_the_folders_on_the_way_down) {
    temp_dir dir;
    make_folder(dir, "d");
    constexpr int folders = 30, archives = 20;
    for (int f = 0; f < folders; ++f) {
        std::string folder = "d/f" + std::to_string(100 + f);
        make_folder(dir, folder);
        make_folder(dir, folder + "/inner");
        for (int a = 0; a < archives; ++a) {
            make_file(dir, folder + "/inner/" + std::to_string(a) + ".dcm");
            make_file(dir, folder + "/" + std::to_string(a) + ".txt");
        }
    }
    atrexpand::folder_search fw;
    ASSERT_EQ(atrexpand::folder_search_start(fw, dir.file("d")), 0);
    atrexpand::found_archive found;
    std::size_t results = 0, most_held = 0, deepest = 0;
    while (atrexpand::folder_search_next(fw, found)) {
        ++results;
        std::size_t held = 0;
        for (const atrexpand::folder_listing& l : fw.stack) held += l.entries.size();
        most_held = std::max(most_held, held);
        deepest = std::max(deepest, fw.stack.size());
    }
    EXPECT_EQ(results, static_cast<std::size_t>(folders * archives));
    EXPECT_EQ(deepest, 3u);                                            // d, d/fN, d/fN/inner
    // The named folder's names and the widest folder of each level below.
    EXPECT_LE(most_held, static_cast<std::size_t>(folders + (1 + archives) + archives));
}

TEST(folder_search_extension, is_dcm_in_any_case_after_a_dot) {
    for (const char* name : {"x.dcm", "x.DCM", "x.Dcm", "x.dCm", ".dcm", "a.b.dcm"})
        EXPECT_TRUE(atrexpand::has_archive_extension(name)) << name;
    for (const char* name : {"dcm", "xdcm", "x.dcm.", "x.dcmx", "x.dc", "x.atr", "", "x.d\xc3\x87m"})
        EXPECT_FALSE(atrexpand::has_archive_extension(name)) << name;
}

// --- Folders for a mirrored tree ------------------------------------------

struct make_case {
    const char* name;
    void (*setup)(const temp_dir& dir);
    const char* path;  // relative to the test's folder
    int expected;
    const char* folder;  // a folder there afterwards, or nullptr
};

void PrintTo(const make_case& c, std::ostream* os) { *os << c.name; }

class make_folders : public ::testing::TestWithParam<make_case> {};

TEST_P(make_folders, makes_what_is_missing_and_refuses_what_is_in_the_way) {
    const make_case& c = GetParam();
    temp_dir dir;
    c.setup(dir);
    mode_t old_mask = ::umask(027);
    int got = atrexpand::make_folders(dir.file(c.path));
    ::umask(old_mask);
    EXPECT_EQ(error_text(got), error_text(c.expected));
    if (c.folder) {
        struct stat st;
        ASSERT_EQ(::stat(dir.file(c.folder).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

void nothing(const temp_dir&) {}
void a_folder(const temp_dir& d) { make_folder(d, "a"); }
void a_file(const temp_dir& d) { make_file(d, "a"); }
void a_link_to_a_folder(const temp_dir& d) {
    make_folder(d, "real");
    make_link(d, "a", "real");
}

INSTANTIATE_TEST_SUITE_P(
    cases, make_folders,
    ::testing::Values(make_case{"nested_missing_folders", nothing, "a/b/c", 0, "a/b/c"},
                      make_case{"with_a_trailing_separator", nothing, "a/b/", 0, "a/b"},
                      make_case{"with_doubled_separators", nothing, "a//b", 0, "a/b"},
                      make_case{"inside_an_existing_folder", a_folder, "a/b", 0, "a/b"},
                      make_case{"an_existing_folder", a_folder, "a", 0, "a"},
                      make_case{"through_a_link_to_a_folder", a_link_to_a_folder, "a/b", 0, "real/b"},
                      make_case{"a_link_to_a_folder", a_link_to_a_folder, "a", 0, "real"},
                      make_case{"an_existing_file", a_file, "a", EEXIST, nullptr},
                      make_case{"through_a_file", a_file, "a/b/c", ENOTDIR, nullptr}),
    [](const ::testing::TestParamInfo<make_case>& info) { return std::string(info.param.name); });

// Each folder made, the parents too, has 0777 less the umask.
TEST(make_folders_mode, is_full_less_the_umask) {
    temp_dir dir;
    mode_t old_mask = ::umask(027);
    int got = atrexpand::make_folders(dir.file("a/b"));
    ::umask(old_mask);
    ASSERT_EQ(got, 0);
    for (const char* f : {"a", "a/b"}) {
        struct stat st;
        ASSERT_EQ(::stat(dir.file(f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u) << f;
    }
}

TEST(make_folders_mode, refuses_an_empty_path) { EXPECT_EQ(atrexpand::make_folders(""), ENOENT); }

// Many makers of one tree at once: each finds the folders that the others
// made meanwhile and succeeds.
TEST(make_folders_race, every_concurrent_maker_succeeds) {
    temp_dir dir;
    for (int round = 0; round < 20; ++round) {
        std::string path = dir.file("r" + std::to_string(round) + "/a/b/c/d/e/f");
        std::vector<int> results(8, -1);
        std::vector<std::thread> makers;
        for (int& r : results) makers.emplace_back([&r, &path] { r = atrexpand::make_folders(path); });
        for (std::thread& t : makers) t.join();
        for (int r : results) EXPECT_EQ(error_text(r), "0") << path;
    }
}

// --- The terminal's width -------------------------------------------------

TEST(terminal_width, is_the_columns_of_the_terminal) {
    int master = -1, slave = -1;
    winsize size = {};
    size.ws_row = 40;
    size.ws_col = 123;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    EXPECT_EQ(atrexpand::terminal_width(slave), 123u);
    size.ws_col = 57;
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(atrexpand::terminal_width(slave), 57u);
    size.ws_col = 0;  // a terminal that does not know its width
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(atrexpand::terminal_width(slave), 0u);
    ::close(slave);
    ::close(master);
}

TEST(terminal_width, is_zero_for_what_is_no_terminal) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    EXPECT_EQ(atrexpand::terminal_width(p[0]), 0u);
    EXPECT_EQ(atrexpand::terminal_width(p[1]), 0u);
    ::close(p[0]);
    ::close(p[1]);
    int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    EXPECT_EQ(atrexpand::terminal_width(null), 0u);
    ::close(null);
    EXPECT_EQ(atrexpand::terminal_width(-1), 0u);
}

}  // namespace
