// Each archive is decoded as far as the decision needs: for -t into nothing,
// for -l, an image to compare, --json's checksums, a folder still to be
// made and a dry run into memory; a new image otherwise is made straight
// into its pending file by the act.
#include "many/plan.h"

#include <algorithm>
#include <cerrno>

#include "decoding/walk.h"
#include "expansion/expand_one.h"
#include "many/folder_system.h"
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

// The largest image of the format: its header and 65,535 sectors of 256
// bytes. Bytes past it belong to no sector.
constexpr std::size_t largest_image = 16 + 65535u * 256u;

// An ATR image named where an archive may be (-l, -x), read as it is into
// m.image, every sector of it present. False after its failure (p refused).
bool read_image_file(many_run& m, archive_plan& p) {
    int fd = -1;
    if (int err = open_for_reading(p.names.archive, fd)) {
        refuse(p, stop_or(failure(outcome_kind::archive_unopened, err)));
        return false;
    }
    clear_memory_image(m.image);
    m.image.storage.resize(largest_image);
    std::size_t length = 0;
    int err = 0;
    while (length < largest_image) {
        std::size_t got = 0;
        if ((err = read_some(fd, m.image.storage.data() + length, largest_image - length, got)) != 0 || got == 0) break;
        length += got;
    }
    int closed = close_file(fd);
    if (err || closed) {
        refuse(p, stop_or(failure(outcome_kind::read_error, err ? err : closed)));
        return false;
    }
    m.image.length = length;
    p.facts.from_image = true;
    p.facts.image_size = length;
    return true;
}

// The archive decoded into m.image; with `image_taken` an ATR image named
// as an archive is read as it is. False after its failure (p refused).
bool decode_to_memory(many_run& m, archive_plan& p, bool image_taken = false) {
    image_sink sink;
    sink.kind = sink_kind::memory;
    sink.sectors = &m.sectors;
    sink.memory = &m.image;
    walk_outcome o = walk_whole_disk(m, p, sink);
    if (o.kind == outcome_kind::atr_image && image_taken && p.parts.empty()) return read_image_file(m, p);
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

// The archive's stored sectors as the file reader takes them, sized to every
// sector number of the image: an empty set would stand for all stored.
void fill_stored(many_run& m, const archive_plan& p) {
    if (p.facts.from_image) {
        m.stored.clear();  // an image has every sector
        return;
    }
    // Every sector of the image has a number below length / 128 + 4.
    std::size_t numbers = std::min<std::size_t>(m.sectors.size(), m.image.length / 128 + 4);
    m.stored.assign(numbers, false);
    for (std::size_t s = 1; s < numbers; ++s) m.stored[s] = m.sectors[s];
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
    if (!decode_to_memory(m, p, true) || !take_checksums(m, r, p)) return;
    p.facts.directory_read = true;
    std::span<const std::uint8_t> image(image_bytes(m.image), m.image.length);
    p.facts.directory = read_dos2_directory(image);
    // Each file's size, or its damage, from the same plan as -x.
    if (p.facts.directory) {
        fill_stored(m, p);
        dos2_plan_status status = plan_dos2_extraction(image, m.stored, false, r.json, m.hasher, m.extraction);
        if (status == dos2_plan_status::checksums_failed) {
            walk_outcome o = failure(outcome_kind::checksum_failed, static_cast<int>(m.hasher.library_error));
            o.byte = static_cast<std::uint8_t>(m.extraction.checksums);
            refuse(p, o);
            return;
        }
        if (status == dos2_plan_status::planned) p.facts.extraction = &m.extraction;
    }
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

// The host path of a planned file: its folders joined by the system's
// separator, below `folder`.
std::string path_below(const std::string& folder, const std::string& planned) {
    std::string path = folder;
    path += folder_separator;
    for (char c : planned) path += c == '/' ? folder_separator : c;
    return path;
}

// What the decisions of one disk's files found on their paths, so that
// each entry is looked at once per disk: the folders there, and the entries
// not there (below which nothing can be).
struct paths_seen {
    std::vector<std::string> folders;
    std::vector<std::string> absent;
};

bool below_one_of(const std::vector<std::string>& prefixes, const std::string& path) {
    for (const std::string& s : prefixes) {
        if (path.size() > s.size() && path.compare(0, s.size(), s) == 0 && is_folder_separator(path[s.size()]))
            return true;
    }
    return false;
}

// What to do with one file or folder of the disk: read only, each entry on
// its path from the archive's folder on looked at without following a link,
// so that nothing is ever written through one.
file_report decide_file(const request& r, const std::string& folder, const dos2_planned_file& f,
                        const std::string& path, paths_seen& seen) {
    file_report d;
    if (f.damage != dos2_damage::none) {
        d.failure = walk_outcome{outcome_kind::damaged_file, static_cast<std::uint8_t>(f.damage), f.damaged_sector, 0};
        return d;
    }
    std::size_t end = folder.size();
    for (;;) {
        bool last = end == path.size();
        std::string entry = path.substr(0, end);
        if (below_one_of(seen.absent, path)) break;  // the rest is to be made
        entry_type type = entry_type::none;
        if (!last && std::find(seen.folders.begin(), seen.folders.end(), entry) != seen.folders.end()) {
            type = entry_type::folder;
        } else if (int err = system_entry_type(entry, type)) {
            d.failure = failure(outcome_kind::image_unchecked, err);
            return d;
        }
        if (type == entry_type::none) {  // the rest is to be made
            seen.absent.push_back(std::move(entry));
            break;
        }
        if (type == entry_type::link) {
            d.failure = failure(outcome_kind::link_in_the_way);
            return d;
        }
        if (!last || f.is_folder) {
            if (type != entry_type::folder) {
                d.failure = failure(outcome_kind::folder_unmade, ENOTDIR);
                return d;
            }
            if (last) {
                d.result = file_result::folder;
                return d;
            }
            if (std::find(seen.folders.begin(), seen.folders.end(), entry) == seen.folders.end())
                seen.folders.push_back(std::move(entry));
            end = path.find(folder_separator, end + 1);
            if (end == std::string::npos) end = path.size();
            continue;
        }
        if (type != entry_type::file) {
            d.failure = failure(outcome_kind::image_not_a_file);
            return d;
        }
        image_comparison c = compare_with_file(path, f.bytes.data(), f.bytes.size(), 128);
        if (c.error) {
            d.failure = failure(outcome_kind::image_unchecked, c.error);
        } else if (c.not_a_file) {
            d.failure = failure(outcome_kind::image_not_a_file);
        } else if (c.equal) {
            d.result = file_result::up_to_date;
        } else if (r.replace_differing) {
            d.result = file_result::replaced;
        } else {
            d.failure = failure(outcome_kind::file_differs);
        }
        return d;
    }
    d.result = f.is_folder ? file_result::folder : file_result::extracted;
    return d;
}

// The disk's files from memory, each decided; a disk without a DOS 2
// directory has none to extract.
void decide_extract(many_run& m, const request& r, archive_plan& p) {
    if (!decode_to_memory(m, p, true)) return;
    fill_stored(m, p);
    dos2_plan_status status = plan_dos2_extraction(std::span<const std::uint8_t>(image_bytes(m.image), m.image.length),
                                                   m.stored, true, r.json, m.hasher, m.extraction);
    if (status == dos2_plan_status::checksums_failed) {
        walk_outcome o = failure(outcome_kind::checksum_failed, static_cast<int>(m.hasher.library_error));
        o.byte = static_cast<std::uint8_t>(m.extraction.checksums);
        refuse(p, o);
        return;
    }
    p.action = plan_action::extract;
    p.files.clear();
    if (status == dos2_plan_status::no_directory) return;
    p.facts.extraction = &m.extraction;
    paths_seen seen;
    for (const dos2_planned_file& f : m.extraction.files) {
        p.files.push_back(
            decide_file(r, p.facts.extract_folder, f, path_below(p.facts.extract_folder, f.path), seen));
    }
}

std::string folded(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return key;
}

// What an archive gives the file system: its image, with -x the folder of
// its disk's files.
const std::string& made_name(const archive_plan& p) {
    return p.facts.extract_folder.empty() ? p.names.image : p.facts.extract_folder;
}

// The archive before p in the run whose image (with -x: folder) is p's: the
// same name, or one that differs only in case where the file system ignores
// case (always on Windows and macOS; elsewhere where the name finds the one
// made).
const image_taken* earlier_image(const many_run& m, const archive_plan& p) {
    const std::string& name = made_name(p);
    auto it = m.images.find(folded(name));
    if (it == m.images.end()) return nullptr;
    // The same archive named twice is no second archive.
    if (same_file(it->second.archive_path, p.names.archive)) return nullptr;
    if (it->second.image == name || names_ignore_case) return &it->second;
    return name_check(name) == 0 && same_file(it->second.image, name) ? &it->second : nullptr;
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
    // One image (or folder of files) per archive, whatever -f says: never
    // made twice, never taken for one archive's when another made it.
    if (const image_taken* earlier = earlier_image(m, p)) {
        p.first_archive = earlier->archive;
        refuse(p, failure(outcome_kind::same_image));
        return;
    }
    if (r.form == command_form::extract) {
        decide_extract(m, r, p);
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

std::string extraction_path(const archive_plan& p, const dos2_planned_file& f) {
    return path_below(p.facts.extract_folder, f.path);
}

void note_image(many_run& m, const archive_plan& p, archive_result result) {
    // -x: the folder is the archive's once its files were decided, even
    // where some of them failed.
    if (p.action != plan_action::extract && result != archive_result::expanded &&
        result != archive_result::replaced && result != archive_result::up_to_date)
        return;
    const std::string& name = made_name(p);
    m.images.emplace(folded(name), image_taken{name, p.shown_as.archive, p.names.archive});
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

namespace {

// -l names the image that -m with the same switches makes, for a catalogue
// to check it by; -x the folder of the disk's files: the image's name
// without its ".atr".
void set_image_facts(const request& r, archive_plan& p) {
    if (r.form == command_form::extract) {
        p.facts.extract_folder = p.names.image.substr(0, p.names.image.size() - 4);
        p.shown_as.image = shown(p.facts.extract_folder);
    } else if (r.form != command_form::test) {
        p.facts.image = p.names.image;
    }
}

}  // namespace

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
    set_image_facts(r, p);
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
    set_image_facts(r, p);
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
