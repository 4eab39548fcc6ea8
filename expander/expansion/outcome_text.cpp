#include "expansion/outcome_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace atrexpand {

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

namespace {

std::string hex_byte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The text of an outcome, as both forms show it but for the ones they put
// in their own words.
std::string body(const walk_outcome& o, const archive_names& n) {
    switch (o.kind) {
        case outcome_kind::done: return "";
        case outcome_kind::stopped: return "Processing terminated by user.";
        case outcome_kind::archive_unopened: return "I couldn't open " + quoted(n.archive) + " for reading.";
        case outcome_kind::archive_is_folder: return "I can't read " + quoted(n.archive) + ", it is a folder.";
        case outcome_kind::image_is_folder: return "I can't use " + quoted(n.image) + " for output, it is a folder.";
        case outcome_kind::first_byte_unread:
        case outcome_kind::read_error:
        case outcome_kind::archive_unclosed:
            return "I couldn't read " + quoted(n.archive) + ": " + std::strerror(o.error);
        case outcome_kind::not_a_header:
        case outcome_kind::empty_archive:
        case outcome_kind::atr_image: return hex_byte(o.byte) + " is not a known header block.";
        case outcome_kind::image_exists: return "I can't use " + quoted(n.image) + " for output, it already exists.";
        case outcome_kind::image_unchecked:
            return "I can't check " + quoted(n.image) + " for output: " + std::strerror(o.error) + ".";
        case outcome_kind::image_uncreated:
            return "I couldn't create " + quoted(n.image) + " for output: " + std::strerror(o.error);
        case outcome_kind::out_of_memory: return "out of memory";
        case outcome_kind::multi_part: return "Multi-part archive error.";
        case outcome_kind::middle_part:
        case outcome_kind::later_part: return "part of a split archive";
        case outcome_kind::early_end: return "EOF before end block.";
        case outcome_kind::write_error: return "I couldn't write " + quoted(n.image) + ": " + std::strerror(o.error);
        case outcome_kind::unknown_block: return hex_byte(o.byte) + " is not a known block type.  File may be corrupt.";
        case outcome_kind::pass_not_ended:
            return "Trying to start section but last section never had an end section block.";
        case outcome_kind::unknown_density:
            return "Density type is unknown, density type=" + std::to_string(o.byte);
    }
    return "failed";
}

// The passes a part of a split archive holds, and the pass the part before
// it ends with.
std::string pass_range(const walk_outcome& o) {
    if (o.first_pass == o.latest_pass) return "pass " + std::to_string(o.first_pass);
    return "passes " + std::to_string(o.first_pass) + " to " + std::to_string(o.latest_pass);
}

int previous_pass(const walk_outcome& o) { return (o.first_pass + 15) % 16; }

}  // namespace

bool out_of_memory_caused(const walk_outcome& o) {
    return o.kind == outcome_kind::out_of_memory ||
           (o.error == ENOMEM &&
            (o.kind == outcome_kind::archive_unopened || o.kind == outcome_kind::image_uncreated));
}

std::string outcome_line(const walk_outcome& o, const archive_names& n) {
    std::string line;
    switch (o.kind) {
        case outcome_kind::multi_part:
            return "first part of a split archive (" + pass_range(o) +
                   "), no disk of its own: expand it with the parts after it, in order, with --join";
        case outcome_kind::middle_part:
            return "middle part of a split archive (" + pass_range(o) + "), no disk of its own: join it after pass " +
                   std::to_string(previous_pass(o)) + " with --join";
        case outcome_kind::later_part:
            return "last part of a split archive (" + pass_range(o) + "), no disk of its own: join it after pass " +
                   std::to_string(previous_pass(o)) + " with --join";
        case outcome_kind::empty_archive: return "empty file";
        case outcome_kind::atr_image: return "an ATR image, not an archive";
        case outcome_kind::image_unchecked: return "cannot check " + n.image + ": " + std::strerror(o.error);
        case outcome_kind::archive_unopened:
            if (o.error == ENOMEM) return "out of memory";
            return "I couldn't open " + quoted(n.archive) + " for reading: " + std::strerror(o.error);
        default: line = body(o, n);
    }
    // How far the walk got in a damaged archive, where it got anywhere.
    if (o.sector != 0 && o.kind != outcome_kind::write_error) {
        if (!line.empty() && line.back() == '.') line.pop_back();
        line += ", after sector " + std::to_string(o.sector);
    }
    return line;
}

std::string single_form_message(const walk_outcome& o, const archive_names& n) {
    std::string text = body(o, n);
    switch (o.kind) {
        case outcome_kind::done: return "";
        case outcome_kind::multi_part:
            return "\nMulti-part archive error.\n"
                   "To process these files, you must first combine the files into a single file.\n"
                   "\tCOPY /B file1.dcm+file2.dcm+file3.dcm newfile.dcm\n";
        case outcome_kind::stopped:
        case outcome_kind::early_end:
        case outcome_kind::unknown_density: return "  " + text + "\n";
        case outcome_kind::read_error:
        case outcome_kind::archive_unclosed:
        case outcome_kind::write_error:
        case outcome_kind::pass_not_ended: return "\n" + text + "\n";
        case outcome_kind::unknown_block: return "\n\n" + text + "\n";
        default: return text + "\n";
    }
}

}  // namespace atrexpand
