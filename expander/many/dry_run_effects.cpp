/*
 * Fills a table of functions that leave the file system as it is: five return 0 at once, while the
 * leftover search and the publish check ask the platform code, so a name conflict still surfaces
 * as an errno value.
 */
#include "many/dry_run_effects.h"

namespace atrexpand {

namespace {

int no_folders(const std::string&, folders_made&) { return 0; }
int find_leftovers(const std::string& folder, std::vector<leftover>& found) {
    return pending_leftovers(folder, false, found);
}
int no_pending(pending_image&, const std::string&, unsigned, bool) { return 0; }
// The content callback is not called, so an error it would return does not show in a dry run.
int no_write(pending_image&, const pending_content&) { return 0; }
int check_publish(pending_image&, const std::string& image, publish_mode mode) {
    return pending_publish_check(image, mode);
}
int no_discard(pending_image&) { return 0; }
unsigned no_removal(folders_made&) { return 0; }

constexpr file_effects dry_run{no_folders, find_leftovers, no_pending, no_write, check_publish, no_discard, no_removal};

}  // namespace

const file_effects& dry_run_file_effects() { return dry_run; }

}  // namespace atrexpand
