// The names of an archive and its image, formed from the names the user
// gave. One rule for every form: only the file name (after the last folder
// separator) is looked at; a '.' in it that does not begin it starts its
// extension. An archive's name without an extension gains ".dcm"; a derived
// image name is the archive's with its last extension replaced by ".atr"; a
// given image name without an extension gains ".atr".
#pragma once

#include <optional>
#include <string>

namespace atrexpand {

struct archive_names {
    std::string archive;  // as opened
    std::string image;    // as created
    std::string folder;   // where the image is made: empty, or ending in a separator
};

// A name that can only be a folder: it ends in a folder separator, or its
// file name is "." or "..".
bool names_a_folder(const std::string& name);

// The single form: the image beside the archive, or under the name given.
archive_names single_form_names(const std::string& archive, const std::optional<std::string>& image);

// The many forms: the image beside the archive; or in `output_dir`, below
// it in `relative_folder` (a folder search's place of the archive: empty, or
// folders joined by separators).
// A file that a folder search found is taken as it is (`as_found`): its
// name gains no ".dcm".
archive_names many_form_names(const std::string& given, const std::optional<std::string>& output_dir,
                              const std::string& relative_folder = "", bool as_found = false);

}  // namespace atrexpand
