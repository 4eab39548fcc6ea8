// What the many and test forms need from the system: images that appear
// under their name only when complete, removal of a temporary file when a
// signal ends the run, and the file-name rules.
//
// As in platform.h, every function here returns 0 when it succeeds and
// otherwise an errno value, but new_file_mode, which cannot fail and
// answers.
#pragma once

#include <cerrno>

#include <string>
#include <vector>

namespace atrexpand {

// An image being written: an unnamed file in the image's folder where the
// system has them, else a file under a temporary name there, which a
// signal that ends the process removes (POSIX: the platform layer's removal
// on signal; Windows: the deletion mark and a console handler). `fd` is the
// descriptor the image is written through, the last one open for writing;
// whoever writes it closes it (the walk's writer, or the file effect that
// wrote a content), and its close, which reports a lost write, comes before
// the image has a name. The file itself lives until pending_publish or
// pending_discard.
struct pending_image {
    int fd = -1;
#ifdef _WIN32
    void* keep = nullptr;   // the handle that keeps the file, until it is named or discarded
#else
    int keep = -1;          // the path-only descriptor that keeps an unnamed file for its naming
    int lock = -1;          // holds the lock on a temporary name's file until it is named or removed
#endif
    std::string temp_name;  // empty for an unnamed file
    int left = 0;           // a temporary file that could not be removed: the errno value why; temp_name names it
};

// Creates the pending image in `folder` (a prefix ending in a separator, or
// empty for the current folder) with the given mode bits. With
// allow_unnamed false it always takes a temporary name. Returns 0 or the
// errno value of the failure (and p.left tells of a file left).
int pending_create(pending_image& p, const std::string& folder, unsigned mode, bool allow_unnamed);

enum class publish_mode {
    never_replace,  // an entry of the image's name stays, and publication fails with EEXIST
    replace,        // an entry of the image's name is replaced, in one step
};

// Gives the complete image its name. Call after `fd` is closed. The image
// never has two names at the end: a temporary name moves to the image's
// name, or where the file system can only add a name, the temporary one is
// removed, and if that fails the image's name goes again; where that fails
// too, the image stands under its name and publication succeeds, with
// p.left the errno value for which the temporary name (p.temp_name) stays.
// Returns 0 or an errno value; on failure the pending file is discarded
// (p.left tells of a file left).
int pending_publish(pending_image& p, const std::string& image, publish_mode mode = publish_mode::never_replace);

// What pending_publish would meet at `image`, read without writing: with
// never_replace, EEXIST for a name taken (an entry that appeared since it
// was looked at); with replace, the error of a folder in the way, which a
// rename cannot replace (EISDIR; Windows: EACCES). Else 0.
int pending_publish_check(const std::string& image, publish_mode mode);

// Closes `fd` if still open and removes the pending file. Returns 0, or the
// errno value of a temporary name that could not be removed (also in
// p.left; p.temp_name names the file left).
int pending_discard(pending_image& p);

// 0666 less the process's umask: the mode the single form's images get.
unsigned new_file_mode();

// What a folder's entry named as a temporary name is (".atrexpand-" and
// six letters or digits). A writer holds a lock on its file while the file
// has that name (POSIX: flock; Windows: its open handle, which shares
// nothing), so a file of ours whose lock can be taken was left by a run
// that ended without cleaning up (killed, or the power lost).
enum class leftover_kind {
    stale,     // ours, left by an interrupted run: removed, unless only told
    live,      // ours, its lock held: a running process writes it
    not_ours,  // named so but not of our making (no regular file, another owner, other contents)
    failed,    // could not be examined or removed: `error` says why
};

struct leftover {
    std::string name;  // the folder's prefix and the entry's name
    leftover_kind kind = leftover_kind::not_ours;
    bool removed = false;
    int error = 0;
};

// Every entry of `folder` (a prefix ending in a separator, or empty for the
// current folder) named as a temporary name, into `found`, in the
// listing's order. With `remove`, each stale one is removed, and only while
// its lock is taken and the name still leads to the file examined. Returns
// 0, or the errno value for which the folder could not be read.
int pending_leftovers(const std::string& folder, bool remove, std::vector<leftover>& found);

// Whether `name` (without its folder) has the shape of a temporary name.
bool temporary_name_shape(const std::string& name);

// The output's file system takes no more: full (ENOSPC), over the user's
// quota (EDQUOT) or read-only (EROFS). A run that meets it on a create or
// a write stops after that archive.
inline bool output_cannot_take_more(int err) {
    return err == ENOSPC || err == EROFS
#ifdef EDQUOT
           || err == EDQUOT
#endif
        ;
}

// 0 when `path` is a folder, else the errno value that says why not.
int folder_check(const std::string& path);

}  // namespace atrexpand
