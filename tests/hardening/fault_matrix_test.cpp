// The fault matrix: each program runs under strace, which fails one of its
// system calls with ENOSPC, EIO or EINTR; every call of each kind in turn.
// A hard error must never pass as success: no exit 0, no success line, and a
// message. An interrupted call must change nothing the user sees: the same
// image, console output and exit code as a run without faults. In every run
// the archive and every other file in the folder stay as they were. A failed
// status call (PARTCONV's test whether the image is the archive) also leaves
// the image as it was: not created, not emptied.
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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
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

enum class program { atrexpand, partconv, partconv_old_image, partconv_same_file };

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
    }
    return "?";
}

const char* error_name(int e) { return e == ENOSPC ? "ENOSPC" : e == EIO ? "EIO" : e == EINTR ? "EINTR" : "?"; }

void PrintTo(const row& r, std::ostream* os) { *os << name_of(r.prog) << ' ' << r.call << ' ' << error_name(r.error); }

constexpr const char* traced_calls = "write,pwrite64,pwritev,read,lseek,openat,close,ftruncate,newfstatat";
constexpr const char* success_line = "has been successfully decompressed.";

// What a program is given: its command line and console input, the image's
// name, for PARTCONV_old_image an older file of that name, longer than the
// new image, which PARTCONV empties first, and for PARTCONV_same_file a hard
// link to the archive as the image, which PARTCONV refuses with exit code 1.
struct invocation {
    std::vector<std::string> argv;
    std::optional<std::string> input;
    std::string image;
    std::optional<bytes> old_image;
    bool image_is_archive = false;
    int exit_code = 0;  // of a run without faults
};

invocation invocation_of(program p) {
    switch (p) {
        case program::atrexpand: return {{ATREXPAND_PATH, "a.dcm", "a.atr"}, std::nullopt, "a.atr", std::nullopt};
        case program::partconv: return {{PARTCONV_PATH, "a.dcm", "a.img"}, "\n", "a.img", std::nullopt};
        case program::partconv_old_image:
            return {{PARTCONV_PATH, "a.dcm", "a.img"}, "\n", "a.img", bytes(100000, 0x5A)};
        case program::partconv_same_file:
            return {{PARTCONV_PATH, "a.dcm", "a.img"}, "\n", "a.img", std::nullopt, true, 1};
    }
    return {};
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
#if defined(SANITIZED_BUILD)
        return std::string("sanitizer build: LeakSanitizer does not work in a traced process");
#elif defined(WINDOWS_PROGRAMS)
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

struct outcome {
    run_result r;
    std::optional<bytes> image_before, image;
    std::vector<std::string> changed;  // entries other than the image that appeared, went or changed
    std::vector<traced_call> trace;
};

// Runs the program under strace with `strace_options` in a fresh folder that
// holds the archive (and the old image), and sees what changed there.
outcome run_under_strace(program p, const bytes& archive, const std::vector<std::string>& strace_options) {
    static const std::string strace = find_strace();
    invocation inv = invocation_of(p);
    temp_dir dir, trace_dir;
    write_file(dir.file("a.dcm"), archive);
    if (inv.old_image) write_file(dir.file(inv.image), *inv.old_image);
    if (inv.image_is_archive && ::link(dir.file("a.dcm").c_str(), dir.file(inv.image).c_str()) != 0)
        ADD_FAILURE() << "no hard link to the archive: " << std::strerror(errno);
    hardening::snapshot before = hardening::take_snapshot(dir.path);

    run_options o;
    o.argv = {strace, "-f", "-qq", "-y", "-o", trace_dir.file("trace")};
    o.argv.insert(o.argv.end(), strace_options.begin(), strace_options.end());
    o.argv.insert(o.argv.end(), inv.argv.begin(), inv.argv.end());
    o.cwd = dir.path;
    o.input = inv.input;
    o.timeout_seconds = 20;

    outcome out;
    if (exists(dir.file(inv.image))) out.image_before = read_file(dir.file(inv.image));
    out.r = run(o);
    if (exists(dir.file(inv.image))) out.image = read_file(dir.file(inv.image));
    hardening::snapshot after = hardening::take_snapshot(dir.path);
    before.erase(inv.image);
    after.erase(inv.image);
    for (const auto& [name, e] : before)
        if (!after.count(name) || !(after.at(name) == e)) out.changed.push_back(name);
    for (const auto& [name, e] : after)
        if (!before.count(name)) out.changed.push_back(name);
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

// What is wrong with one run whose call failed; "" when nothing.
std::string problems(const row& param, const outcome& ref, const outcome& got) {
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
        if (got.image != ref.image) found.push_back("image differs");
    } else if (!r.timed_out && !r.signal) {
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
        if (param.keeps_image && got.image != got.image_before)
            found.push_back(got.image_before ? "image changed" : "image created");
    }
    for (const std::string& name : got.changed) found.push_back(name + " changed");
    std::string text;
    for (const std::string& f : found) text += (text.empty() ? "" : "; ") + f;
    return text;
}

class FaultMatrix : public ::testing::TestWithParam<row> {};

TEST_P(FaultMatrix, one_failed_call) {
    if (!reason_to_skip().empty()) GTEST_SKIP() << reason_to_skip();
    const row& param = GetParam();
    const bytes archive = the_archive();

    // The fault-free run: the reference, and the count of calls.
    outcome ref = run_under_strace(param.prog, archive, {"-e", std::string("trace=") + traced_calls});
    ASSERT_EQ(ref.r.exit_code, invocation_of(param.prog).exit_code)
        << "the fault-free run ends otherwise: " << ref.r.err << shown(ref.r.out);
    ASSERT_TRUE(ref.changed.empty()) << "the fault-free run changes " << ref.changed.front();
    if (param.prog == program::atrexpand) {
        ASSERT_NE(ref.r.out.find(success_line), std::string::npos) << shown(ref.r.out);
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
            outcome got = run_under_strace(param.prog, archive, {"-e", std::string("trace=") + param.call, "-e", inject});
            auto injected = std::find_if(got.trace.begin(), got.trace.end(),
                                         [](const traced_call& c) { return c.line.find("(INJECTED)") != std::string::npos; });
            std::string what = injected == got.trace.end() ? "no call failed (expected " + own[k]->line + ")"
                               : injected->start_up        ? "a start-up call failed: " + injected->line
                                                           : problems(param, ref, got);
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
    auto add = [&](program p, std::initializer_list<const char*> calls) {
        for (const char* call : calls)
            for (int error : {ENOSPC, EIO, EINTR}) all.push_back({p, call, error});
    };
    // The calls each one makes: atrexpand's streams write and seek; PARTCONV
    // writes at places (pwritev for the zero fill) and, over an old image,
    // empties it with ftruncate.
    add(program::atrexpand, {"write", "read", "lseek", "openat", "close"});
    add(program::partconv, {"write", "pwrite64", "pwritev", "read", "openat", "close"});
    add(program::partconv_old_image, {"openat", "ftruncate"});
    // PARTCONV's status calls (fstat, which the C library makes as
    // newfstatat): the archive's when it is opened, and the archive's and
    // the image's before the image is emptied, for a new image, an old one
    // and one that is the archive. A status call fails with EIO, never for
    // a full disk.
    for (program p : {program::partconv, program::partconv_old_image, program::partconv_same_file})
        for (int error : {EIO, EINTR}) all.push_back({p, "newfstatat", error, true});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultMatrix, ::testing::ValuesIn(rows()), [](const auto& info) {
    return std::string(name_of(info.param.prog)) + "_" + info.param.call + "_" + error_name(info.param.error);
});

}  // namespace
