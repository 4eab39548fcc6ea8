// The real file effects: the many forms' changes of the file system, made.
#include "platform/file_effects.h"

#include "platform/make_folders.h"
#include "platform/pending_image.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

int make_recorded_folders(const std::string& path, folders_made& record) { return make_folders(path, record); }

int remove_leftovers(const std::string& folder, std::vector<leftover>& found) {
    return pending_leftovers(folder, true, found);
}

// The descriptor is the content's to write and the effect's to close, before
// the file can have a name.
int write_content(pending_image& p, const pending_content& content) {
    int err = content(p.fd);
    int closed = close_file(p.fd);
    p.fd = -1;
    return err ? err : closed;
}

int publish_image(pending_image& p, const std::string& image, publish_mode mode) {
    return pending_publish(p, image, mode);
}

constexpr file_effects real{make_recorded_folders, remove_leftovers, pending_create, write_content, publish_image,
                            pending_discard, remove_empty_folders};

}  // namespace

const file_effects& real_file_effects() { return real; }

}  // namespace atrexpand
