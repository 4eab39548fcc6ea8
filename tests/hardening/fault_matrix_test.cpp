// The fault matrix: each program runs under strace, which fails one of its
// system calls with ENOSPC, EIO, EACCES or EINTR; every call of each kind in
// turn. A hard error must never pass as success: no exit 0, no success line,
// and a message. An interrupted call must change nothing the user sees: the
// same image, console output and exit code as a run without faults. In every
// run the archive and every other file in the folder stay as they were. A
// failed status call (PARTCONV's test whether the image is the archive) also
// leaves the image as it was: not created, not emptied.
//
// atrexpand's many forms run on three archives, one of whose images exists
// already and is what its archive gives, on both of their image paths:
// unnamed files, and temporary names (forced with without-unnamed-files,
// which refuses every O_TMPFILE open as a file system without them does),
// which move to the image's name with a rename that never replaces or, where
// the file system refuses that (renameat2 failing with EINVAL in every run),
// with link() and unlink(); and on unnamed files once more with that image
// differing from its archive. The images made in memory run too: -f over
// that differing image, and --json on temporary names. After each fault: an
// archive's "expanded" line (or JSON object) only with its image complete
// and equal under its name, "replaced" only over an image that differed,
// "up to date" only for an image that was there, is what its archive gives
// and stays as it was, exit 0 only when every archive expanded or was up to
// date, a failed archive's line on standard error, no image of it and the
// image that was there as it was, and no temporary name left that the run
// does not name on standard error.
//
// Calls are counted from the program's own first one. A fault-free run traced
// with -y shows which calls the dynamic loader makes before main (on
// ld.so.cache and the shared libraries; the programs carry the C++ runtime,
// so that is only libc): those come first, and their count is added to the
// when= of the injection. The call to fail is traced too, into a file of its
// own: strace fails only calls that it traces (with trace=none it fails
// none), and the trace shows which call it failed.
//
// By default the sweep covers a small built archive. FAULT_MATRIX_ARCHIVE,
// an absolute path, names another one that both programs convert fully (the
// real archive, say) to sweep every call of that run instead.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "hardening_support.h"
#include "process.h"
#include "runtime_report.h"

namespace {

using namespace testsupport;

// Every block form that both programs decode alike, sequential sectors and
// jumps, in two passes: a few calls of each kind, a few hundred runs in all.
const char* const archive_description = R"(
    pass 01 @1
    raw+   11*128
    runs+  02 aa bb 40 cc 80 dd*64
    tail+  40 ee*64
    head   10 ff 01+16 @200
    repeat @201
    raw    22*128 @202
    end
    pass 82 @300
    raw+   33*128
    repeat @5
    end
)";

// The many forms' archive that ends inside its pass: its image is discarded.
const char* const cut_archive_description = "pass 01 @1 raw+ 11*128 raw+ 22*128";

enum class program {
    atrexpand,
    partconv,
    partconv_old_image,
    partconv_same_file,
    many_unnamed,      // atrexpand -m a b c, c.atr there already and up to date: unnamed files
    many_temporary,    // the same on temporary names, renamed without replacing
    many_linked,       // the same where only link() and unlink() serve
    many_differing,    // atrexpand -m a b c on unnamed files, c.atr there and differing
    many_discarding,   // atrexpand -m a d on temporary names, d.dcm cut short
    many_replacing,    // atrexpand -fm a b c, c.atr there and differing: c's image made in memory
    many_json,         // atrexpand --json -m a b c on temporary names, c.atr up to date: every image made in memory
    many_folders,      // atrexpand -r --output-dir out d on temporary names: a tree, its folders made
};

bool many_form(program p) { return p >= program::many_unnamed; }

struct row {
    program prog;
    const char* call;
    int error;
    bool keeps_image = false;  // after a hard error the image is as it was before the run
};

const char* name_of(program p) {
    switch (p) {
        case program::atrexpand: return "atrexpand";
        case program::partconv: return "PARTCONV";
        case program::partconv_old_image: return "PARTCONV_old_image";
        case program::partconv_same_file: return "PARTCONV_same_file";
        case program::many_unnamed: return "many_unnamed";
        case program::many_temporary: return "many_temporary";
        case program::many_linked: return "many_linked";
        case program::many_differing: return "many_differing";
        case program::many_discarding: return "many_discarding";
        case program::many_replacing: return "many_replacing";
        case program::many_json: return "many_json";
        case program::many_folders: return "many_folders";
    }
    return "?";
}

const char* error_name(int e) {
    return e == ENOSPC ? "ENOSPC" : e == EIO ? "EIO" : e == EACCES ? "EACCES" : e == EINTR ? "EINTR" : "?";
}

void PrintTo(const row& r, std::ostream* os) { *os << name_of(r.prog) << ' ' << r.call << ' ' << error_name(r.error); }

constexpr const char* traced_calls = "write,pwrite64,pwritev,read,lseek,openat,close,ftruncate";
constexpr const char* success_line = "has been successfully decompressed.";

// What the single form writes for `archive` (atrexpand -q x.dcm): the image
// that each of the many forms' archives gives. Made once for each archive.
const bytes& image_given(const bytes& archive) {
    static std::map<bytes, bytes> made;
    if (auto it = made.find(archive); it != made.end()) return it->second;
    temp_dir dir;
    write_file(dir.file("x.dcm"), archive);
    run_result r = run(ATREXPAND_PATH, {"-q", "x.dcm"}, dir.path);
    if (r.exit_code != 0 || !exists(dir.file("x.atr")))
        ADD_FAILURE() << "atrexpand -q x.dcm: exit " << r.exit_code << ": " << r.err;
    return made[archive] = exists(dir.file("x.atr")) ? read_file(dir.file("x.atr")) : bytes{};
}

// What a program is given: its command line and console input, the files
// in its folder and hard links to them, and the images it may write there
// (for PARTCONV_old_image over an older file of that name, longer than the
// new image, which PARTCONV empties first; for PARTCONV_same_file a hard
// link to the archive, which PARTCONV refuses with exit code 1). The many
// forms also get what runs before strace (the refusal of unnamed files),
// strace options of every run (a refused rename), and the image that each
// archive gives.
struct invocation {
    std::vector<std::string> argv;
    std::optional<std::string> input;
    std::vector<std::pair<std::string, bytes>> files;
    std::vector<std::pair<std::string, std::string>> links;  // a new name and the file it names
    std::vector<std::string> images;
    int exit_code = 0;  // of a run without faults
    std::vector<std::pair<std::string, std::string>> archives;  // the many forms: each archive's name and image
    std::map<std::string, bytes> given;  // by image: what its archive gives, for those that give one
    std::vector<std::string> launcher;
    std::vector<std::string> always;  // strace options
    std::string also_traced;          // calls those options need traced
    bool json = false;                // the outcomes are JSON objects on standard output
};

invocation invocation_of(program p, const bytes& archive) {
    invocation inv;
    const std::vector<std::string> unnamed_refused = {WITHOUT_UNNAMED_FILES_PATH};
    switch (p) {
        case program::atrexpand:
            inv.argv = {ATREXPAND_PATH, "a.dcm", "a.atr"};
            inv.files = {{"a.dcm", archive}};
            inv.images = {"a.atr"};
            break;
        case program::partconv:
        case program::partconv_old_image:
        case program::partconv_same_file:
            inv.argv = {PARTCONV_PATH, "a.dcm", "a.img"};
            inv.input = "\n";
            inv.files = {{"a.dcm", archive}};
            if (p == program::partconv_old_image) inv.files.push_back({"a.img", bytes(100000, 0x5A)});
            if (p == program::partconv_same_file) {
                inv.links = {{"a.img", "a.dcm"}};
                inv.exit_code = 1;
            }
            inv.images = {"a.img"};
            break;
        case program::many_unnamed:
        case program::many_temporary:
        case program::many_linked:
        case program::many_differing:
        case program::many_replacing:
        case program::many_json: {
            const bytes& image = image_given(archive);
            const bool differing = p == program::many_differing || p == program::many_replacing;
            inv.argv = {ATREXPAND_PATH, p == program::many_replacing ? "-fm" : "-m", "a", "b", "c"};
            if (p == program::many_json) {
                inv.argv.insert(inv.argv.begin() + 1, "--json");
                inv.json = true;
            }
            inv.files = {{"a.dcm", archive}, {"b.dcm", archive}, {"c.dcm", archive},
                         {"c.atr", differing ? bytes(300, 0x5A) : image}};
            inv.archives = {{"a.dcm", "a.atr"}, {"b.dcm", "b.atr"}, {"c.dcm", "c.atr"}};
            inv.given = {{"a.atr", image}, {"b.atr", image}, {"c.atr", image}};
            if (p == program::many_differing) inv.exit_code = 1;
            if (p == program::many_temporary || p == program::many_linked || p == program::many_json)
                inv.launcher = unnamed_refused;
            if (p == program::many_linked) {
                inv.always = {"-e", "inject=renameat2:error=EINVAL"};
                inv.also_traced = "renameat2";
            }
            break;
        }
        case program::many_discarding:
            inv.argv = {ATREXPAND_PATH, "-m", "a", "d"};
            inv.files = {{"a.dcm", archive}, {"d.dcm", build_archive(cut_archive_description)}};
            inv.archives = {{"a.dcm", "a.atr"}, {"d.dcm", "d.atr"}};
            inv.given = {{"a.atr", image_given(archive)}};
            inv.exit_code = 1;
            inv.launcher = unnamed_refused;
            break;
        case program::many_folders: {
            const bytes& image = image_given(archive);
            inv.argv = {ATREXPAND_PATH, "-r", "--output-dir", "out", "d"};
            inv.files = {{"d/a.dcm", archive}, {"d/s/b.dcm", archive}, {"d/t/c.dcm", archive}};
            inv.archives = {{"d/a.dcm", "out/a.atr"}, {"d/s/b.dcm", "out/s/b.atr"}, {"d/t/c.dcm", "out/t/c.atr"}};
            inv.given = {{"out/a.atr", image}, {"out/s/b.atr", image}, {"out/t/c.atr", image}};
            inv.launcher = unnamed_refused;
            break;
        }
    }
    // The many forms' images, those there already among them: the user's
    // files, which an outcome may change only as it says.
    for (const auto& [archive_name, image] : inv.archives) inv.images.push_back(image);
    return inv;
}

std::string find_strace() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/strace").c_str(), X_OK) == 0) return dir + "/strace";
    return "";
}

// Why the matrix cannot run here, or "" when it can. Asked once.
const std::string& reason_to_skip() {
    static const std::string reason = [] {
        if (testsupport::programs_sanitized())
            return std::string("sanitized programs: LeakSanitizer does not work in a traced process");
#if defined(WINDOWS_PROGRAMS)
        return std::string("the programs run under Wine, whose calls are not the programs' own");
#else
        std::string strace = find_strace();
        if (strace.empty()) return std::string("strace is not installed");
        run_result probe = run(strace, {"-o", "/dev/null", "true"}, "");
        if (probe.exit_code != 0) return "tracing is refused here (strace -o /dev/null true: " + probe.err + ")";
        return std::string();
#endif
    }();
    return reason;
}

bytes the_archive() {
    if (const char* path = std::getenv("FAULT_MATRIX_ARCHIVE"); path && *path) return read_file(path);
    return build_archive(archive_description);
}

// One traced call: its name, its line without the pid, and whether the
// dynamic loader made it (it names ld.so.cache or a shared library).
struct traced_call {
    std::string name, line;
    bool start_up = false;
};

// A library's name: ".so" followed by a version, a closing quote or the end
// of a descriptor's path.
bool names_a_library(const std::string& line) {
    for (std::size_t at = line.find(".so"); at != std::string::npos; at = line.find(".so", at + 1))
        if (at + 3 < line.size() && std::strchr(".\">", line[at + 3])) return true;
    return false;
}

std::vector<traced_call> read_trace(const std::string& path, const std::string& folder) {
    std::vector<traced_call> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // "PID  name(arguments) = result"
        std::size_t name = line.find_first_not_of("0123456789");
        if (name == 0 || name == std::string::npos) continue;
        name = line.find_first_not_of(' ', name);
        std::size_t open = line.find('(', name);
        if (name == std::string::npos || open == std::string::npos) continue;
        traced_call c{line.substr(name, open - name), line.substr(name), names_a_library(line)};
        // Shown relative to the program's folder, which is a fresh one each run.
        for (std::size_t at; (at = c.line.find(folder)) != std::string::npos;) {
            bool inside = c.line.compare(at + folder.size(), 1, "/") == 0;
            c.line.replace(at, folder.size() + inside, inside ? "" : ".");
        }
        calls.push_back(c);
    }
    return calls;
}

bool temporary_name(const std::string& path) { return path.find(".atrexpand-") != std::string::npos; }

struct outcome {
    run_result r;
    // Each image the run may make, before the run and after it, if it is there.
    std::map<std::string, std::optional<bytes>> images_before, images;
    std::vector<std::string> changed;  // entries other than the images that appeared, went or changed
    std::vector<std::string> left;     // temporary names left in the folder
    std::vector<traced_call> trace;
};

std::optional<bytes> content_of(const std::string& path) {
    return exists(path) ? std::optional<bytes>(read_file(path)) : std::nullopt;
}

// Runs the program under strace with `strace_options` in a fresh folder that
// holds its files, and sees what changed there.
outcome run_under_strace(const invocation& inv, const std::vector<std::string>& strace_options) {
    static const std::string strace = find_strace();
    temp_dir dir, trace_dir;
    for (const auto& [name, content] : inv.files) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        write_file(dir.file(name), content);
    }
    for (const auto& [name, target] : inv.links)
        if (::link(dir.file(target).c_str(), dir.file(name).c_str()) != 0)
            ADD_FAILURE() << "no hard link " << name << " to " << target << ": " << std::strerror(errno);
    hardening::snapshot before = hardening::take_snapshot(dir.path);
    outcome out;
    for (const std::string& image : inv.images) out.images_before[image] = content_of(dir.file(image));

    run_options o;
    o.argv = inv.launcher;
    o.argv.insert(o.argv.end(), {strace, "-f", "-qq", "-y", "-o", trace_dir.file("trace")});
    o.argv.insert(o.argv.end(), inv.always.begin(), inv.always.end());
    o.argv.insert(o.argv.end(), strace_options.begin(), strace_options.end());
    o.argv.insert(o.argv.end(), inv.argv.begin(), inv.argv.end());
    o.cwd = dir.path;
    o.input = inv.input;
    o.timeout_seconds = 20;

    out.r = run(o);
    hardening::snapshot after = hardening::take_snapshot(dir.path);
    for (const std::string& image : inv.images) {
        out.images[image] = content_of(dir.file(image));
        before.erase(image);
        after.erase(image);
    }
    for (const auto& [name, e] : before)
        if (!after.count(name) || !(after.at(name) == e)) out.changed.push_back(name);
    for (const auto& [name, e] : after)
        if (!before.count(name)) (temporary_name(name) ? out.left : out.changed).push_back(name);
    out.trace = read_trace(trace_dir.file("trace"), dir.path);
    return out;
}

// A call's line with its arguments cut short, its result whole.
std::string short_call(const std::string& line) {
    std::size_t result = line.rfind(" = ");
    if (result == std::string::npos || result <= 60) return line;
    return line.substr(0, 57) + "..." + line.substr(result);
}

std::string shown(const std::string& s, std::size_t most = 80) {
    std::string t;
    for (char c : s.size() > most ? s.substr(s.size() - most) : s)
        t += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return (s.size() > most ? "..." : "") + t;
}

bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool has_line_starting(const std::string& text, const std::string& start) {
    return ("\n" + text).find("\n" + start) != std::string::npos;
}

enum class said { expanded, replaced, up_to_date, failed };

// What a run says of each archive: its lines (a failure's on standard
// error), or its JSON objects. None, or more than one, for an archive
// whose outcome is not told once.
std::vector<said> outcomes_said(const invocation& inv, const run_result& r, const std::string& archive,
                                const std::string& image) {
    std::vector<said> found;
    if (inv.json) {
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            nlohmann::json o = nlohmann::json::parse(line, nullptr, false);
            if (!o.is_object() || o.value("archive", "") != archive) continue;
            std::string outcome = o.value("outcome", "");
            if (outcome == "expanded") found.push_back(said::expanded);
            if (outcome == "replaced") found.push_back(said::replaced);
            if (outcome == "up to date") found.push_back(said::up_to_date);
            if (outcome == "failed" && has_line_starting(r.err, archive + ": ")) found.push_back(said::failed);
        }
        return found;
    }
    if (has_line(r.out, archive + ": expanded to " + image)) found.push_back(said::expanded);
    if (has_line(r.out, archive + ": expanded to " + image + ", replacing the image that differed"))
        found.push_back(said::replaced);
    if (has_line(r.out, archive + ": up to date, " + image)) found.push_back(said::up_to_date);
    if (has_line_starting(r.err, archive + ": ")) found.push_back(said::failed);
    return found;
}

// `stopped`: the run stopped, with `not_done` archives it did not come to.
std::string summary_said(const invocation& inv, unsigned expanded, unsigned skipped, unsigned failed, bool stopped,
                         unsigned not_done) {
    if (inv.json)
        return "{\"summary\":{\"expanded\":" + std::to_string(expanded) + ",\"failed\":" + std::to_string(failed) +
               ",\"not_done\":" + std::to_string(not_done) + ",\"skipped\":" + std::to_string(skipped) + "}}";
    return std::to_string(expanded) + " expanded, " + std::to_string(skipped) + " skipped, " + std::to_string(failed) +
           " failed" + (stopped ? ", " + std::to_string(not_done) + " not done" : "");
}

// What is wrong with a run of the many forms after a hard error: each
// archive's outcome against its image, the summary and the exit code
// against the outcomes, and the temporary names left against the messages.
void many_form_problems(const invocation& inv, const outcome& got, std::vector<std::string>& found) {
    const run_result& r = got.r;
    unsigned expanded = 0, skipped = 0, failed = 0, not_done = 0;
    // A full file system (ENOSPC) stops the run after the archive that met
    // it: the archives after it have no line, and the summary counts them.
    bool stopped_full = r.err.find("atrexpand: the output takes no more (No space left on device); the run stops\n") !=
                        std::string::npos;
    for (const auto& [archive, image] : inv.archives) {
        auto there = std::find_if(inv.files.begin(), inv.files.end(),
                                  [&image = image](const auto& f) { return f.first == image; });
        bool was_there = there != inv.files.end();
        auto given = inv.given.find(image);
        bool gives_it = given != inv.given.end();
        const std::optional<bytes>& now = got.images.at(image);
        bool unchanged = now == got.images_before.at(image);
        std::vector<said> told = outcomes_said(inv, r, archive, image);
        if (stopped_full && failed > 0 && told.empty()) {
            ++not_done;
            if (now && !was_there) found.push_back(archive + " not done, but " + image + " is there");
            continue;
        }
        if (told.size() != 1) {
            found.push_back(archive + ": " + std::to_string(told.size()) + " outcomes");
            continue;
        }
        switch (told[0]) {
            case said::expanded:
                ++expanded;
                if (was_there)
                    found.push_back(archive + " expanded over an image that was there");
                else if (!gives_it)
                    found.push_back(archive + " expanded, but it gives no image");
                else if (now != given->second)
                    found.push_back(archive + " expanded, but " + image + (now ? " differs" : " is missing"));
                break;
            case said::replaced:
                ++expanded;
                if (!was_there)
                    found.push_back(archive + " replaced an image that was not there");
                else if (!gives_it || there->second == given->second)
                    found.push_back(archive + " replaced an image that was what its archive gives");
                else if (now != given->second)
                    found.push_back(archive + " replaced, but " + image + (now ? " differs" : " is missing"));
                break;
            case said::up_to_date:
                ++skipped;
                if (!was_there)
                    found.push_back(archive + " up to date, but " + image + " was not there");
                else if (!gives_it || there->second != given->second)
                    found.push_back(archive + " up to date, but " + image + " differs from it");
                else if (!unchanged)
                    found.push_back(archive + " up to date, but " + image + " was changed");
                break;
            case said::failed:
                ++failed;
                if (!was_there && now)
                    found.push_back(archive + " failed, but " + image + " is there");
                else if (was_there && !unchanged)
                    found.push_back(archive + " failed, but " + image + (now ? " was changed" : " is gone"));
                break;
        }
    }
    std::string summary = summary_said(inv, expanded, skipped, failed, stopped_full, not_done);
    if (!has_line(r.out, summary)) found.push_back("no summary \"" + summary + "\": \"" + shown(r.out) + "\"");
    if (r.exit_code != (failed ? 1 : 0)) found.push_back("exit " + std::to_string(r.exit_code));
    for (const std::string& name : got.left)
        if (r.err.find(name) == std::string::npos) found.push_back(name + " left unnamed");
}

// The number at `at` in a traced line, or -1.
long number_at(const std::string& line, std::size_t at) {
    if (at >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at]))) return -1;
    return std::strtol(line.c_str() + at, nullptr, 10);
}

long result_of(const traced_call& c) {
    std::size_t at = c.line.rfind(" = ");
    return at == std::string::npos ? -1 : number_at(c.line, at + 3);
}

// Every descriptor of an image that was opened for writing is closed before
// the image gets its name, so that a close that reports a lost write (NFS
// reports some only at the last close) fails the archive instead of
// following its success. "" when so, else the naming call and the
// descriptor still open.
std::string named_while_open(const std::vector<traced_call>& trace) {
    std::set<long> writing;
    for (const traced_call& c : trace) {
        if (c.name == "openat" && result_of(c) >= 0 && c.line.find("O_PATH") == std::string::npos &&
            (c.line.find("O_WRONLY") != std::string::npos || c.line.find("O_RDWR") != std::string::npos))
            writing.insert(result_of(c));
        if (c.name == "close") writing.erase(number_at(c.line, 6));
        if ((c.name == "linkat" || c.name == "renameat2" || c.name == "link" || c.name == "rename") && result_of(c) == 0 && !writing.empty())
            return c.line + " with descriptor " + std::to_string(*writing.begin()) + " open";
    }
    return "";
}

// What is wrong with one run whose call failed; "" when nothing.
std::string problems(const row& param, const invocation& inv, const outcome& ref, const outcome& got) {
    const program p = param.prog;
    const int error = param.error;
    std::vector<std::string> found;
    const run_result& r = got.r;
    if (r.timed_out) found.push_back("timed out");
    if (r.signal) found.push_back("killed by signal " + std::to_string(r.signal));
    if (error == EINTR) {
        // An interrupted call is retried: the user sees no difference.
        if (r.exit_code != ref.r.exit_code) found.push_back("exit " + std::to_string(r.exit_code));
        if (r.err != ref.r.err) found.push_back("stderr \"" + shown(r.err) + "\"");
        if (r.out != ref.r.out) found.push_back("stdout \"" + shown(r.out) + "\"");
        for (const auto& [image, content] : got.images)
            if (content != ref.images.at(image)) found.push_back(image + " differs");
        for (const std::string& name : got.left) found.push_back(name + " left");
    } else if (r.timed_out || r.signal) {
    } else if (many_form(p)) {
        many_form_problems(inv, got, found);
    } else {
        if (r.exit_code == 0) found.push_back("exit 0");
        if (p == program::atrexpand) {
            if (r.out.find(success_line) != std::string::npos) found.push_back("success line");
            if (r.err.empty()) found.push_back("no message");
        } else {
            // PARTCONV's report is its last line, the exit code its number.
            std::optional<runtime_report> report = final_report(r.out);
            if (!report)
                found.push_back("no run-time error report: \"" + shown(r.out) + "\"");
            else if (report->number != r.exit_code)
                found.push_back("report " + std::to_string(report->number) + " but exit " + std::to_string(r.exit_code));
        }
        if (param.keeps_image)
            for (const auto& [image, content] : got.images)
                if (content != got.images_before.at(image))
                    found.push_back(image + (got.images_before.at(image) ? " changed" : " created"));
    }
    for (const std::string& name : got.changed) found.push_back(name + " changed");
    std::string text;
    for (const std::string& f : found) text += (text.empty() ? "" : "; ") + f;
    return text;
}

class fault_matrix : public ::testing::TestWithParam<row> {};

TEST_P(fault_matrix, one_failed_call) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    const row& param = GetParam();
    const invocation inv = invocation_of(param.prog, the_archive());
    if (!inv.launcher.empty() && !unnamed_files_stay().empty())
        GTEST_SKIP() << "the temporary names cannot be forced: " << unnamed_files_stay();

    // The fault-free run: the reference, and the count of calls.
    const std::string traced = std::string(param.call) + (inv.also_traced.empty() ? "" : "," + inv.also_traced);
    const std::string naming_calls = many_form(param.prog) ? ",linkat,renameat2,link,rename" : "";
    outcome ref = run_under_strace(inv, {"-e", std::string("trace=") + traced_calls + naming_calls + "," + traced});
    ASSERT_EQ(ref.r.exit_code, inv.exit_code) << "the fault-free run: " << ref.r.err << shown(ref.r.out);
    ASSERT_TRUE(ref.changed.empty()) << "the fault-free run changes " << ref.changed.front();
    ASSERT_TRUE(ref.left.empty()) << "the fault-free run leaves " << ref.left.front();
    if (param.prog == program::atrexpand) {
        ASSERT_NE(ref.r.out.find(success_line), std::string::npos) << shown(ref.r.out);
    }
    if (many_form(param.prog)) {
        std::vector<std::string> found;
        many_form_problems(inv, ref, found);
        ASSERT_TRUE(found.empty()) << "the fault-free run: " << found.front();
        EXPECT_EQ(named_while_open(ref.trace), "");
    }
    std::vector<const traced_call*> own;
    int start_up = 0;
    bool program_began = false;
    for (const traced_call& c : ref.trace) {
        // The loader's calls must all come before the program's, or the
        // count would skip some of the program's.
        if (c.start_up) {
            ASSERT_FALSE(program_began) << "a start-up call after the program's first: " << c.line;
        }
        program_began = program_began || !c.start_up;
        if (c.name != param.call) continue;
        if (c.start_up)
            ++start_up;
        else
            own.push_back(&c);
    }
    ASSERT_FALSE(own.empty()) << "the fault-free run makes no " << param.call << " call of its own";

    // Every call of the program's own, a few runs at a time.
    std::vector<std::string> failures(own.size());
    std::atomic<std::size_t> next{0};
    auto sweep = [&] {
        for (std::size_t k; (k = next++) < own.size();) {
            std::string inject = std::string("inject=") + param.call + ":error=" + error_name(param.error) +
                                 ":when=" + std::to_string(start_up + 1 + static_cast<int>(k));
            outcome got = run_under_strace(inv, {"-e", "trace=" + traced, "-e", inject});
            auto injected = std::find_if(got.trace.begin(), got.trace.end(), [&](const traced_call& c) {
                return c.name == param.call && c.line.find("(INJECTED)") != std::string::npos;
            });
            // A failed write to standard output is the console's fault, which
            // the tests of a full or closed standard output cover.
            if (injected != got.trace.end() && injected->line.starts_with(std::string(param.call) + "(1<")) continue;
            // libgcrypt, when the checksums start, reads the system's FIPS
            // setting and aborts the process on any failure but its absence:
            // the library's rule, which the program cannot change.
            if (injected != got.trace.end() && injected->line.find("/proc/sys/crypto/fips_enabled") != std::string::npos)
                continue;
            std::string what = injected == got.trace.end() ? "no call failed (expected " + own[k]->line + ")"
                               : injected->start_up        ? "a start-up call failed: " + injected->line
                                                           : problems(param, inv, ref, got);
            if (!what.empty())
                failures[k] = "N=" + std::to_string(k + 1) + " " +
                              (injected == got.trace.end() ? "" : short_call(injected->line)) + ": " + what;
        }
    };
    unsigned workers = std::min<unsigned>(4, static_cast<unsigned>(own.size()));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back(sweep);
    for (std::thread& t : threads) t.join();

    for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
}

std::vector<row> rows() {
    std::vector<row> all;
    auto add = [&](program p, std::initializer_list<const char*> calls, std::initializer_list<int> errors) {
        for (const char* call : calls)
            for (int error : errors) all.push_back({p, call, error});
    };
    // The calls each one makes: atrexpand's streams write and seek; PARTCONV
    // writes at places (pwritev for the zero fill) and, over an old image,
    // empties it with ftruncate.
    add(program::atrexpand, {"write", "read", "lseek", "openat", "close"}, {ENOSPC, EIO, EINTR});
    add(program::partconv, {"write", "pwrite64", "pwritev", "read", "openat", "close"}, {ENOSPC, EIO, EINTR});
    add(program::partconv_old_image, {"openat", "ftruncate"}, {ENOSPC, EIO, EINTR});
    // PARTCONV's status calls (fstat, which the C library makes as
    // newfstatat): the archive's when it is opened, and the archive's and
    // the image's before the image is emptied, for a new image, an old one
    // and one that is the archive. A status call fails with EIO, never for
    // a full disk.
    for (program p : {program::partconv, program::partconv_old_image, program::partconv_same_file})
        for (int error : {EIO, EINTR}) all.push_back({p, "newfstatat", error, true});
    // The many forms' calls on names and files (newfstatat: each lstat of an
    // image's name, and the status of the existing image), the image's
    // creation, mode, length, closes and naming; the reads of the archives,
    // the seeks of the new images, and both on the existing image, which is
    // compared with what its archive gives. A temporary name loses its name
    // with unlink only where link() names the image, or when the image is
    // discarded.
    const auto errors = {ENOSPC, EIO, EACCES, EINTR};
    const auto read_errors = {EIO, EINTR};
    add(program::many_unnamed, {"newfstatat", "openat", "fchmod", "ftruncate", "close", "linkat"}, errors);
    add(program::many_unnamed, {"read", "lseek"}, read_errors);
    add(program::many_temporary, {"newfstatat", "openat", "fchmod", "ftruncate", "close", "renameat2"}, errors);
    add(program::many_linked, {"link", "unlink"}, errors);
    add(program::many_differing, {"newfstatat", "openat", "close"}, errors);
    add(program::many_differing, {"read"}, read_errors);
    add(program::many_discarding, {"unlink"}, errors);
    // The images made in memory: created on a temporary name, given their
    // length, written range by range and closed, then named (over the image
    // that differed under -f); a failure must leave no temporary name behind.
    for (program p : {program::many_replacing, program::many_json}) {
        add(p, {"openat", "fchmod", "ftruncate", "write", "close", p == program::many_json ? "renameat2" : "rename"},
            errors);
        add(p, {"read", "lseek"}, read_errors);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(calls, fault_matrix, ::testing::ValuesIn(rows()), [](const auto& info) {
    std::string name = std::string(name_of(info.param.prog)) + "_" + info.param.call + "_" + error_name(info.param.error);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
});

// --- A call that fails from its N-th on ----------------------------------
// Every call of one kind fails from the N-th of the program's own on, for a
// few N (the first, the second, one at each quarter, the last of a
// fault-free run, and each call on a temporary name): a fault that stays, as a file system that broke or filled up does.
// Each run ends by itself, or with EINTR (where the program makes the call
// again and again) by `timeout`'s SIGTERM; timeout's SIGKILL is never
// needed, no run aborts, no temporary name stays that the run does not name,
// no fault is told as "No such file or directory", and every archive has its
// outcome (none of a folder's is lost) as the one-call sweep checks them,
// unless the console itself was among the calls that failed.
class fault_from_n : public ::testing::TestWithParam<row> {};

TEST_P(fault_from_n, fails_every_later_call_too) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    const row& param = GetParam();
    const std::string timeout = "/usr/bin/timeout";
    if (::access(timeout.c_str(), X_OK) != 0) GTEST_SKIP() << timeout << " is not there";
    invocation inv = invocation_of(param.prog, the_archive());
    if (!inv.launcher.empty() && !unnamed_files_stay().empty())
        GTEST_SKIP() << "the temporary names cannot be forced: " << unnamed_files_stay();
    const std::string traced = std::string(param.call) + (inv.also_traced.empty() ? "" : "," + inv.also_traced);
    outcome ref = run_under_strace(inv, {"-e", "trace=" + traced});
    ASSERT_EQ(ref.r.exit_code, inv.exit_code) << "the fault-free run: " << ref.r.err << shown(ref.r.out);
    int start_up = 0, own = 0;
    std::set<int> on_temporary_names;  // the calls made while the pending image's creation holds the signals
    for (const traced_call& c : ref.trace) {
        if (c.name != param.call) continue;
        ++(c.start_up ? start_up : own);
        if (!c.start_up && temporary_name(c.line)) on_temporary_names.insert(own);
    }
    ASSERT_GT(own, 0) << "the fault-free run makes no " << param.call << " call of its own";
    std::set<int> ns = {1, std::min(2, own), own / 4 + 1, own / 2 + 1, own * 3 / 4 + 1, own};
    ns.insert(on_temporary_names.begin(), on_temporary_names.end());

    // 124: the program ended after timeout's SIGTERM; 137: SIGKILL was needed.
    // Under EINTR the run goes on until that SIGTERM, which comes sooner; a
    // run under any other fault ends by itself well before it.
    inv.launcher.insert(inv.launcher.begin(), {timeout, "-k", "2", "-s", "TERM", param.error == EINTR ? "0.5" : "1"});
    std::vector<int> order(ns.begin(), ns.end());
    std::vector<std::string> failures(order.size());
    std::atomic<std::size_t> next{0};
    auto sweep = [&] {
        for (std::size_t k; (k = next++) < order.size();) {
            int n = order[k];
            std::string inject = std::string("inject=") + param.call + ":error=" + error_name(param.error) +
                                 ":when=" + std::to_string(start_up + n) + "+";
            outcome got = run_under_strace(inv, {"-e", "trace=" + traced, "-e", inject});
            const run_result& r = got.r;
            // libgcrypt's own open of its FIPS setting, once the program's
            // open of it before succeeded, aborts on any failure: the
            // library's rule (see one_failed_call).
            const std::string fips = "/proc/sys/crypto/fips_enabled";
            auto first_failed = std::find_if(got.trace.begin(), got.trace.end(), [](const traced_call& c) {
                return c.line.find("(INJECTED)") != std::string::npos;
            });
            if (first_failed != got.trace.end() && first_failed->line.find(fips) != std::string::npos &&
                std::any_of(got.trace.begin(), first_failed,
                            [&](const traced_call& c) { return c.line.find(fips) != std::string::npos; }))
                continue;
            std::vector<std::string> found;
            bool console_failed = false;
            for (const traced_call& c : got.trace)
                if (c.line.find("(INJECTED)") != std::string::npos &&
                    (c.line.starts_with(std::string(param.call) + "(1<") ||
                     c.line.starts_with(std::string(param.call) + "(2<")))
                    console_failed = true;
            if (r.timed_out) found.push_back("hung past the timeout");
            if (r.exit_code == 137 || r.signal == SIGKILL) found.push_back("needed SIGKILL");
            if (r.exit_code == 134 || r.signal == SIGABRT) found.push_back("aborted");
            if (r.exit_code == 124 && param.error != EINTR) found.push_back("ran until SIGTERM");
            // EINTR is no failure: a call it interrupts is made again, or
            // the stop that came is told. Only a temporary name that stays
            // tells why.
            for (std::size_t at = 0; param.error == EINTR &&
                                     (at = r.err.find("Interrupted system call", at)) != std::string::npos;
                 ++at) {
                std::size_t line = r.err.rfind('\n', at);
                line = line == std::string::npos ? 0 : line + 1;
                // The checksum library's start-up, whose open is made again
                // a bounded number of times before the run ends with why.
                bool start_up =
                    std::string_view(r.err).substr(line).starts_with("atrexpand: the checksum library libgcrypt cannot start: ");
                if (!start_up && r.err.substr(line, at - line).find("cannot remove temporary file") == std::string::npos)
                    found.push_back("EINTR told: \"" + shown(r.err) + "\"");
            }
            if (r.err.find("No such file or directory") != std::string::npos)
                found.push_back("told as No such file or directory: \"" + shown(r.err) + "\"");
            for (const std::string& name : got.left)
                if (r.err.find("cannot remove temporary file") == std::string::npos && !console_failed)
                    found.push_back(name + " left untold");
            if (r.exit_code != 124 && !console_failed && param.error != EINTR) {
                // An archive without an outcome is lost unless the run told
                // why it never came to it: its folder's failure, the run's
                // own (the output folder, the checksum library), or a stop.
                bool all_told = true;
                for (const auto& [archive, image] : inv.archives) {
                    if (!outcomes_said(inv, r, archive, image).empty()) continue;
                    all_told = false;
                    bool why = has_line_starting(r.err, "I can't use ") || has_line_starting(r.err, "atrexpand: ");
                    for (std::size_t cut = archive.rfind('/'); !why && cut != std::string::npos && cut > 0;
                         cut = archive.rfind('/', cut - 1))
                        why = has_line_starting(r.err, archive.substr(0, cut) + ": ");
                    if (!why) found.push_back(archive + " lost: \"" + shown(r.err) + "\"");
                }
                if (all_told) many_form_problems(inv, got, found);
            }
            for (const std::string& f : found) failures[k] += (failures[k].empty() ? "" : "; ") + f;
            if (!failures[k].empty()) failures[k] = "from N=" + std::to_string(n) + ": " + failures[k];
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < order.size(); ++i) threads.emplace_back(sweep);
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
}

std::vector<row> from_n_rows() {
    std::vector<row> all;
    auto add = [&](program p, std::initializer_list<const char*> calls, std::initializer_list<int> errors) {
        for (const char* call : calls)
            for (int error : errors) all.push_back({p, call, error});
    };
    const auto errors = {ENOSPC, EIO, EINTR};
    add(program::many_unnamed, {"newfstatat", "openat", "linkat", "read"}, errors);
    add(program::many_temporary, {"openat", "fchmod", "ftruncate", "renameat2", "close"}, errors);
    add(program::many_linked, {"link", "unlink"}, errors);
    add(program::many_differing, {"read", "lseek"}, errors);
    add(program::many_replacing, {"write", "rename"}, errors);
    add(program::many_json, {"openat", "write"}, errors);
    add(program::many_folders, {"newfstatat", "openat", "getdents64", "mkdir", "write", "ftruncate"}, errors);
    return all;
}

INSTANTIATE_TEST_SUITE_P(calls, fault_from_n, ::testing::ValuesIn(from_n_rows()), [](const auto& info) {
    std::string name = std::string(name_of(info.param.prog)) + "_" + info.param.call + "_" + error_name(info.param.error);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
});

// --- A full output --------------------------------------------------------
// A run over many archives, each in a folder of its own, whose output fills
// up at an image in the middle (ENOSPC at the first write of that image):
// the run ends after that archive, with its line and one that says why, the
// summary counting the archives after it as not done, exit 1, and no folder
// that it made left empty.
TEST(full_output, stops_the_run_after_the_first_archive_that_does_not_fit) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    constexpr int folders = 30, full_at = 12;  // the archive of the 13th folder meets the full output
    invocation inv;
    inv.argv = {ATREXPAND_PATH, "-q", "-r", "--output-dir", "out", "src"};
    auto folder = [](int f) { return "f" + std::to_string(100 + f); };
    for (int f = 0; f < folders; ++f) inv.files.push_back({"src/" + folder(f) + "/a.dcm", the_archive()});
    outcome ref = run_under_strace(inv, {"-e", "trace=write"});
    ASSERT_EQ(ref.r.exit_code, 0) << ref.r.err;
    // The program's writes, counted as strace counts them; the first of the
    // image in out/f112.
    int count = 0, at = 0;
    for (const traced_call& c : ref.trace) {
        if (c.name != "write") continue;
        ++count;
        if (!at && c.line.find("out/" + folder(full_at) + "/") != std::string::npos) at = count;
    }
    ASSERT_GT(at, 0) << "no write of out/" << folder(full_at) << "'s image";

    temp_dir dir;
    for (const auto& [name, content] : inv.files) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
        write_file(dir.file(name), content);
    }
    run_options o;
    o.argv = {find_strace(), "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
              "inject=write:error=ENOSPC:when=" + std::to_string(at)};
    o.argv.insert(o.argv.end(), inv.argv.begin(), inv.argv.end());
    o.cwd = dir.path;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string archive = "src/" + folder(full_at) + "/a.dcm", image = "out/" + folder(full_at) + "/a.atr";
    EXPECT_EQ(r.err, archive + ": I couldn't write \"" + image +
                         "\": No space left on device\n"
                         "atrexpand: the output takes no more (No space left on device); the run stops\n");
    EXPECT_EQ(r.out, std::to_string(full_at) + " expanded, 0 skipped, 1 failed, " +
                         std::to_string(folders - full_at - 1) + " not done\n");
    // The images before it stand; its folder, made for it, is gone, and no
    // folder after it was made.
    for (int f = 0; f < folders; ++f) {
        std::string made = dir.file("out/" + folder(f));
        EXPECT_EQ(exists(made), f < full_at) << made;
        if (f < full_at) {
            EXPECT_EQ(read_file(made + "/a.atr"), image_given(the_archive())) << made;
        }
    }
}

// --- Storms of EINTR and a stop -------------------------------------------
// Every call of one kind fails with EINTR from its first on (within the
// paths given, where a path is given, so that the loader's calls stay
// whole): the program makes it again and again, until `timeout` sends
// SIGTERM. The run then ends at once by that signal; timeout's SIGKILL, two
// seconds later, is never needed, and no temporary name stays unnamed.
struct storm_row {
    const char* name;
    const char* call;
    std::vector<std::string> paths;  // strace -P: only calls on these
    std::vector<std::string> args;   // the program's switches and names
    bool temporary_names = false;    // run without unnamed files
    bool link_and_unlink = false;    // renameat2 refused (EINVAL): the image named by link and unlink
    // The stop comes while an archive is worked on, and its line can be
    // written (not: every write interrupted, the output folder made before
    // the first archive, the archive done and only its temporary name left).
    bool stop_line = true;
};

void PrintTo(const storm_row& r, std::ostream* os) { *os << r.name; }

class eintr_storm : public ::testing::TestWithParam<storm_row> {};

TEST_P(eintr_storm, ends_by_sigterm_without_sigkill) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    const storm_row& row = GetParam();
    if (row.temporary_names && !unnamed_files_stay().empty()) GTEST_SKIP() << unnamed_files_stay();
    const std::string timeout = "/usr/bin/timeout";
    if (::access(timeout.c_str(), X_OK) != 0) GTEST_SKIP() << timeout << " is not there";
    temp_dir dir;
    write_file(dir.file("a.dcm"), the_archive());
    ASSERT_EQ(::mkdir(dir.file("d").c_str(), 0755), 0);
    write_file(dir.file("d/b.dcm"), the_archive());
    std::vector<std::string> program = {ATREXPAND_PATH};
    program.insert(program.end(), row.args.begin(), row.args.end());
    if (row.temporary_names) program = without_unnamed_files(program);
    run_options o;
    o.argv = {timeout, "-k", "2", "-s", "TERM", "0.5", find_strace(), "-f", "-qq", "-o", "/dev/null"};
    // Relative to the folder the program runs in, as the program names them.
    for (const std::string& path : row.paths) o.argv.insert(o.argv.end(), {"-P", path});
    std::string traced = row.call;
    if (row.link_and_unlink) {
        traced += ",renameat2";
        o.argv.insert(o.argv.end(), {"-e", "inject=renameat2:error=EINVAL"});
    }
    o.argv.insert(o.argv.end(), {"-e", "trace=" + traced, "-e",
                                 std::string("inject=") + row.call + ":error=EINTR:when=1+"});
    o.argv.insert(o.argv.end(), program.begin(), program.end());
    o.cwd = dir.path;
    o.timeout_seconds = 10;
    run_result r = run(o);
    // 124: the command ended after timeout's SIGTERM; 137 would be SIGKILL.
    EXPECT_EQ(r.exit_code, 124) << r.err;
    EXPECT_LT(r.seconds, 1.5) << r.err;
    // A call that the stop interrupted is the stop's doing, no failure;
    // only a temporary name that stays tells why.
    for (std::size_t at = 0; (at = r.err.find("Interrupted system call", at)) != std::string::npos; ++at) {
        std::size_t line = r.err.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        EXPECT_NE(r.err.substr(line, at - line).find("cannot remove temporary file"), std::string::npos) << r.err;
    }
    if (row.stop_line) {
        EXPECT_NE(r.err.find("stopped by a signal (SIGTERM)"), std::string::npos) << r.err;
    }
    // A temporary name may stay only where the run says so.
    for (const std::string& name : listing(dir)) {
        bool temporary = name.find(".atrexpand-") != std::string::npos;
        bool told = r.err.find("cannot remove temporary file") != std::string::npos;
        EXPECT_TRUE(!temporary || told) << name << "\n" << r.err;
    }
}

std::vector<storm_row> storm_rows() {
    const std::vector<std::string> many = {"-m", "a.dcm"};
    return {
        {"read_archive", "read", {"a.dcm"}, many},
        {"open_archive", "openat", {"a.dcm"}, many},
        {"name_test", "newfstatat", {"a.atr"}, many},
        {"fchmod", "fchmod", {}, many},
        {"ftruncate", "ftruncate", {}, many},
        {"write", "write", {}, many, false, false, false},
        {"lseek", "lseek", {}, {"--json", "-m", "a.dcm"}},
        {"linkat", "linkat", {}, many},
        {"rename", "renameat2", {}, many, true},
        {"unlink", "unlink", {}, many, true, true, false},
        {"folder_open", "openat", {"d"}, {"-r", "-t", "d"}},
        {"folder_listing", "getdents64", {}, {"-r", "-t", "d"}},
        {"folder_status", "newfstatat", {"d"}, {"-r", "-t", "d"}},
        {"mkdir", "mkdir", {}, {"-r", "--output-dir", "out", "d"}, false, false, false},
    };
}

INSTANTIATE_TEST_SUITE_P(calls, eintr_storm, ::testing::ValuesIn(storm_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the image is named by link and unlink and every unlink fails, the
// image stands under its name (it is complete): its line says so, and the
// next one names the temporary name that stays, with the reason.
TEST(publish_by_link, with_every_unlink_failing_names_the_temporary_name) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    if (!unnamed_files_stay().empty()) GTEST_SKIP() << unnamed_files_stay();
    temp_dir dir;
    bytes archive = the_archive();
    write_file(dir.file("a.dcm"), archive);
    run_options o;
    o.argv = {find_strace(), "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat2,unlink", "-e",
              "inject=renameat2:error=EINVAL", "-e", "inject=unlink:error=EIO:when=1+"};
    for (const std::string& a : without_unnamed_files({ATREXPAND_PATH, "-m", "a.dcm"})) o.argv.push_back(a);
    o.cwd = dir.path;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "a.dcm: expanded to a.atr\n1 expanded, 0 skipped, 0 failed\n");
    std::vector<std::string> names = listing(dir);
    ASSERT_EQ(names.size(), 3u) << r.err;
    const std::string& temp = names[0];  // ".atrexpand-..." sorts first
    ASSERT_EQ(temp.rfind(".atrexpand-", 0), 0u) << temp;
    EXPECT_EQ(r.err, "a.dcm: cannot remove temporary file " + temp + ": Input/output error\n");
    EXPECT_EQ(read_file(dir.file("a.atr")), read_file(dir.file(temp)));
}

// Faults that once misled, each made by one failing call: the line names
// what failed and why, and the run fails.
struct told_fault {
    const char* name;
    std::vector<std::string> strace;  // the failing call
    std::vector<std::string> args;
    const char* line;                 // on standard error
};

void PrintTo(const told_fault& f, std::ostream* os) { *os << f.name; }

class told_faults : public ::testing::TestWithParam<told_fault> {};

// In a folder holding disks/a.dcm and disks/sub/b.dcm.
TEST_P(told_faults, name_what_failed) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    const told_fault& f = GetParam();
    temp_dir dir;
    ASSERT_EQ(::mkdir(dir.file("disks").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("disks/sub").c_str(), 0755), 0);
    write_file(dir.file("disks/a.dcm"), the_archive());
    write_file(dir.file("disks/sub/b.dcm"), the_archive());
    run_options o;
    o.argv = {find_strace(), "-f", "-qq", "-o", "/dev/null"};
    o.argv.insert(o.argv.end(), f.strace.begin(), f.strace.end());
    o.argv.push_back(ATREXPAND_PATH);
    o.argv.insert(o.argv.end(), f.args.begin(), f.args.end());
    o.cwd = dir.path;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_NE(r.err.find(f.line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    faults, told_faults,
    ::testing::Values(
        // The test of the name given fails: that name's failure, no ".dcm" added.
        told_fault{"name_test",
                   {"-P", "disks", "-e", "trace=newfstatat", "-e", "inject=newfstatat:error=EIO:when=1"},
                   {"-r", "--output-dir", "out", "disks"},
                   "disks: cannot check it: Input/output error\n"},
        // A listing that fails after the folder opened is told, whatever the error.
        told_fault{"listing_enotdir",
                   {"-P", "disks/sub", "-e", "trace=getdents64", "-e", "inject=getdents64:error=ENOTDIR:when=1"},
                   {"-r", "-t", "disks"},
                   "disks/sub: I can't read the folder: Not a directory\n"},
        told_fault{"named_listing_enotdir",
                   {"-P", "disks", "-e", "trace=getdents64", "-e", "inject=getdents64:error=ENOTDIR:when=1"},
                   {"-r", "-t", "disks"},
                   "disks: I can't read the folder: Not a directory\n"},
        // The checksum library's start, which would abort: a message and exit 1.
        told_fault{"checksum_start_eio",
                   {"-P", "/proc/sys/crypto/fips_enabled", "-e", "trace=openat", "-e",
                    "inject=openat:error=EIO:when=1+"},
                   {"-l", "disks/a.dcm"},
                   "atrexpand: the checksum library libgcrypt cannot start: /proc/sys/crypto/fips_enabled "
                   "cannot be read: Input/output error\n"},
        told_fault{"checksum_start_json",
                   {"-P", "/proc/sys/crypto/fips_enabled", "-e", "trace=openat", "-e",
                    "inject=openat:error=EIO:when=1+"},
                   {"--json", "-m", "disks/a.dcm"},
                   "libgcrypt cannot start"}),
    [](const auto& info) { return std::string(info.param.name); });

// The kinds that only a failing call gives, in --json: every close of the
// named file fails with EIO. x.dcm is a whole archive of sector 1; p1.dcm
// (passes 1 and 2) and p2.dcm (pass 3, the last) the parts of one disk.
struct failed_call_kind {
    const char* name;
    const char* path;  // whose closes fail
    std::vector<std::string> args;
    std::string kind;
    std::string message;  // %s: the errno value's text
};

void PrintTo(const failed_call_kind& k, std::ostream* os) { *os << k.name; }

class failed_call_kinds : public ::testing::TestWithParam<failed_call_kind> {};

TEST_P(failed_call_kinds, name_the_kind_and_errno_value) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    const failed_call_kind& k = GetParam();
    temp_dir dir;
    write_file(dir.file("x.dcm"), build_archive("pass 80 @1 raw 11*128 @2 end"));
    write_file(dir.file("p1.dcm"), build_archive("pass9 01 @10 raw 01*128 @11 end pass9 02 @20 raw 02*128 @21 end"));
    write_file(dir.file("p2.dcm"), build_archive("pass9 83 @30 raw 03*128 @31 end"));
    std::vector<std::string> before = listing(dir);
    run_options o;
    o.argv = {find_strace(), "-f", "-qq", "-o", "/dev/null", "-P", k.path, "-e", "trace=close",
              "-e", "inject=close:error=EIO:when=1+", ATREXPAND_PATH, "--json"};
    o.argv.insert(o.argv.end(), k.args.begin(), k.args.end());
    o.cwd = dir.path;
    run_result r = run(o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    nlohmann::json line = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')), nullptr, false);
    ASSERT_TRUE(line.is_object()) << r.out;
    EXPECT_EQ(line["outcome"], "failed");
    EXPECT_EQ(line["error"]["kind"], k.kind);
    EXPECT_EQ(line["error"]["errno"], EIO);
    std::string message = k.message;
    message.replace(message.find("%s"), 2, std::strerror(EIO));
    EXPECT_EQ(line["error"]["message"], message);
    EXPECT_EQ(listing(dir), before);  // no image, whole or not
}

INSTANTIATE_TEST_SUITE_P(
    kinds, failed_call_kinds,
    ::testing::Values(
        // Closed after the last pass: where the walk got is told.
        failed_call_kind{"archive_closed", "x.dcm", {"-m", "x"}, "close_failed",
                         "I couldn't read \"x.dcm\": %s, after sector 1"},
        // A part's close, after the part ended between passes or with the
        // last one.
        failed_call_kind{"first_part_closed", "p1.dcm", {"--join", "p1", "p2"}, "part_read_failed",
                         "I couldn't read the part \"p1.dcm\": %s"},
        failed_call_kind{"last_part_closed", "p2.dcm", {"--join", "p1", "p2"}, "part_read_failed",
                         "I couldn't read the part \"p2.dcm\": %s"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
