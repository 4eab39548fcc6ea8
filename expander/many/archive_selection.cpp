#include "many/archive_selection.h"

#include <cstdint>

#include "platform/platform.h"

namespace atrexpand {

namespace {

// The path with '/' between its names, and where each name begins and ends.
struct split_path {
    std::string slashed;
    std::vector<std::size_t> starts, ends;
};

split_path split(const std::string& path) {
    split_path p{path, {}, {}};
    for (char& c : p.slashed)
        if (is_folder_separator(c)) c = '/';
    std::size_t start = 0;
    while (start <= p.slashed.size()) {
        std::size_t end = p.slashed.find('/', start);
        if (end == std::string::npos) end = p.slashed.size();
        if (end > start) {
            p.starts.push_back(start);
            p.ends.push_back(end);
        }
        start = end + 1;
    }
    return p;
}

// A pattern leaves the path out when it matches a run of its names, from a
// folder's down to a folder's or the file's: one name for a pattern without
// '/', any run (from the first name only when anchored) for one with it.
bool one_excludes(std::string pattern, const split_path& p) {
    std::size_t count = p.starts.size();
    bool folders_only = pattern.size() > 1 && pattern.back() == '/';
    if (folders_only) pattern.pop_back();
    std::size_t limit = folders_only ? count - 1 : count;  // the file's name is the last
    bool one_name = pattern.find('/') == std::string::npos;
    bool anchored = !one_name && pattern.front() == '/';
    if (anchored) pattern.erase(0, 1);
    // "**" matches across folders; '*' and '?' within one name.
    bool across = false;
    for (std::size_t at; (at = pattern.find("**")) != std::string::npos; across = true) pattern.erase(at, 1);
    for (std::size_t i = 0; i < limit; ++i) {
        for (std::size_t j = i; j < limit; ++j) {
            std::string run = p.slashed.substr(p.starts[i], p.ends[j] - p.starts[i]);
            if (pattern_matches(pattern, run, !across)) return true;
            if (one_name) break;
        }
        if (anchored) break;
    }
    return false;
}

}  // namespace

bool excluded(const std::vector<std::string>& patterns, const std::string& path_below) {
    if (patterns.empty()) return false;
    split_path p = split(path_below);
    if (p.starts.empty()) return false;
    for (const std::string& pattern : patterns)
        if (!pattern.empty() && one_excludes(pattern, p)) return true;
    return false;
}

int read_name_list(const std::string& file, bool null_separated, std::vector<std::string>& names) {
    int fd = 0;  // standard input
    bool own = file != "-";
    if (own)
        if (int err = open_for_reading(file, fd)) return err;
    const char end = null_separated ? '\0' : '\n';
    std::string name;
    int err = 0;
    auto take = [&] {
        if (!null_separated && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(name);
        name.clear();
    };
    char buffer[4096];
    for (;;) {
        std::size_t got = 0;
        err = read_some(fd, buffer, sizeof buffer, got);
        if (err || got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] == end)
                take();
            else
                name += buffer[i];
        }
    }
    if (err == 0) take();
    if (own)
        if (int close_err = close_file(fd); err == 0) err = close_err;
    return err;
}

}  // namespace atrexpand
