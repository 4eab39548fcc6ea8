#include "expansion/file_names.h"

#include "platform/platform.h"

namespace atrexpand {

namespace {

bool has_dot(const std::string& s) { return s.find('.') != std::string::npos; }

}  // namespace

archive_names single_form_names(const std::string& archive, const std::optional<std::string>& image) {
    archive_names n;
    n.archive = archive;
    if (!has_dot(n.archive)) n.archive += ".dcm";
    n.image = image ? *image : n.archive.substr(0, n.archive.rfind('.'));
    if (!has_dot(n.image)) n.image += ".atr";
    return n;
}

archive_names many_form_names(const std::string& given, const std::optional<std::string>& output_dir) {
    std::size_t start = given.size();
    while (start > 0 && !is_folder_separator(given[start - 1])) --start;
    archive_names n;
    n.archive = given;
    std::string file = given.substr(start);
    if (!has_dot(file)) {
        n.archive += ".dcm";
        file += ".dcm";
    }
    if (output_dir) {
        n.folder = *output_dir;
        if (!is_folder_separator(n.folder.back())) n.folder += folder_separator;
    } else {
        n.folder = given.substr(0, start);
    }
    n.image = n.folder + file.substr(0, file.rfind('.')) + ".atr";
    return n;
}

}  // namespace atrexpand
