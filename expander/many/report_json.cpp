#include "many/report_json.h"

#include <nlohmann/json.hpp>

#include "archive_format.h"
#include "catalogue/json_names.h"

namespace atrexpand {

namespace {

const char* outcome_name(archive_result r) {
    switch (r) {
        case archive_result::expanded: return "expanded";
        case archive_result::replaced: return "replaced";
        case archive_result::up_to_date: return "up to date";
        case archive_result::tested: return "ok";
        case archive_result::listed: return "listed";
        case archive_result::failed: return "failed";
    }
    return "failed";
}

const char* density_word(std::uint8_t code) {
    switch (code) {
        case dcm::single_density: return "single";
        case dcm::double_density: return "double";
        default: return "enhanced";
    }
}

nlohmann::json file_json(const dos2_file& f) {
    nlohmann::json o = nlohmann::json::object();
    put_name(o, "name", f.name);
    put_name(o, "extension", f.extension);
    o["sectors"] = f.sectors;
    o["first_sector"] = f.first_sector;
    o["locked"] = f.locked;
    o["open_for_writing"] = f.open_for_writing;
    if (f.is_folder) {
        nlohmann::json files = nlohmann::json::array();
        for (const dos2_file& inner : f.files) files.push_back(file_json(inner));
        o["folder"] = true;
        o["files"] = std::move(files);
        switch (f.folder_state) {
            case dos2_folder_state::listed: break;
            case dos2_folder_state::unreadable: o["folder_unread"] = "unreadable"; break;
            case dos2_folder_state::repeated: o["folder_unread"] = "listed above"; break;
            case dos2_folder_state::too_deep: o["folder_unread"] = "too deep"; break;
        }
    }
    return o;
}

nlohmann::json directory_json(const dos2_directory& d) {
    nlohmann::json files = nlohmann::json::array();
    for (const dos2_file& f : d.files) files.push_back(file_json(f));
    return nlohmann::json{{"files", std::move(files)}, {"free_sectors", d.free_sectors}, {"truncated", d.truncated}};
}

}  // namespace

std::string report_json_line(const archive_report& r) {
    nlohmann::json o = nlohmann::json::object();
    put_name(o, "archive", r.archive);
    if (!r.image.empty()) put_name(o, "image", r.image);
    if (!r.parts.empty()) {
        nlohmann::json parts = nlohmann::json::array();
        for (const std::string& part : r.parts) {
            nlohmann::json one;
            put_name(one, "name", part);
            parts.push_back(one);
        }
        o["parts"] = parts;
    }
    o["outcome"] = outcome_name(r.result);
    // The reason shows names as the lines do: with control characters escaped.
    if (r.result == archive_result::failed) {
        o["reason"] = utf8_for_display(r.reason);
        nlohmann::json error = nlohmann::json::object();
        error["kind"] = r.error_kind ? r.error_kind : "failed";
        error["errno"] = r.error_number ? nlohmann::json(r.error_number) : nlohmann::json(nullptr);
        error["message"] = utf8_for_display(r.reason);
        o["error"] = std::move(error);
    }
    if (r.decoded) {
        o["density"] = density_word(r.density);
        o["passes"] = r.passes;
        o["sectors_stored"] = r.sectors_stored;
    }
    if (r.image_size) o["image_size"] = r.image_size;
    if (r.checksums) {
        o["crc32"] = r.checksums->crc32;
        o["md5"] = r.checksums->md5;
        o["sha1"] = r.checksums->sha1;
    }
    if (r.directory_read) o["dos2"] = r.directory ? directory_json(*r.directory) : nlohmann::json(nullptr);
    if (r.dry_run) o["dry_run"] = true;
    return json_line(o);
}

std::string summary_json_line(command_form form, const run_counts& c, bool dry_run) {
    nlohmann::json s = nlohmann::json::object();
    switch (form) {
        case command_form::test: s["ok"] = c.tested; break;
        case command_form::list: s["listed"] = c.listed; break;
        default:
            s["expanded"] = c.expanded;
            s["skipped"] = c.skipped;
    }
    s["failed"] = c.failed;
    s["not_done"] = c.not_done;
    if (dry_run) s["dry_run"] = true;
    return json_line(nlohmann::json{{"summary", s}});
}

}  // namespace atrexpand
