#include "expansion/file_names.h"

#include "platform/platform.h"

namespace atrexpand {

namespace {

// Where the file name begins.
std::size_t file_start(const std::string& name) {
    std::size_t start = name.size();
    while (start > 0 && !is_folder_separator(name[start - 1])) --start;
    return start;
}

// Where the file name's extension begins (its '.'), or npos. A '.' that
// begins the file name (".hidden") is part of the name.
std::size_t extension_start(const std::string& name) {
    std::size_t start = file_start(name);
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

std::string with_extension(const std::string& name, const char* extension) {
    return extension_start(name) == std::string::npos ? name + extension : name;
}

// The archive's name with its last extension replaced by ".atr".
std::string image_of(const std::string& archive) {
    return archive.substr(0, extension_start(archive)) + ".atr";
}

std::string as_folder(std::string folder) {
    if (!folder.empty() && !is_folder_separator(folder.back())) folder += separator_in(folder);
    return folder;
}

}  // namespace

bool names_a_folder(const std::string& name) {
    if (name.empty()) return false;
    if (is_folder_separator(name.back())) return true;
    std::string file = name.substr(file_start(name));
    return file == "." || file == "..";
}

archive_names single_form_names(const std::string& archive, const std::optional<std::string>& image) {
    // A folder's name gains no extension: it is refused as it is.
    auto named = [](const std::string& name, const char* extension) {
        return names_a_folder(name) ? name : with_extension(name, extension);
    };
    archive_names n;
    n.archive = named(archive, ".dcm");
    n.image = image ? named(*image, ".atr") : image_of(n.archive);
    n.folder = n.image.substr(0, file_start(n.image));
    return n;
}

archive_names many_form_names(const std::string& given, const std::optional<std::string>& output_dir,
                              const std::string& relative_folder, bool as_found) {
    archive_names n;
    n.archive = as_found ? given : with_extension(given, ".dcm");
    std::size_t start = file_start(n.archive);
    n.folder = output_dir ? as_folder(as_folder(*output_dir) + relative_folder) : n.archive.substr(0, start);
    n.image = n.folder + image_of(n.archive.substr(start));
    return n;
}

}  // namespace atrexpand
