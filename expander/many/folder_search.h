// The archives below a folder, for the recursive switch: a search that yields
// them one at a time, depth first, so that its memory grows with the depth
// of the tree times its widest folder and never with the whole tree.
//
// What a search takes, given the PATH the user named:
// - PATH is not a folder (a file, a device, a pipe, also through a link):
//   it is the one result, whatever its name.
// - PATH is a folder, also through a symbolic link (the user asked for it):
//   it is searched. A PATH ending in a folder separator is always taken as
//   a folder: a file named so is ENOTDIR.
// - Inside, each folder's entries are taken in byte order of their names
//   (std::string's operator<, unsigned bytes), files and subfolders merged
//   in one order: a subfolder is entered where its name falls, so "a" comes
//   before "a.dcm", and "B.dcm" before "a.dcm". "." and ".." are skipped.
// - A regular file whose name ends in ".dcm" in any case is taken; so is a
//   symbolic link of such a name unless it leads to something other than a
//   regular file (a dangling one is taken: opening it reports why it
//   fails). With `take_images` (-l, -x), a file ending in ".atr" in any
//   case is taken too, but not one that stands beside the archive whose
//   image -m would name so (X.atr beside X.dcm). Nothing else is taken.
// - Links to folders met inside are never entered; on Windows neither are
//   junctions, mount points or other reparse points that stand for another
//   place. Nor is a folder met inside itself (through a bind mount, say, or
//   a link that the system shows as a plain folder), so no search loops.
// - A folder that cannot be read (it cannot be opened, or reading its
//   entries fails) is a result of its own, with its path and the errno
//   value; none of its entries is taken and the search goes on with the rest
//   (for the named folder, that result is the only one).
//   So is an entry whose kind cannot be learnt (POSIX), and on Windows a
//   name that has no form in the narrow code page the program opens files
//   with (EILSEQ). An entry that vanishes during the search is skipped.
// A folder is read whole, then closed, before the search goes on: a search
// holds no descriptor between two calls, however deep the tree.
// On Windows the names are those of the ANSI code page, the form in which
// the program opens files, and the byte order is that of this form (the
// UTF-8 order where the code page is UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace atrexpand {

struct found_archive {
    // The path to open: the named PATH joined with the path below it, one
    // folder separator between (none added after a PATH ending in one). With
    // `error` set, the folder or entry that could not be read.
    std::string path;
    // The folder below the named one that holds `path`: "" directly inside
    // (and for a named file), else its names joined by the system's folder
    // separator ("a/b" on POSIX, "a\\b" on Windows), so that an output
    // folder joined with it mirrors the tree.
    std::string relative_folder;
    // 0, or the errno value for which `path` could not be read.
    int error = 0;
};

// Internals of the search, kept here so that a search is a plain value.
enum class listed_kind : unsigned char {
    file,     // a file that is taken by its name alone
    folder,   // a folder, itself no link: entered
    unknown,  // the listing did not tell: examined when reached
    unnamed,  // a name without a narrow form (Windows): reported
};

struct listed_entry {
    std::string name;
    listed_kind kind;
};

// One folder on the way down: its sorted entries and the next one to take.
struct folder_listing {
    std::string path;      // as joined from the named PATH
    std::string relative;  // its folder below the named one, "" for that one
    std::vector<listed_entry> entries;
    std::size_t next = 0;
    // Which folder it is (device and inode, volume and file index), so that
    // no folder is entered inside itself.
    bool identified = false;
    unsigned long long device = 0, inode = 0;
    // The folder was opened: a failure from then on is its reading's, never
    // a sign that it vanished.
    bool opened = false;
};

struct folder_search {
    std::string named;  // the PATH as the user named it
    bool named_pending = false;  // `named` is a file, not yet given out
    bool root_pending = false;   // `named` is a folder, not yet listed
    std::vector<folder_listing> stack;  // the folders being searched, outermost first
    bool take_images = false;           // *.atr files are taken too
};

// Starts a search over `named_path`. Returns 0, or the errno value for which
// the PATH is neither a file nor a folder to search (ENOENT when it does
// not exist, ENOTDIR for a file named with a trailing separator, ...).
int folder_search_start(folder_search& search, const std::string& named_path, bool take_images = false);

// The next result; false once the search is over.
bool folder_search_next(folder_search& search, found_archive& out);

// The name ends in ".dcm", letters in any case.
bool has_archive_extension(const std::string& name);
// The name ends in ".dcm" or ".atr", letters in any case: what a listing
// of a folder keeps for the search.
bool has_searched_extension(const std::string& name);

}  // namespace atrexpand
