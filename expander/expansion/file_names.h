// The names of an archive and its image, formed from the names the user gave.
#pragma once

#include <optional>
#include <string>

namespace atrexpand {

struct archive_names {
    std::string archive;  // as opened
    std::string image;    // as created
    std::string folder;   // where the image is made: empty, or ending in a separator
};

// The single form: the archive's name gains ".dcm" and the image's ".atr"
// when it holds no '.'; without an image name, the image is the archive's
// name cut at its last '.'.
archive_names single_form_names(const std::string& archive, const std::optional<std::string>& image);

// The many forms: the file name (after the last separator) gains ".dcm" when
// it holds no '.'; the image is that file name with its last extension
// replaced by ".atr", beside the archive or in `output_dir`.
archive_names many_form_names(const std::string& given, const std::optional<std::string>& output_dir);

}  // namespace atrexpand
