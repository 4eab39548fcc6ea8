// What the many and test forms need from the system: images that appear
// under their name only when complete, removal of a temporary file when a
// signal ends the run, and the file-name rules.
#pragma once

#include <string>

namespace atrexpand {

// An image being written: an unnamed file in the image's folder where the
// system has them, else a file under a temporary name there, which a
// signal that ends the process removes (POSIX: the platform layer's removal
// on signal; Windows: the deletion mark and a console handler). `fd` is the
// descriptor the walk writes and closes; the file itself lives until
// pending_publish or pending_discard.
struct pending_image {
    int fd = -1;
    long long keep = -1;    // the descriptor (POSIX) or handle (Windows) that keeps the file
    std::string temp_name;  // empty for an unnamed file
};

// Creates the pending image in `folder` (a prefix ending in a separator, or
// empty for the current folder) with the given mode bits. With
// allow_unnamed false it always takes a temporary name. Returns 0 or the
// errno value of the failure.
int pending_create(pending_image& p, const std::string& folder, unsigned mode, bool allow_unnamed);

// Gives the complete image its name; never replaces an entry of that name
// (EEXIST then). Call after `fd` is closed. Returns 0 or an errno value;
// on failure the pending file is gone.
int pending_publish(pending_image& p, const std::string& image);

// Closes `fd` if still open and removes the pending file.
void pending_discard(pending_image& p);

// 0666 less the process's umask: the mode the single form's images get.
unsigned new_file_mode();

// 0 when `path` is a folder, else the errno value that says why not.
int folder_check(const std::string& path);

// Where a file name begins: after the last of these characters.
bool is_folder_separator(char c);
// Put between a folder given by the user and a file name.
extern const char folder_separator;

}  // namespace atrexpand
