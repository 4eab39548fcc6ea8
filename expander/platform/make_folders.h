// Folders for the images of a mirrored tree.
#pragma once

#include <string>
#include <vector>

namespace atrexpand {

// Creates the folder at `path` and the parents it lacks, each with mode
// 0777 less the umask. Returns 0 when the folder exists at the end (made
// now, before, or meanwhile by another process), else the errno value:
// EEXIST when `path` names something other than a folder, ENOTDIR when a
// parent on the way does, ENOENT for an empty path.
int make_folders(const std::string& path);

// What make_folders did: the folders it made, outermost first, over every
// call with the same record, and the folder whose making failed last.
struct folders_made {
    std::vector<std::string> made;
    std::string failed_at;  // the prefix of the path that failed, or empty
};

// make_folders, keeping the record: on failure `failed_at` names the
// folder that could not be made or is in the way.
int make_folders(const std::string& path, folders_made& record);

// Removes the folders of the record that are empty by now, innermost
// first, so that a run that stopped leaves no empty folder it made; a
// folder that holds anything stays. Returns how many were removed.
unsigned remove_empty_folders(folders_made& record);

// The name is a symbolic link that leads nowhere (POSIX; never on Windows).
bool dangling_link(const std::string& path);

// The system's part, one file per system (make_folders_posix.cpp,
// make_folders_windows.cpp); calls that a signal interrupts are made again.

// Creates one folder whose parent exists (0777 less the umask). 0 when it
// was made (`made` set) or is a folder already (links followed), EEXIST
// when something else has the name, else the errno value.
int system_make_folder(const std::string& path, bool& made);

// Removes the folder if it is empty: 0, or the errno value why not
// (ENOTEMPTY, EEXIST for one that holds anything).
int system_remove_empty_folder(const std::string& path);

}  // namespace atrexpand
