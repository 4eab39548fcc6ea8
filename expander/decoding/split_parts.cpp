#include "decoding/split_parts.h"

#include <cerrno>
#include <utility>

#include "archive_format.h"
#include "decoding/walk.h"
#include "platform/platform.h"

namespace atrexpand {

namespace {

// What one part holds, as its own walk found it.
struct part_facts {
    std::uint8_t first_byte = 0;
    std::uint8_t first_pass = 0;
    std::uint8_t last_pass = 0;  // the pass it ends with
    std::uint8_t density = 0;    // of its first pass
    bool ends_disk = false;      // it ends with the last pass
};

part_check fault_at(part_fault fault, std::size_t part) {
    part_check c;
    c.fault = fault;
    c.part = part;
    return c;
}

// A fresh walk state that keeps the reader's buffer; the image is only
// thrown away.
void clear_scratch(expander& e) {
    auto buffer = std::move(e.reader.buffer);
    e = expander{};
    e.reader.buffer = std::move(buffer);
    e.writer.discard = true;
}

// Walks one part on its own; a fault when it is no part of any split
// archive (unreadable, damaged, cut inside a pass).
part_check walk_part(const std::string& name, std::size_t index, expander& e, const walk_settings& settings,
                     part_facts& facts) {
    clear_scratch(e);
    int fd = -1;
    if (int err = open_for_reading(name, fd)) {
        part_check c = fault_at(part_fault::unopened, index);
        c.error = err;
        return c;
    }
    read_from_descriptor(e.reader, fd);
    int first = peek_byte(e.reader);
    part_check c = fault_at(part_fault::none, index);
    if (e.reader.error) {
        c.fault = part_fault::unread;
        c.error = e.reader.error;
    } else if (first != dcm::multi_part_header && first != dcm::pass_header) {
        c.fault = part_fault::no_archive;
        c.byte = static_cast<std::uint8_t>(first);
    }
    if (c.fault != part_fault::none) {
        close_archive(e.reader);
        return c;
    }
    e.first_byte = static_cast<std::uint8_t>(first);
    walk_outcome o = walk(e, settings, nullptr);
    facts = part_facts{e.first_byte, e.first_pass_number, e.pass_number, e.image_density, o.kind == outcome_kind::done};
    // A part that is not the last ends right after the end of a pass.
    bool between_passes = e.block_type == dcm::end_of_pass && !e.pass_open && !e.last_pass && !e.reader.error;
    // A part that ended between passes and whose close fails is unread, as
    // the last part is in the walk.
    if (int err = close_archive(e.reader); err && between_passes) {
        c.fault = part_fault::unread;
        c.error = err;
        return c;
    }
    switch (o.kind) {
        case outcome_kind::done: return c;
        case outcome_kind::stopped: c.fault = part_fault::stopped; return c;
        case outcome_kind::read_error:
        case outcome_kind::archive_unclosed:
            c.fault = part_fault::unread;
            c.error = o.error;
            return c;
        case outcome_kind::multi_part:
        case outcome_kind::early_end:
            if (between_passes) return c;
            c.fault = part_fault::cut;
            c.found_pass = e.pass_number;
            return c;
        default:
            c.fault = part_fault::damaged;
            c.outcome = o;
            return c;
    }
}

}  // namespace

part_check check_parts(const std::vector<std::string>& parts, expander& scratch, const walk_settings& settings) {
    part_facts first, before;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        part_facts facts;
        part_check c = walk_part(parts[i], i, scratch, settings, facts);
        if (c.fault != part_fault::none) return c;
        if (i == 0) {
            if (facts.first_byte != dcm::multi_part_header || facts.ends_disk) {
                c.fault = part_fault::not_split;
                c.byte = facts.first_byte;
                return c;
            }
            if (!begins_disk(facts.first_pass)) {
                c.fault = part_fault::not_first;
                c.found_pass = facts.first_pass;
                c.expected_pass = 1;
                return c;
            }
            first = before = facts;
            continue;
        }
        c.found_pass = facts.first_pass;
        c.expected_pass = static_cast<std::uint8_t>((before.last_pass + 1) & dcm::pass_number_mask);
        if (before.ends_disk) {
            c.fault = part_fault::after_the_end;
            c.found_pass = before.last_pass;
            return c;
        }
        if (begins_disk(facts.first_pass) || facts.density != first.density) {
            c.fault = part_fault::foreign;
            c.byte = facts.density;
            return c;
        }
        if (facts.first_pass != c.expected_pass) {
            c.fault = facts.first_pass < c.expected_pass ? part_fault::out_of_order : part_fault::missing_before;
            return c;
        }
        before = facts;
    }
    if (!before.ends_disk) {
        part_check c = fault_at(part_fault::missing_after, parts.size() - 1);
        c.found_pass = before.last_pass;
        c.expected_pass = static_cast<std::uint8_t>((before.last_pass + 1) & dcm::pass_number_mask);
        return c;
    }
    return part_check{};
}

namespace {

// The chain's read function: the bytes of the part being read, and at its
// end those of the next; 0 after the last part.
long read_chain(void* context, std::uint8_t* into, std::size_t n) {
    auto& chain = *static_cast<part_chain*>(context);
    for (;;) {
        if (chain.fd < 0) {
            if (chain.next == chain.parts->size()) return 0;
            if (int err = open_for_reading((*chain.parts)[chain.next], chain.fd)) {
                errno = err;
                return -1;
            }
            ++chain.next;
        }
        std::size_t got = 0;
        if (int err = read_some(chain.fd, into, n, got)) {
            errno = err;
            return -1;
        }
        if (got > 0) return static_cast<long>(got);
        if (int err = close_parts(chain)) {
            errno = err;
            return -1;
        }
    }
}

}  // namespace

void read_parts(archive_reader& r, part_chain& chain, const std::vector<std::string>& parts) {
    chain = part_chain{&parts, 0, -1};
    read_through(r, read_chain, &chain);
}

int close_parts(part_chain& chain) {
    if (chain.fd < 0) return 0;
    int err = close_file(chain.fd);
    chain.fd = -1;
    return err;
}

}  // namespace atrexpand
