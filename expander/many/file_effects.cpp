/*
 * Builds two tables of function pointers, one that changes the file system and one that only looks
 * at it, and hands each out as a constant reference. Callers go through the table they were given,
 * so paired entries share a signature and return 0 or an errno value.
 */
#include "many/file_effects.h"

#include <cerrno>

#include "platform/make_folders.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

int write_content(pending_image& p, const pending_content& content) {
    int err = content(p.fd);
    int closed = close_file(p.fd);
    p.fd = -1;
    // The first failure wins: ENOSPC from the content hides EIO from the close, but after good
    // content that EIO is returned.
    return err ? err : closed;
}

int publish_image(pending_image& p, const std::string& image, publish_mode mode) {
    return pending_publish(p, image, mode);
}

int make_recorded_folders(const std::string& path, folders_made& record) { return make_folders(path, record); }

int remove_leftovers(const std::string& folder, std::vector<leftover>& found) {
    return pending_leftovers(folder, true, found);
}

int no_folders(const std::string&, folders_made&) { return 0; }
int find_leftovers(const std::string& folder, std::vector<leftover>& found) {
    return pending_leftovers(folder, false, found);
}
int no_pending(pending_image&, const std::string&, unsigned, bool) { return 0; }
int no_write(pending_image&, const pending_content&) { return 0; }
// What the naming would meet, read without writing: a new image's name
// taken meanwhile, or a folder where an image is to be replaced, which a
// rename cannot replace.
int check_publish(pending_image&, const std::string& image, publish_mode mode) {
    if (mode == publish_mode::replace) {
#ifdef _WIN32
        constexpr int folder_in_the_way = EACCES;
#else
        constexpr int folder_in_the_way = EISDIR;
#endif
        // A result of 0 means a folder is there; any other result lets the replacement pass.
        return folder_check(image) == 0 ? folder_in_the_way : 0;
    }
    // Here 0 means the name exists, hence EEXIST.
    return name_check(image) == 0 ? EEXIST : 0;
}
int no_discard(pending_image&) { return 0; }

constexpr file_effects real{make_recorded_folders, remove_leftovers, pending_create, write_content, publish_image,
                            pending_discard};
constexpr file_effects dry_run{no_folders, find_leftovers, no_pending, no_write, check_publish, no_discard};

}  // namespace

const file_effects& real_file_effects() { return real; }
const file_effects& dry_run_file_effects() { return dry_run; }

}  // namespace atrexpand
