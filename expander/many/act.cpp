#include "many/act.h"

#include <algorithm>
#include <cerrno>

#include "expansion/expand_one.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

act_outcome failed(const walk_outcome& why) { return act_outcome{archive_result::failed, why, {}, {}}; }

walk_outcome failure(outcome_kind kind, int err) { return walk_outcome{kind, 0, 0, err}; }

// Names the pending image: a new one never over an entry that appeared
// meanwhile; with `replace`, over the image that differed.
act_outcome publish(many_run& m, const archive_plan& p, bool replace) {
    if (int err = m.effects->publish(m.pending, p.names.image,
                                     replace ? publish_mode::replace : publish_mode::never_replace))
        return failed(failure(err == EEXIST ? outcome_kind::image_exists : outcome_kind::image_uncreated, err));
    return act_outcome{replace ? archive_result::replaced : archive_result::expanded, {}, {}, {}};
}

// m.image made into a pending file, and named.
act_outcome write_from_memory(many_run& m, const archive_plan& p, bool replace) {
    // A replacing image takes a temporary name, which moves over the old one.
    if (int err = m.effects->create_pending(m.pending, p.names.folder, m.image_mode, !replace))
        return failed(failure(outcome_kind::image_uncreated, err));
    image_writer& w = m.current.writer;
    auto copy = [&](int fd) {
        write_to_descriptor(w, fd);
        copy_memory_image(w, m.image);
        return release_image(w);
    };
    if (int err = m.effects->write_pending(m.pending, copy)) {
        (void)m.effects->discard(m.pending);  // a name left is told by m.pending.left
        return failed(failure(outcome_kind::write_error, err));
    }
    return publish(m, p, replace);
}

act_outcome expand_new(many_run& m, const archive_plan& p) {
    if (p.in_memory) {
        if (int err = p.make_folder ? m.effects->make_folders(p.names.folder, m.folders) : 0)
            return failed(failure(outcome_kind::folder_unmade, err));
        return write_from_memory(m, p, false);
    }
    image_sink sink;
    sink.kind = sink_kind::pending_image;
    sink.pending = &m.pending;
    sink.mode = m.image_mode;
    sink.create_pending = m.effects->create_pending;
    walk_outcome o = walk_whole_disk(m, p, sink);
    if (o.kind != outcome_kind::done) {
        (void)m.effects->discard(m.pending);
        return failed(stop_or(o));
    }
    return publish(m, p, false);
}

// The folders of one disk's files, each made or found once per disk: those
// there for its files, and of them those that this run made, in which no
// killed run can have left anything.
struct disk_folders {
    std::vector<std::string> ready;
    std::vector<std::string> made;
};

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string without_separator(const std::string& path) {
    return !path.empty() && is_folder_separator(path.back()) ? path.substr(0, path.size() - 1) : path;
}

// The folder at `path` (a disk's folder, or the folder of a file) made where
// missing, once per disk.
int ready_folder(many_run& m, const std::string& path, disk_folders& folders) {
    std::string folder = without_separator(path);
    if (listed(folders.ready, folder)) return 0;
    std::size_t made_before = m.folders.made.size();
    if (int err = m.effects->make_folders(path, m.folders)) return err;
    if (m.folders.made.size() > made_before && without_separator(m.folders.made.back()) == folder)
        folders.made.push_back(folder);
    folders.ready.push_back(std::move(folder));
    return 0;
}

// One file of the disk, from memory: a pending file in its folder, named
// only once complete; a new one never over an entry that appeared
// meanwhile.
walk_outcome write_file(many_run& m, const std::string& path, const dos2_planned_file& f, bool replace,
                        disk_folders& folders, std::vector<leftover>& found) {
    std::size_t start = path.size();
    while (start > 0 && !is_folder_separator(path[start - 1])) --start;
    std::string folder = path.substr(0, start);
    bool first_in_folder = !listed(folders.ready, without_separator(folder));
    if (int err = ready_folder(m, folder, folders)) return failure(outcome_kind::folder_unmade, err);
    // What a killed run left in a folder that was there goes before the
    // first file in it.
    if (first_in_folder && !listed(folders.made, without_separator(folder)))
        (void)m.effects->clear_leftovers(folder, found);
    if (int err = m.effects->create_pending(m.pending, folder, m.image_mode, !replace))
        return failure(outcome_kind::image_uncreated, err);
    auto bytes = [&](int fd) { return write_all(fd, f.bytes.data(), f.bytes.size()); };
    if (int err = m.effects->write_pending(m.pending, bytes)) {
        (void)m.effects->discard(m.pending);
        return failure(outcome_kind::write_error, err);
    }
    if (int err = m.effects->publish(m.pending, path, replace ? publish_mode::replace : publish_mode::never_replace))
        return failure(err == EEXIST ? outcome_kind::image_exists : outcome_kind::image_uncreated, err);
    return {};
}

// The disk's files as decided, in order; Escape or a stopping signal ends
// the run between two files, each file written so far whole.
act_outcome extract(many_run& m, const archive_plan& p) {
    act_outcome o{archive_result::up_to_date, {}, p.files, {}};
    disk_folders folders;
    if (!p.facts.extraction) return act_outcome{archive_result::extracted, {}, {}, {}};
    const walk_outcome* first_failure = nullptr;
    for (std::size_t k = 0; k < o.files.size(); ++k) {
        if ((m.settings.keyboard && keyboard_poll() == escape_key) || stop_requested())
            return failed(stop_or(failure(outcome_kind::stopped, 0)));
        file_report& f = o.files[k];
        const dos2_planned_file& planned = p.facts.extraction->files[k];
        std::string path = extraction_path(p, planned);
        walk_outcome done;
        switch (f.result) {
            case file_result::folder:
                if (int err = ready_folder(m, path, folders)) done = failure(outcome_kind::folder_unmade, err);
                break;
            case file_result::extracted:
            case file_result::replaced:
                done = write_file(m, path, planned, f.result == file_result::replaced, folders,
                                  o.leftovers);
                if (done.kind == outcome_kind::done) o.result = archive_result::extracted;
                break;
            case file_result::up_to_date:
            case file_result::failed: break;
        }
        if (done.kind != outcome_kind::done) {
            f.result = file_result::failed;
            f.failure = done;
        }
        if (f.result == file_result::failed && !first_failure) first_failure = &f.failure;
    }
    if (first_failure) {
        o.result = archive_result::failed;
        o.failure = *first_failure;
    }
    return o;
}

act_outcome carry_out(many_run& m, const archive_plan& p) {
    switch (p.action) {
        case plan_action::expand_new: return expand_new(m, p);
        case plan_action::replace: return write_from_memory(m, p, true);
        case plan_action::up_to_date: return act_outcome{archive_result::up_to_date, {}, {}, {}};
        case plan_action::test: return act_outcome{archive_result::tested, {}, {}, {}};
        case plan_action::list: return act_outcome{archive_result::listed, {}, {}, {}};
        case plan_action::extract: return extract(m, p);
        case plan_action::refuse:
        case plan_action::stop: break;
    }
    return failed(p.reason);
}

}  // namespace

act_outcome act(many_run& m, const archive_plan& p) {
    std::vector<leftover> found;
    // A folder that cannot be read says why in the image's own line.
    if (p.look_for_leftovers) (void)m.effects->clear_leftovers(p.names.folder, found);
    act_outcome o = carry_out(m, p);
    o.leftovers.insert(o.leftovers.begin(), found.begin(), found.end());
    return o;
}

}  // namespace atrexpand
