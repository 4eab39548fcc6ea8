#include "expansion/expand_one.h"

#include <cerrno>
#include <utility>

#include "archive_format.h"
#include "atr_image.h"
#include "decoding/walk.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

walk_outcome failure(outcome_kind kind, int error = 0, std::uint8_t byte = 0) {
    return walk_outcome{kind, byte, 0, error};
}

// The archive's first byte must open a pass header. It is looked at, not
// taken: the walk reads it again as its first type byte.
walk_outcome check_first_byte(expander& e) {
    int first = peek_byte(e.reader);
    e.first_byte = static_cast<std::uint8_t>(first);
    if (e.reader.error) return failure(outcome_kind::first_byte_unread, e.reader.error);
    if (first < 0) return failure(outcome_kind::empty_archive, 0, e.first_byte);
    if (e.first_byte != dcm::multi_part_header && e.first_byte != dcm::pass_header) {
        // Not walked: its bytes may be taken to tell what it is.
        if (e.first_byte == atr::signature_low && next_byte(e.reader) >= 0 && next_byte(e.reader) == atr::signature_high)
            return failure(outcome_kind::atr_image, 0, e.first_byte);
        return failure(outcome_kind::not_a_header, 0, e.first_byte);
    }
    return walk_outcome{};
}

// The image, in the sink the form chose.
walk_outcome make_image(expander& e, const archive_names& n, const image_sink& sink) {
    switch (sink.kind) {
        case sink_kind::new_file: {
            // Any entry of that name counts, also one that cannot be read; the
            // exclusive creation closes the gap between test and creation.
            // Only success means the name is taken, and only ENOENT that it is free.
            int check = name_check(n.image);
            if (check == 0) return failure(outcome_kind::image_exists);
            if (check != ENOENT) return failure(outcome_kind::image_unchecked, check);
            int fd = -1;
            if (int err = create_new_file(n.image, fd))
                return failure(err == EEXIST ? outcome_kind::image_exists : outcome_kind::image_uncreated, err);
            write_to_descriptor(e.writer, fd);
            break;
        }
        case sink_kind::pending_image: {
            if (int err = sink.create_pending(*sink.pending, n.folder, sink.mode, sink.allow_unnamed))
                return failure(outcome_kind::image_uncreated, err);
            write_to_descriptor(e.writer, sink.pending->fd);
            sink.pending->fd = -1;  // the writer closes it
            e.writer.fill_by_length = true;
            break;
        }
        case sink_kind::sectors_only:
            sink.sectors->reset();
            e.writer.sectors_stored = sink.sectors;
            e.writer.discard = true;
            break;
        case sink_kind::memory:
            sink.sectors->reset();
            e.writer.sectors_stored = sink.sectors;
            clear_memory_image(*sink.memory);
            e.writer.memory = sink.memory;
            break;
        case sink_kind::given: break;
    }
    return walk_outcome{};
}

}  // namespace

void clear_for_next_archive(expander& e) {
    auto in_buffer = std::move(e.reader.buffer);
    auto out_buffer = std::move(e.writer.buffer);
    e = expander{};
    e.reader.buffer = std::move(in_buffer);
    e.writer.buffer = std::move(out_buffer);
    take_buffer(e.reader);
    take_buffer(e.writer);
}

walk_outcome expand_one(expander& e, const walk_settings& settings, const archive_names& n, const image_sink& sink,
                        text_output* progress) {
    int fd = -1;
    if (int err = open_for_reading(n.archive, fd)) return failure(outcome_kind::archive_unopened, err);
    read_from_descriptor(e.reader, fd);
    return expand_open_archive(e, settings, n, sink, progress);
}

walk_outcome expand_open_archive(expander& e, const walk_settings& settings, const archive_names& n,
                                 const image_sink& sink, text_output* progress) {
    walk_outcome o = check_first_byte(e);
    if (o.kind == outcome_kind::done) o = make_image(e, n, sink);
    if (o.kind == outcome_kind::done) o = walk(e, settings, progress);
    close_files(e);
    return o;
}

bool close_files(expander& e) {
    close_archive(e.reader);
    return close_image(e.writer);
}

}  // namespace atrexpand
