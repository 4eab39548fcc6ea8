// The program's start, its parameters, the walk over the archive's framing,
// its waits for a line, Ctrl-C, and an archive that ends too early.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "converter_test_support.h"

namespace {

using namespace conv;
using testsupport::build_archive;

const std::string Usage = lines({"", "Usage: PARTCONV <diskcomm file> <SIO2PC file>"});

TEST(Parameters, AnythingButTwoShowsTheUsageLineAndTouchesNoFile) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"disk.dcm"}, {"disk.dcm", "disk.atr", "more"}}) {
        testsupport::temp_dir dir;
        testsupport::write_file(dir.file("disk.dcm"), build_archive("pass 81 @1 end"));
        testsupport::run_result r = run_in(dir.path, args);
        std::string banner = started().substr(0, started().size() - lines({"Press <ENTER> to start"}).size());
        EXPECT_EQ(r.out, banner + Usage) << args.size() << " parameters";
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_FALSE(testsupport::exists(dir.file("disk.atr")));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    }
}

TEST(Parameters, NamesAreTakenAsGivenBlanksIncluded) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("my disk"), build_archive("pass 81 @1 end"));
    testsupport::run_result r = run_in(dir.path, {"my disk", "new image"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(testsupport::file_size(dir.file("new image")), long(SingleSize));
    EXPECT_FALSE(testsupport::exists(dir.file("my disk.dcm")));
    EXPECT_FALSE(testsupport::exists(dir.file("new image.atr")));
}

// How the walk ends, by the archive's framing. `image` is the expected size.
struct walk_case {
    const char* name;
    const char* archive;
    std::string console;  // after the prompt
    int exit_code;
    long image;
};

void PrintTo(const walk_case& c, std::ostream* os) { *os << c.name << ": " << c.archive; }

class Walk : public ::testing::TestWithParam<walk_case> {};

TEST_P(Walk, EndsAsTheFramingSays) {
    const walk_case& c = GetParam();
    conversion r = convert(c.archive);
    EXPECT_EQ(r.run.out, started() + c.console);
    EXPECT_EQ(r.run.exit_code, c.exit_code);
    EXPECT_FALSE(r.run.timed_out);
    ASSERT_TRUE(r.image_exists);
    EXPECT_EQ(long(r.image.size()), c.image);
}

const std::string Single = lines({"Single Density disk"});
const std::string Unknown = lines({"Unknown header encountered; aborting."});

INSTANTIATE_TEST_SUITE_P(
    Framing, Walk,
    ::testing::Values(
        walk_case{"EmptyArchive", "", "", 0, 0},
        walk_case{"SplitMarkerIsNoPassHeader", "pass9 81 @1 end", Unknown, 1, 0},
        walk_case{"UnknownTypeInAPass", "pass 81 @1 c5", Single + Unknown, 1, SingleSize},
        walk_case{"ZeroType", "pass 81 @1 00", Single + Unknown, 1, SingleSize},
        walk_case{"NothingAfterTheLastPassIsRead", "pass 81 @1 end 00 ff", Single, 0, SingleSize},
        walk_case{"EndOfArchiveAfterAPassThatIsNotTheLast", "pass 01 @1 end", Single, 0, SingleSize},
        walk_case{"APassThatIsNotTheLastGoesOn", "pass 01 @1 end 00", Single + Unknown, 1, SingleSize},
        walk_case{"NextPassAfterAnEndBlock", "pass 01 @1 end pass 82 @7 repeat @8 end 00",
                  Single + lines({"Sector 7:"}), 0, SingleSize},
        walk_case{"NoEndBlockNeededBeforeAPassHeader", "pass 01 @1 pass 82 @7 end", Single, 0, SingleSize},
        walk_case{"EndOfArchiveAfterASequentialBlock", "pass 81 @1 repeat+", Single + lines({"Sector 1:"}), 0,
                  SingleSize},
        walk_case{"SectorBlockBeforeAnyPass", "repeat @5 tail+ 00", lines({"Sector 1:", "Sector 5:"}), 0, 0},
        walk_case{"PassesNeverNumberedOne", "pass 02 @1 repeat @2 head 00 11 @3 end pass 83 @1 repeat+ end",
                  lines({"Sector 1:", "Sector 2:", "Sector 1:"}), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Console, LongRunsOfSectorLinesArriveWholeAndInOrder) {
    conversion r = convert("pass 81 @1 c6*3000 end");
    std::string want = started() + lines({"Single Density disk"});
    for (int n = 1; n <= 3000; ++n) want += lines({"Sector " + std::to_string(n) + ":"});
    EXPECT_EQ(r.run.out, want);
    EXPECT_EQ(r.run.exit_code, 0);
}

// The archive ends inside a pass header, a block body or a sector number:
// run-time error 100, reported at the read that came up short.
struct short_case {
    const char* name;
    const char* archive;
    std::string console;  // after the prompt, before the report
    int unit;             // source unit of the failing read: 1 walk, 2 decoders, 3 pass header
    const char* written;  // expected contents of the sector area from sector 1 on; "": the image stays empty
};

void PrintTo(const short_case& c, std::ostream* os) { *os << c.name << ": " << c.archive; }

class ShortArchive : public ::testing::TestWithParam<short_case> {};

TEST_P(ShortArchive, StopsWithError100) {
    const short_case& c = GetParam();
    conversion r = convert(c.archive);
    EXPECT_EQ(r.run.exit_code, 100);
    EXPECT_EQ(before_report(r.run.out, 100, c.unit), started() + c.console);
    ASSERT_TRUE(r.image_exists);
    if (*c.written == 0) {
        EXPECT_TRUE(r.image.empty());
    } else {
        bytes want = blank_image("96 02 80 16 80 00", SingleSize);
        put(want, 16, build_archive(c.written));
        EXPECT_TRUE(same_image(r.image, want));
    }
}

const std::string Sector1 = Single + lines({"Sector 1:"});

INSTANTIATE_TEST_SUITE_P(
    EndInside, ShortArchive,
    ::testing::Values(
        short_case{"PassInfo", "pass", "", 3, ""},
        short_case{"PassStartSector", "pass 81 01", Single, 3, "00*128"},
        short_case{"RawBody", "pass 81 @1 raw 11*127", Sector1, 2, "00*128"},
        short_case{"RunBody", "pass 81 @1 runs 05 11 22", Sector1, 2, "00*128"},
        short_case{"RunEndOffset", "pass 81 @1 runs 02 11 22", Sector1, 2, "00*128"},
        short_case{"HeadData", "pass 81 @1 head 03 e5 41", Sector1, 2, "00*128"},
        short_case{"TailStart", "pass 81 @1 tail", Sector1, 2, "00*128"},
        short_case{"SectorNumberMissing", "pass 81 @1 raw 11*128", Sector1, 1, "11*128"},
        short_case{"SectorNumberHalf", "pass 81 @1 raw 11*128 02", Sector1, 1, "11*128"},
        short_case{"AfterRepeat", "pass 81 @1 raw+ 11*128 repeat", Single + lines({"Sector 1:", "Sector 2:"}), 1,
                   "11*256"}),
    [](const auto& info) { return std::string(info.param.name); });

// Waits read one line each; Ctrl-C ends the program at once with 255.
TEST(Waits, EachWaitTakesOneLine) {
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive("pass 81 @1 00"));
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = "first line\nsecond line\n";
    o.hold_stdin_open = true;  // a wait that asked for more would block
    o.timeout_seconds = 10;
    testsupport::run_result r = testsupport::run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, started() + Single + Unknown);
}

struct interrupt_case {
    const char* name;
    const char* archive;
    std::string console;  // after the prompt; the signal comes once it is shown
    long image;           // -1: no image file
};

void PrintTo(const interrupt_case& c, std::ostream* os) { *os << c.name << ": " << c.archive; }

class CtrlC : public ::testing::TestWithParam<interrupt_case> {};

TEST_P(CtrlC, WhileWaitingEndsWith255AndNoReport) {
    const interrupt_case& c = GetParam();
    testsupport::temp_dir dir;
    testsupport::write_file(dir.file("disk.dcm"), build_archive(c.archive));
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = c.console.empty() ? "" : "\n";
    o.hold_stdin_open = true;
    o.signal_after_output = started() + c.console;
    o.timeout_seconds = 10;
    testsupport::run_result r = testsupport::run(o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, started() + c.console);
    EXPECT_EQ(testsupport::file_size(dir.file("disk.atr")), c.image);
}

INSTANTIATE_TEST_SUITE_P(Interrupt, CtrlC,
                         ::testing::Values(interrupt_case{"AtThePrompt", "pass 81 @1 end", "", -1},
                                           interrupt_case{"AtTheUnknownTypeWait", "pass 81 @1 00", Single + Unknown,
                                                          long(SingleSize)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The archive comes through a named pipe that holds two sectors and then
// waits; Ctrl-C comes once the second sector is in the image. The lines still
// held back (standard output is a pipe, so lines are buffered) are written
// before the end, and the image keeps both sectors.
TEST(CtrlC, DuringTheWalkKeepsEveryLineAndSectorSoFar) {
    testsupport::temp_dir dir;
    ASSERT_EQ(::mkfifo(dir.file("disk.dcm").c_str(), 0600), 0);
    const bytes first_part = build_archive("pass 81 @5 raw+ 55*128 repeat+");
    int writer = -1;
    std::thread feeder;
    testsupport::run_options o;
    o.argv = {PARTCONV_PATH, "disk.dcm", "disk.atr"};
    o.cwd = dir.path;
    o.input = "\n";
    o.timeout_seconds = 20;
    o.on_start = [&](int pid) {
        feeder = std::thread([&, pid] {
            writer = ::open(dir.file("disk.dcm").c_str(), O_WRONLY);
            if (writer < 0 || ::write(writer, first_part.data(), first_part.size()) != ssize_t(first_part.size()))
                return;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline &&
                   !(testsupport::file_size(dir.file("disk.atr")) == long(SingleSize) &&
                     testsupport::slice(testsupport::read_file(dir.file("disk.atr")), 656, 128) == bytes(128, 0x55)))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::kill(pid, SIGINT);
        });
    };
    testsupport::run_result r = testsupport::run(o);
    feeder.join();
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, started() + lines({"Single Density disk", "Sector 5:", "Sector 6:"}));
    bytes want = blank_image("96 02 80 16 80 00", SingleSize);
    put(want, 528, bytes(256, 0x55));
    EXPECT_TRUE(same_image(testsupport::read_file(dir.file("disk.atr")), want));
}

}  // namespace
