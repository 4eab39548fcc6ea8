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

}  // namespace

std::string report_json_line(const archive_report& r) {
    nlohmann::json o = nlohmann::json::object();
    put_name(o, "archive", r.archive);
    if (!r.image.empty()) put_name(o, "image", r.image);
    o["outcome"] = outcome_name(r.result);
    // The reason shows names as the lines do: with control characters escaped.
    if (r.result == archive_result::failed) o["reason"] = utf8_for_display(r.reason);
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
    return json_line(o);
}

std::string summary_json_line(command_form form, const run_counts& c) {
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
    return json_line(nlohmann::json{{"summary", s}});
}

}  // namespace atrexpand
