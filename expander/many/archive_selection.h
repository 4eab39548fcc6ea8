// What a many-form run takes besides the names given: the names of a list
// file (--files-from), and the archives that --exclude leaves out.
//
// A pattern is a shell pattern (*, ?, [...]) read as rsync and tar read
// exclusions, on the path below the folder named (with -r) or on the name
// as given, folders separated by '/' whatever the system's separator:
// - a pattern without '/' matches any one name of that path, a folder's or
//   the file's: "old" leaves out every archive below a folder named old,
//   "*.bak.dcm" every such file wherever it is;
// - a pattern with '/' matches the whole path or a tail of it that starts
//   at a folder's name ("demos/*.dcm"), and one that begins with '/' only
//   the whole path; '*' and '?' do not match a '/', "**" does;
// - a pattern that ends in '/' matches folders only.
// On Windows the names match whatever the case of their letters.
#pragma once

#include <string>
#include <vector>

namespace atrexpand {

// Whether `path_below` (folders and the file's name, joined by the
// system's separator or '/') is left out by any of the patterns.
[[nodiscard]] bool excluded(const std::vector<std::string>& patterns, const std::string& path_below);

// One shell pattern on one text, as fnmatch reads it; `slash_is_special`:
// '*', '?' and [...] match no '/'. The system's part: fnmatch, or on
// Windows a matcher of the same rules that ignores the case of letters.
[[nodiscard]] bool pattern_matches(const std::string& pattern, const std::string& text, bool slash_is_special);

// The names of a list: `file`, or standard input for "-"; each ended by a
// line feed (a carriage return before it is dropped), or with
// `null_separated` by a NUL byte; the last one may lack its end. Empty
// names are skipped. 0 or the errno value of a failed open or read.
[[nodiscard]] int read_name_list(const std::string& file, bool null_separated, std::vector<std::string>& names);

}  // namespace atrexpand
