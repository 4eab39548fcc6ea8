// Every signal whose default action ends a process ends atrexpand without a
// file of its making left half done: the single form removes the image it
// created, the many forms on temporary names remove the temporary file, and
// then the process ends by that very signal. One row per signal, but
// SIGKILL and SIGSTOP, which no program can catch, and SIGPIPE and SIGXFSZ,
// which the program ignores. The archive is a named pipe, so the run is
// caught while it waits for the archive's next bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <csignal>

#include "archive_pipe.h"
#include "expander_test_support.h"

namespace {

using namespace expander_test;
using namespace testsupport;

struct signal_row {
    std::string name;
    int sig;
};

void PrintTo(const signal_row& r, std::ostream* os) { *os << r.name; }

std::vector<signal_row> ending_signals() {
    std::vector<signal_row> rows = {
        {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},   {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT},     {"SIGBUS", SIGBUS},     {"SIGFPE", SIGFPE},
        {"SIGUSR1", SIGUSR1}, {"SIGSEGV", SIGSEGV},     {"SIGUSR2", SIGUSR2},   {"SIGALRM", SIGALRM},
        {"SIGTERM", SIGTERM}, {"SIGXCPU", SIGXCPU},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
        {"SIGSYS", SIGSYS},
#if defined(__linux__)
        {"SIGSTKFLT", SIGSTKFLT}, {"SIGPOLL", SIGPOLL}, {"SIGPWR", SIGPWR},
#endif
    };
    rows.push_back({"SIGRTMIN", SIGRTMIN});
    rows.push_back({"SIGRTMIN_1", SIGRTMIN + 1});
    rows.push_back({"SIGRTMAX", SIGRTMAX});
    return rows;
}

// AddressSanitizer keeps its own handler of these in the program, which
// reports and exits instead.
bool sanitizer_takes(int sig) {
    return testsupport::programs_sanitized() && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE);
}

bool has_temporary_file(const temp_dir& d) {
    for (const std::string& n : listing(d))
        if (n.find(".atrexpand-") != std::string::npos) return true;
    return false;
}

class ending_signal : public ::testing::TestWithParam<signal_row> {};

// The image was created exclusively, so it holds nothing of the user's:
// a run ended by a signal leaves no image of zeros behind.
TEST_P(ending_signal, single_form_removes_the_image_it_was_making) {
    const signal_row& row = GetParam();
    if (sanitizer_takes(row.sig)) GTEST_SKIP() << "the sanitizer handles " << row.name;
    temp_dir dir;
    bool ready = false;
    run_result r = signalled_run(dir, {ATREXPAND_PATH, "-q", "p"}, row.sig, [&] { return exists(dir.file("p.atr")); },
                                 ready);
    ASSERT_TRUE(ready) << "no image appeared: " << r.err;
    EXPECT_EQ(r.signal, row.sig) << "exit " << r.exit_code << ": " << r.err;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"p.dcm"});
}

TEST_P(ending_signal, many_forms_remove_the_temporary_file) {
    const signal_row& row = GetParam();
    if (sanitizer_takes(row.sig)) GTEST_SKIP() << "the sanitizer handles " << row.name;
    if (!unnamed_files_stay().empty()) GTEST_SKIP() << unnamed_files_stay();
    temp_dir dir;
    bool ready = false;
    run_result r = signalled_run(dir, without_unnamed_files({ATREXPAND_PATH, "-m", "p"}), row.sig,
                                 [&] { return has_temporary_file(dir); }, ready);
    ASSERT_TRUE(ready) << "no temporary file appeared: " << r.err;
    EXPECT_EQ(r.signal, row.sig) << "exit " << r.exit_code << ": " << r.err;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"p.dcm"});
    // SIGINT, SIGTERM and SIGHUP stop the run as Escape does: the archive's
    // line, then the summary, which counts it as not done.
    if (row.sig == SIGINT || row.sig == SIGTERM || row.sig == SIGHUP) {
        EXPECT_EQ(r.out, "0 expanded, 0 skipped, 0 failed, 1 not done\n");
        EXPECT_EQ(r.err, std::string("p.dcm: stopped by a signal (") + row.name + ")\n");
    } else {
        EXPECT_EQ(r.out, "");
    }
}

// Each row's test name is its signal's name in small letters.
INSTANTIATE_TEST_SUITE_P(each, ending_signal, ::testing::ValuesIn(ending_signals()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
});

}  // namespace
