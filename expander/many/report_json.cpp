/*
 * Turns the report of one archive, or the counts of a whole run, into a single line of JSON.
 * report_json_line fills one object key by key from the report and hands the DOS 2 part to
 * extraction_json for -x, or to directory_json for a directory that was read. directory_json walks
 * the directory tree and the flat plan side by side, with one index shared by the whole recursion.
 * Many keys are left out when their fact is absent. nlohmann::json keeps object keys sorted, so
 * the order of the assignments does not set the order of the keys.
 */
#include "many/report_json.h"

#include <nlohmann/json.hpp>

#include "archive_format.h"
#include "catalogue/json_names.h"
#include "expansion/outcome_text.h"

namespace atrexpand {

namespace {

const char* outcome_name(archive_result r) {
    switch (r) {
        case archive_result::expanded: return "expanded";
        case archive_result::replaced: return "replaced";
        case archive_result::up_to_date: return "up to date";
        case archive_result::tested: return "ok";
        case archive_result::listed: return "listed";
        case archive_result::extracted: return "extracted";
        case archive_result::failed: return "failed";
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks its word; a
    // value outside the enumerators reads as a failure.
    return "failed";
}

// A code other than the single and double density ones reads as "enhanced", so an unknown code is
// not reported as an error here.
const char* density_word(std::uint8_t code) {
    switch (code) {
        case dcm::single_density: return "single";
        case dcm::double_density: return "double";
        default: return "enhanced";
    }
}

// `plan`: the -l plan's entries in the same order (pre-order), whose next
// one `at` gives the file's size or damage.
nlohmann::json file_json(const dos2_file& f, const dos2_extraction* plan, std::size_t& at) {
    nlohmann::json o = nlohmann::json::object();
    // The entry is taken, and the index moved on, before the recursion below, which keeps tree and
    // plan in step: for A, folder G holding P, then B, the entries used are 0, 1, 2 and 3. Without
    // a plan, or past its end, the file simply gets no size or damage.
    if (plan && at < plan->files.size()) {
        const dos2_planned_file& e = plan->files[at++];
        // Size and damage exclude each other: a damaged file has no "size" key, and an undamaged
        // folder has neither.
        if (!e.is_folder && e.damage == dos2_damage::none) o["size"] = e.size;
        if (e.damage != dos2_damage::none) {
            o["damage"] = dos2_damage_kind(e.damage);
            // Sector 0 stands for no particular sector, so the key is then left out.
            if (e.damaged_sector) o["damaged_sector"] = e.damaged_sector;
        }
    }
    put_name(o, "name", f.name);
    put_name(o, "extension", f.extension);
    o["sectors"] = f.sectors;
    o["first_sector"] = f.first_sector;
    o["locked"] = f.locked;
    o["open_for_writing"] = f.open_for_writing;
    if (f.is_folder) {
        nlohmann::json files = nlohmann::json::array();
        // The index goes down by reference, so the entry after a folder's last inner file is the
        // one its next sibling takes.
        for (const dos2_file& inner : f.files) files.push_back(file_json(inner, plan, at));
        o["folder"] = true;
        o["files"] = std::move(files);
        // "files" is present in each of these states; "folder_unread" is what tells a folder that
        // was not read from one that is really empty.
        switch (f.folder_state) {
            case dos2_folder_state::listed: break;
            case dos2_folder_state::unreadable: o["folder_unread"] = "unreadable"; break;
            case dos2_folder_state::repeated: o["folder_unread"] = "listed above"; break;
            case dos2_folder_state::too_deep: o["folder_unread"] = "too deep"; break;
        }
    }
    return o;
}

// Starts the index at the plan's first entry and lets all top-level files share it; a fresh index
// per file would give each of them the first entry's size.
nlohmann::json directory_json(const dos2_directory& d, const dos2_extraction* plan) {
    nlohmann::json files = nlohmann::json::array();
    std::size_t at = 0;
    for (const dos2_file& f : d.files) files.push_back(file_json(f, plan, at));
    return nlohmann::json{{"files", std::move(files)}, {"free_sectors", d.free_sectors}, {"truncated", d.truncated}};
}

const char* file_outcome_name(file_result r) {
    switch (r) {
        case file_result::extracted: return "extracted";
        case file_result::replaced: return "replaced";
        case file_result::up_to_date: return "up to date";
        case file_result::folder: return "folder";
        case file_result::failed: return "failed";
    }
    return "failed";
}

// -x: each file of the plan with what became of it.
nlohmann::json extraction_json(const archive_report& r) {
    nlohmann::json files = nlohmann::json::array();
    for (std::size_t k = 0; k < r.extraction->files.size(); ++k) {
        // The plan's entries and r.files are parallel: r.files needs at least as many elements as
        // the plan, in the same order, as the index is not checked.
        nlohmann::json o = dos2_planned_file_json(r.extraction->files[k]);
        const file_report& f = r.files[k];
        o["outcome"] = file_outcome_name(f.result);
        if (f.result == file_result::failed) {
            nlohmann::json error = nlohmann::json::object();
            error["kind"] = outcome_kind_name(f.failure.kind);
            // A damaged file gets a null errno even when an error number is set, and so does any
            // other failure whose number is 0.
            bool has_errno = f.failure.error && f.failure.kind != outcome_kind::damaged_file;
            // Both branches are wrapped in json because an int and nullptr have no common type for
            // the conditional operator.
            error["errno"] = has_errno ? nlohmann::json(f.failure.error) : nlohmann::json(nullptr);
            error["message"] = utf8_for_display(f.reason);
            o["error"] = std::move(error);
        }
        files.push_back(std::move(o));
    }
    return nlohmann::json{{"files", std::move(files)},
                          {"free_sectors", r.extraction->free_sectors},
                          {"truncated", r.extraction->truncated}};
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
        // A failure without a kind of its own is still given one, so "kind" is a string in each
        // failed archive's object.
        error["kind"] = r.error_kind ? r.error_kind : "failed";
        error["errno"] = r.error_number ? nlohmann::json(r.error_number) : nlohmann::json(nullptr);
        error["message"] = utf8_for_display(r.reason);
        o["error"] = std::move(error);
    }
    // Density, passes and stored sectors come only from an archive that was decoded; otherwise the
    // keys are absent rather than zero.
    if (r.decoded) {
        o["density"] = density_word(r.density);
        o["passes"] = r.passes;
        o["sectors_stored"] = r.sectors_stored;
    }
    if (r.from_image) o["atr_image"] = true;
    if (r.image_size) o["image_size"] = r.image_size;
    if (r.checksums) {
        o["crc32"] = r.checksums->crc32;
        o["md5"] = r.checksums->md5;
        o["sha1"] = r.checksums->sha1;
    }
    if (!r.extract_folder.empty()) {
        put_name(o, "folder", r.extract_folder);
        // A failure that came before there was a plan gets no "dos2" key here; null means that the
        // archive did not fail and yet has no extraction.
        if (r.result != archive_result::failed || r.extraction)
            o["dos2"] = r.extraction ? extraction_json(r) : nlohmann::json(nullptr);
    }
    // An absent key means that no directory was read, null that one was looked for and not found.
    // The plan may be null too; the files then come without sizes.
    if (r.directory_read) o["dos2"] = r.directory ? directory_json(*r.directory, r.extraction) : nlohmann::json(nullptr);
    if (r.dry_run) o["dry_run"] = true;
    return json_line(o);
}

// The same counter, c.skipped, is "up_to_date" for -x and "skipped" for the expanding forms.
// Unlike the console line, which names the archives not done only after a stop, the object carries
// "not_done" in every run, 0 included.
std::string summary_json_line(command_form form, const run_counts& c, bool dry_run) {
    nlohmann::json s = nlohmann::json::object();
    switch (form) {
        case command_form::test: s["ok"] = c.tested; break;
        case command_form::list: s["listed"] = c.listed; break;
        case command_form::extract:
            s["extracted"] = c.extracted;
            s["up_to_date"] = c.skipped;
            break;
        default:
            s["expanded"] = c.expanded;
            s["skipped"] = c.skipped;
    }
    s["failed"] = c.failed;
    s["not_done"] = c.not_done;
    if (dry_run) s["dry_run"] = true;
    // The nested braces make an object and not an array, because the inner pair starts with a
    // string.
    return json_line(nlohmann::json{{"summary", s}});
}

}  // namespace atrexpand
