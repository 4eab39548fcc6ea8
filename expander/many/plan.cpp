// Each archive is decoded as far as the decision needs: for -t into nothing,
// for -l, an image to compare, --json's checksums, a folder still to be
// made and a dry run into memory; a new image otherwise is made straight
// into its pending file by the act.
#include "many/plan.h"

#include <algorithm>
#include <cerrno>

#include "expansion/expand_one.h"
#include "many/image_check.h"
#include "many/report_lines.h"
#include "platform/file_identity.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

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
    walk_outcome o = expand_one(m.current, m.settings, p.names, sink, nullptr);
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
    walk_outcome o = expand_one(m.current, m.settings, p.names, sink, nullptr);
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
    if (p.make_folder || r.json || r.dry_run) {
        if (!decode_to_memory(m, p) || (r.json && !take_checksums(m, r, p))) return;
        p.in_memory = true;
    }
    p.action = plan_action::expand_new;
}

}  // namespace

walk_outcome stop_or(const walk_outcome& o) {
    if (int sig = stop_requested()) return walk_outcome{outcome_kind::signalled, 0, 0, sig};
    return o;
}

archive_plan plan_names(const request& r, const std::string& given, const std::string& relative_folder,
                        bool as_found) {
    archive_plan p;
    p.names = many_form_names(given, r.output_dir, relative_folder, as_found);
    p.shown_as = archive_names{shown(p.names.archive), shown(p.names.image), shown(p.names.folder)};
    p.facts.archive = p.names.archive;
    if (r.form != command_form::test && r.form != command_form::list) p.facts.image = p.names.image;
    return p;
}

void decide(many_run& m, const request& r, archive_plan& p, const std::string& given, bool as_found) {
    if ((m.settings.keyboard && keyboard_poll() == escape_key) || stop_requested()) {
        refuse(p, stop_or(failure(outcome_kind::stopped)));
        return;
    }
    if (!as_found && names_a_folder(given)) {
        p.facts.archive = given;
        p.facts.image.clear();
        refuse(p, failure(outcome_kind::is_folder));
        return;
    }
    clear_for_next_archive(m.current);
    if (r.form == command_form::test) {
        decide_test(m, p);
        return;
    }
    if (r.form == command_form::list) {
        decide_list(m, r, p);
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

}  // namespace atrexpand
