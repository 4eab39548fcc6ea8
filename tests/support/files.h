// Temporary folders and whole-file helpers for tests.
#pragma once

#include <string>
#include <vector>
#include <sys/stat.h>
#include <thread>

#include "archive_builder.h"

namespace testsupport {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes away.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

bytes read_file(const std::string& path);                 // throws when unreadable
void write_file(const std::string& path, const bytes& b);  // throws on failure
bool exists(const std::string& path);                      // lstat succeeds
long file_size(const std::string& path);                   // -1 when missing
// Every entry below the folder, as paths relative to it, sorted.
std::vector<std::string> listing(const temp_dir& d);

// Makes a named pipe at `path` and, on a thread of its own, writes `data`
// into it once a reader has opened it, then closes it. Join the thread after
// the reader is done.
std::thread feed_named_pipe(const std::string& path, bytes data);

// The image bytes from `offset` on, `length` of them.
bytes slice(const bytes& b, std::size_t offset, std::size_t length);

// The folder of real archives: DCM_REAL_ARCHIVES when set, else
// ../shared/real-archives beside the project.
std::string real_archives_path();
// real_archives_path() where that folder exists, or "" when it is absent.
std::string real_archives_dir();

}  // namespace testsupport
