// What the tests of the file system's faults share: a small device that
// fills up or turns read-only, the programs run on an archive there, and
// PARTCONV's report checked.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_builder.h"
#include "files.h"
#include "process.h"
#include "runtime_report.h"

namespace hardening {

using namespace testsupport;

inline const char* const good = "pass 81 @1 raw 11*128 @2 end";

// A small tmpfs mounted on dev/ inside a fresh folder: a device that fills up
// after `size` bytes, or one that is read-only. Needs root.
struct small_device {
    temp_dir dir;
    std::string path = dir.file("dev");
    bool mounted = false;
    explicit small_device(long size) {
        ::mkdir(path.c_str(), 0777);
        std::string options = "size=" + std::to_string(size) + ",mode=0777";
        mounted = ::geteuid() == 0 && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    bool make_read_only() {
        return ::mount("tmpfs", path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~small_device() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

#define REQUIRE_DEVICE(device) \
    if (!(device).mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): device cases not run"

inline run_result run_atrexpand(const temp_dir& dir, const std::string& image) {
    return run(ATREXPAND_PATH, {"-q", "a.dcm", image}, dir.path);
}

inline run_result run_partconv(const temp_dir& dir, const std::string& image, run_options o = {}) {
    o.argv = {PARTCONV_PATH, "a.dcm", image};
    o.cwd = dir.path;
    if (!o.input) o.input = "\n";
    return run(o);
}

// PARTCONV's last console line is its run-time error report, of this
// number and at this place, and the number is its exit code.
inline ::testing::AssertionResult reports(const run_result& r, int number, const char* place) {
    if (r.exit_code != number) return ::testing::AssertionFailure() << "exit code " << r.exit_code << ", output " << r.out;
    std::optional<runtime_report> report = final_report(r.out);
    if (!report) return ::testing::AssertionFailure() << "no report at the end of: " << r.out;
    if (report->number != number || report->place != place)
        return ::testing::AssertionFailure() << "report of " << report->number << " at " << report->place
                                             << ", expected " << number << " at " << place;
    return ::testing::AssertionSuccess();
}

}  // namespace hardening
