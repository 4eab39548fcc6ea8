// Folders for the images of a mirrored tree.
#pragma once

#include <string>

namespace atrexpand {

// Creates the folder at `path` and the parents it lacks, each with mode
// 0777 less the umask. Returns 0 when the folder exists at the end (made
// now, before, or meanwhile by another process), else the errno value:
// EEXIST when `path` names something other than a folder, ENOTDIR when a
// parent on the way does, ENOENT for an empty path.
int make_folders(const std::string& path);

}  // namespace atrexpand
