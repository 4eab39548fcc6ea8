// Every change that the many forms make to the file system, behind one small
// interface: the folders of an image, its pending file and its content, its
// name (also over an image that differed), the removal of what a failed
// archive made, and of what a killed run left. The run takes one of three:
// the real one here, the dry run's (many/dry_run_effects.h), which changes
// nothing, or a test's that takes other paths or fails on demand. Each
// returns 0 or an errno value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/make_folders.h"
#include "platform/pending_image.h"

namespace atrexpand {

// What fills a pending file, given its open descriptor.
using pending_content = std::function<int(int fd)>;

struct file_effects {
    // The folder at `path` and the parents it lacks, each one made kept in
    // the record (make_folders).
    int (*make_folders)(const std::string& path, folders_made& record);
    // The temporary names in `folder`, each found with what it is; those
    // that a killed run left removed (pending_leftovers).
    int (*clear_leftovers)(const std::string& folder, std::vector<leftover>& found);
    // The pending image in `folder`; `unnamed` allows an unnamed file where
    // the system has them (pending_create).
    int (*create_pending)(pending_image& p, const std::string& folder, unsigned mode, bool unnamed);
    // The pending file's content: `content` writes it into the descriptor
    // it is given and returns 0 or the errno value of the first write that
    // failed, without closing the descriptor; the effect then closes it
    // (also after a failed write), and returns the writes' failure, else
    // the close's (a close can report a lost write).
    int (*write_pending)(pending_image& p, const pending_content& content);
    // The complete image under its name (pending_publish).
    int (*publish)(pending_image& p, const std::string& image, publish_mode mode);
    // The pending file removed (pending_discard).
    int (*discard)(pending_image& p);
    // The folders of the record that are empty by now removed, innermost
    // first (remove_empty_folders); how many were.
    unsigned (*remove_empty_folders)(folders_made& record);
};

// The file system itself: make_folders, pending_leftovers (removing),
// pending_create, the content's writes and close_file, pending_publish,
// pending_discard and remove_empty_folders.
const file_effects& real_file_effects();

}  // namespace atrexpand
