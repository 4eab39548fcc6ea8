// Each archive is decoded as far as the decision needs: for -t into nothing,
// for -l, an image to compare, --json's checksums, a folder still to be
// made and a dry run into memory; a new image otherwise is made straight
// into its pending file by the act.
#include "many/plan.h"

#include <algorithm>
#include <cerrno>

#include "decoding/walk.h"
#include "expansion/expand_one.h"
#include "many/image_check.h"
#include "many/report_lines.h"
#include "platform/file_identity.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

// A name given whose last extension is no archive's ("MyDOS 4.53 release")
// that no file has, where the name with ".dcm" added is a file's: that
// file is taken. True when `archive` is changed so.
bool with_dcm_taken(const std::string& given, std::string& archive) {
    if (archive != given || names_a_folder(given) || name_check(given) != ENOENT || name_check(given + ".dcm") != 0)
        return false;
    archive = given + ".dcm";
    return true;
}

void refuse(archive_plan& p, const walk_outcome& why) {
    p.action = why.kind == outcome_kind::stopped || why.kind == outcome_kind::signalled ? plan_action::stop
                                                                                         : plan_action::refuse;
    p.reason = why;
}

walk_outcome failure(outcome_kind kind, int err = 0) { return walk_outcome{kind, 0, 0, err}; }

void take_facts(const many_run& m, archive_report& facts) {
    facts.decoded = true;
    facts.density = m.current.image_density;
    facts.passes = m.current.passes;
    facts.sectors_stored = m.sectors.count();
}

// The archive decoded into m.image. False after its failure (p refused).
bool decode_to_memory(many_run& m, archive_plan& p) {
    image_sink sink;
    sink.kind = sink_kind::memory;
    sink.sectors = &m.sectors;
    sink.memory = &m.image;
    walk_outcome o = walk_whole_disk(m, p, sink);
    if (o.kind != outcome_kind::done) {
        refuse(p, stop_or(o));
        return false;
    }
    take_facts(m, p.facts);
    p.facts.image_size = m.image.length;
    return true;
}

// The checksums of m.image into the facts. False after their failure.
bool take_checksums(many_run& m, const request& r, archive_plan& p) {
    // The lines show the SHA-1 alone; the JSON has all three.
    checksum_status status = hasher_begin(m.hasher, r.json ? checksum_set::all : checksum_set::sha1_only);
    if (status != checksum_status::ok) {
        walk_outcome o = failure(outcome_kind::checksum_failed, static_cast<int>(m.hasher.library_error));
        o.byte = static_cast<std::uint8_t>(status);
        refuse(p, o);
        return false;
    }
    hasher_add(m.hasher, image_bytes(m.image), m.image.length);
    p.facts.checksums = hasher_finish(m.hasher);
    return true;
}

void decide_test(many_run& m, archive_plan& p) {
    image_sink sink;
    sink.kind = sink_kind::sectors_only;
    sink.sectors = &m.sectors;
    walk_outcome o = walk_whole_disk(m, p, sink);
    if (o.kind != outcome_kind::done) {
        refuse(p, stop_or(o));
        return;
    }
    take_facts(m, p.facts);
    p.action = plan_action::test;
}

void decide_list(many_run& m, const request& r, archive_plan& p) {
    if (!decode_to_memory(m, p) || !take_checksums(m, r, p)) return;
    p.facts.directory_read = true;
    p.facts.directory = read_dos2_directory(std::span<const std::uint8_t>(image_bytes(m.image), m.image.length));
    p.action = plan_action::list;
}

// An image whose name is taken: trusted only when it is what the archive
// gives. An archive that fails leaves it as it is.
void decide_existing(many_run& m, const request& r, archive_plan& p) {
    if (!decode_to_memory(m, p)) return;
    image_comparison c =
        compare_with_file(p.names.image, image_bytes(m.image), m.image.length, m.current.image_sector_size);
    if (c.error) {
        refuse(p, stop_or(failure(outcome_kind::image_unchecked, c.error)));
        return;
    }
    if (!c.equal && !r.replace_differing) {
        walk_outcome o = failure(c.not_a_file ? outcome_kind::image_not_a_file : outcome_kind::image_differs);
        o.sector = c.in_header ? 0 : c.sector;
        refuse(p, o);
        return;
    }
    if (r.json && !take_checksums(m, r, p)) return;
    p.action = c.equal ? plan_action::up_to_date : plan_action::replace;
    p.in_memory = true;
}

// An image whose name is free. With --json it is made in memory first, for
// its checksums; so is an image whose folder is still to be made, which is
// made only once the archive has given its image; and with -n every image.
void decide_new(many_run& m, const request& r, archive_plan& p) {
    p.make_folder = !p.names.folder.empty() && folder_check(p.names.folder) != 0;
    // The parts of --join are read once, in the decision.
    if (p.make_folder || r.json || r.dry_run || !p.parts.empty()) {
        if (!decode_to_memory(m, p) || (r.json && !take_checksums(m, r, p))) return;
        p.in_memory = true;
    }
    p.action = plan_action::expand_new;
}

std::string folded(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return key;
}

// The archive before p in the run whose image is p's: the same name, or
// one that differs only in case where the file system ignores case (always
// on Windows and macOS; elsewhere where the name finds the image made).
const image_taken* earlier_image(const many_run& m, const archive_plan& p) {
    auto it = m.images.find(folded(p.names.image));
    if (it == m.images.end()) return nullptr;
    // The same archive named twice is no second archive.
    if (same_file(it->second.archive_path, p.names.archive)) return nullptr;
    if (it->second.image == p.names.image || names_ignore_case) return &it->second;
    return name_check(p.names.image) == 0 && same_file(it->second.image, p.names.image) ? &it->second : nullptr;
}

// The decision once the archive's names are known and usable.
void decide_archive(many_run& m, const request& r, archive_plan& p) {
    clear_for_next_archive(m.current);
    if (r.form == command_form::test) {
        decide_test(m, p);
        return;
    }
    if (r.form == command_form::list) {
        decide_list(m, r, p);
        return;
    }
    // One image per archive, whatever -f says: never made twice, never
    // taken for one archive's when another made it.
    if (const image_taken* earlier = earlier_image(m, p)) {
        p.first_archive = earlier->archive;
        refuse(p, failure(outcome_kind::same_image));
        return;
    }
    // Only success means the image is there, and only ENOENT that it is not.
    int check = name_check(p.names.image);
    if (check != 0 && check != ENOENT) {
        refuse(p, failure(outcome_kind::image_unchecked, check));
        return;
    }
    // A folder not there yet holds none; one that cannot be read says why
    // in the image's own line.
    std::vector<std::string>& looked_at = m.folders_looked_at;
    if (std::find(looked_at.begin(), looked_at.end(), p.names.folder) == looked_at.end()) {
        looked_at.push_back(p.names.folder);
        p.look_for_leftovers = true;
    }
    bool image_there = check == 0;
    if (p.names.image == p.names.archive || (image_there && same_file(p.names.archive, p.names.image))) {
        refuse(p, failure(outcome_kind::own_image));
        return;
    }
    if (image_there)
        decide_existing(m, r, p);
    else
        decide_new(m, r, p);
}

}  // namespace

void note_image(many_run& m, const archive_plan& p, archive_result result) {
    if (result != archive_result::expanded && result != archive_result::replaced &&
        result != archive_result::up_to_date)
        return;
    m.images.emplace(folded(p.names.image), image_taken{p.names.image, p.shown_as.archive, p.names.archive});
}

walk_outcome walk_whole_disk(many_run& m, const archive_plan& p, const image_sink& sink) {
    if (p.parts.empty()) return as_whole_disk(m.current, expand_one(m.current, m.settings, p.names, sink, nullptr));
    part_chain chain;
    read_parts(m.current.reader, chain, p.parts);
    walk_outcome o = expand_open_archive(m.current, m.settings, p.names, sink, nullptr);
    // Bytes after the last pass are never read: the last part may be open.
    if (int err = close_parts(chain); err && o.kind == outcome_kind::done)
        o = walk_outcome{outcome_kind::archive_unclosed, 0, 0, err};
    return o;
}

walk_outcome stop_or(const walk_outcome& o) {
    if (int sig = stop_requested()) return walk_outcome{outcome_kind::signalled, 0, 0, sig};
    return o;
}

archive_plan plan_names(const request& r, const std::string& given, const std::string& relative_folder,
                        bool as_found) {
    archive_plan p;
    p.names = many_form_names(given, r.output_dir, relative_folder, as_found);
    if (!as_found && with_dcm_taken(given, p.names.archive)) {
        p.dcm_taken_for.push_back(given);
        p.names = many_form_names(p.names.archive, r.output_dir, relative_folder, true);
    }
    p.shown_as = archive_names{shown(p.names.archive), shown(p.names.image), shown(p.names.folder)};
    p.facts.archive = p.names.archive;
    // -l names the image that -m with the same switches makes, for a
    // catalogue to check it by.
    if (r.form != command_form::test) p.facts.image = p.names.image;
    return p;
}

namespace {

bool stop_before(const many_run& m, archive_plan& p) {
    if ((m.settings.keyboard && keyboard_poll() == escape_key) || stop_requested()) {
        refuse(p, stop_or(failure(outcome_kind::stopped)));
        return true;
    }
    return false;
}

}  // namespace

void decide(many_run& m, const request& r, archive_plan& p, const std::string& given, bool as_found) {
    if (stop_before(m, p)) return;
    // A folder named without -r: the name as given (a name that had ".dcm"
    // added counts where no file has it).
    bool folder = names_a_folder(given) || (!r.recursive && p.names.archive != given &&
                                            name_check(p.names.archive) == ENOENT && folder_check(given) == 0);
    if (!as_found && folder) {
        p.dcm_taken_for.clear();
        p.facts.archive = given;
        p.facts.image.clear();
        refuse(p, failure(outcome_kind::is_folder));
        return;
    }
    decide_archive(m, r, p);
}

archive_plan decide_join(many_run& m, const request& r) {
    archive_plan p;
    for (const std::string& name : r.names) {
        p.parts.push_back(many_form_names(name, std::nullopt).archive);
        if (with_dcm_taken(name, p.parts.back())) p.dcm_taken_for.push_back(name);
    }
    p.names = r.join_image ? single_form_names(p.parts[0], r.join_image)
                           : many_form_names(p.parts[0], r.output_dir, "", true);
    p.shown_as = archive_names{shown(p.names.archive), shown(p.names.image), shown(p.names.folder)};
    p.facts.archive = p.names.archive;
    // -l names the image that -m with the same switches makes, for a
    // catalogue to check it by.
    if (r.form != command_form::test) p.facts.image = p.names.image;
    if (stop_before(m, p)) return p;
    p.parts_check = check_parts(p.parts, m.current, m.settings);
    if (p.parts_check.fault == part_fault::stopped) {
        refuse(p, stop_or(failure(outcome_kind::stopped)));
        return p;
    }
    if (p.parts_check.fault != part_fault::none) {
        p.action = plan_action::refuse;
        return p;
    }
    p.facts.parts = p.parts;
    decide_archive(m, r, p);
    return p;
}

}  // namespace atrexpand
