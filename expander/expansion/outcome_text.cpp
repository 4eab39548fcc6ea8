/*
 * Turns outcome values into text for people and into short fixed words for programs. Both message
 * styles start from one shared wording: outcome_line replaces it for many kinds and adds how far
 * the walk got, while single_form_message mostly wraps it in spaces and line breaks. What an
 * outcome's byte, sector and error mean depends on its kind, so they have to be read together with
 * it. The functions print nothing and keep no state. A text from outcome_line has no newline at
 * its end; one from single_form_message has one unless it is empty.
 */
#include "expansion/outcome_text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "catalogue/checksums.h"
#include "catalogue/dos2_files.h"

namespace atrexpand {

// Only puts the quotes around s; a quote or backslash inside the name is not escaped.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

namespace {

std::string hex_byte(std::uint8_t b) {
    // Four characters and the closing zero need 5 of the 8 bytes; %02X pads to two digits, so 5
    // gives "0x05" and 255 gives "0xFF".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// The text of an outcome, as both forms show it but for the ones they put
// in their own words.
std::string body(const walk_outcome& o, const archive_names& n) {
    // There is no default case on purpose of safety in change: a compiler that warns about
    // unhandled enumerators can then point here when outcome_kind grows.
    switch (o.kind) {
        case outcome_kind::done: return "";
        case outcome_kind::stopped: return "Processing terminated by user.";
        case outcome_kind::archive_unopened: return "I couldn't open " + quoted(n.archive) + " for reading.";
        case outcome_kind::archive_is_folder: return "I can't read " + quoted(n.archive) + ", it is a folder.";
        case outcome_kind::image_is_folder: return "I can't use " + quoted(n.image) + " for output, it is a folder.";
        case outcome_kind::first_byte_unread:
        case outcome_kind::read_error:
        case outcome_kind::archive_unclosed:
            // error has to be an errno value here, since strerror looks it up; its text is copied
            // into the string at once, before another strerror call could overwrite it.
            return "I couldn't read " + quoted(n.archive) + ": " + std::strerror(o.error);
        case outcome_kind::not_a_header:
        case outcome_kind::empty_archive:
        // Three different findings share this wording, which single_form_message shows as it is.
        // With byte 255 it reads "0xFF is not a known header block." outcome_line words the empty
        // archive and the ATR image itself.
        case outcome_kind::atr_image: return hex_byte(o.byte) + " is not a known header block.";
        case outcome_kind::image_exists: return "I can't use " + quoted(n.image) + " for output, it already exists.";
        case outcome_kind::image_unchecked:
            return "I can't check " + quoted(n.image) + " for output: " + std::strerror(o.error) + ".";
        case outcome_kind::image_uncreated:
            return "I couldn't create " + quoted(n.image) + " for output: " + std::strerror(o.error);
        case outcome_kind::multi_part: return "Multi-part archive error.";
        case outcome_kind::middle_part:
        case outcome_kind::later_part: return "part of a split archive";
        case outcome_kind::early_end: return "EOF before end block.";
        case outcome_kind::write_error: return "I couldn't write " + quoted(n.image) + ": " + std::strerror(o.error);
        case outcome_kind::unknown_block: return hex_byte(o.byte) + " is not a known block type.  File may be corrupt.";
        case outcome_kind::pass_not_ended:
            return "Trying to start section but last section never had an end section block.";
        case outcome_kind::unknown_density:
            // The code is shown in decimal, unlike the block bytes above; to_string takes it as an
            // int, so it comes out as a number and not as a character.
            return "Density type is unknown, density type=" + std::to_string(o.byte);
        // The many forms' own: see outcome_line.
        case outcome_kind::is_folder:
        case outcome_kind::own_image:
        case outcome_kind::image_differs:
        case outcome_kind::image_not_a_file:
        case outcome_kind::folder_unmade:
        case outcome_kind::folder_unread:
        case outcome_kind::name_unchecked:
        case outcome_kind::checksum_failed:
        case outcome_kind::same_image:
        case outcome_kind::signalled:
        case outcome_kind::file_differs:
        case outcome_kind::link_in_the_way:
        case outcome_kind::damaged_file:
        case outcome_kind::output_full: break;
    }
    // Reached by the kinds that break above, so single_form_message gives "failed" for them;
    // outcome_line handles each of those kinds before it would call body.
    return "failed";
}

// The passes a part of a split archive holds, and the pass the part before
// it ends with.
std::string pass_range(const walk_outcome& o) {
    // First pass 4 and latest pass 4 give "pass 4"; 4 and 6 give "passes 4 to 6".
    if (o.first_pass == o.latest_pass) return "pass " + std::to_string(o.first_pass);
    return "passes " + std::to_string(o.first_pass) + " to " + std::to_string(o.latest_pass);
}

// Pass numbers run from 0 to 15 and wrap. Adding 15 instead of taking 1 away keeps the sum from
// going negative: 4 gives 19 % 16 = 3, and 0 gives 15.
int previous_pass(const walk_outcome& o) { return (o.first_pass + 15) % 16; }


// SIGHUP and SIGBREAK are not defined on every platform, hence the #ifdefs; SIGINT and SIGTERM are
// standard C. The result is a string literal, so nobody has to free it.
const char* signal_name(int sig) {
#ifdef SIGHUP
    if (sig == SIGHUP) return "SIGHUP";
#endif
#ifdef SIGBREAK
    if (sig == SIGBREAK) return "SIGBREAK";
#endif
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace

bool out_of_memory_caused(const walk_outcome& o) {
    // The kind must be tested along with the number: in other kinds error can hold a signal's
    // number or a libgcrypt code, where a value equal to ENOMEM says nothing about memory.
    return o.error == ENOMEM && (o.kind == outcome_kind::archive_unopened || o.kind == outcome_kind::image_uncreated);
}

// Gives the kind's fixed word, a string literal. The mapping cannot be reversed: both folder kinds
// give "is_folder", a failed first byte and a later failed read give "read_error", and
// image_unchecked and name_unchecked give "check_failed". A new kind needs a case here, or it
// comes out as "failed".
const char* outcome_kind_name(outcome_kind kind) {
    switch (kind) {
        case outcome_kind::done: return "none";
        case outcome_kind::stopped: return "stopped";
        case outcome_kind::signalled: return "signalled";
        case outcome_kind::archive_unopened: return "open_failed";
        case outcome_kind::archive_is_folder:
        case outcome_kind::is_folder: return "is_folder";
        case outcome_kind::image_is_folder: return "image_is_folder";
        case outcome_kind::first_byte_unread:
        case outcome_kind::read_error: return "read_error";
        case outcome_kind::archive_unclosed: return "close_failed";
        case outcome_kind::not_a_header: return "not_an_archive";
        case outcome_kind::empty_archive: return "empty";
        case outcome_kind::atr_image: return "atr_image";
        case outcome_kind::image_exists: return "exists";
        case outcome_kind::image_unchecked: return "check_failed";
        case outcome_kind::image_uncreated: return "create_failed";
        case outcome_kind::multi_part: return "multi_part";
        case outcome_kind::middle_part: return "middle_part";
        case outcome_kind::later_part: return "later_part";
        case outcome_kind::early_end: return "early_end";
        case outcome_kind::write_error: return "write_failed";
        case outcome_kind::unknown_block: return "unknown_block";
        case outcome_kind::pass_not_ended: return "pass_not_ended";
        case outcome_kind::unknown_density: return "bad_density";
        case outcome_kind::own_image: return "own_image";
        case outcome_kind::image_differs: return "differs";
        case outcome_kind::image_not_a_file: return "not_an_image";
        case outcome_kind::folder_unmade: return "folder_failed";
        case outcome_kind::folder_unread: return "folder_unread";
        case outcome_kind::name_unchecked: return "check_failed";
        case outcome_kind::checksum_failed: return "checksum_failed";
        case outcome_kind::file_differs: return "file_differs";
        case outcome_kind::link_in_the_way: return "link_in_the_way";
        case outcome_kind::damaged_file: return "damaged_file";
        case outcome_kind::output_full: return "output_full";
        case outcome_kind::same_image: return "same_image";
    }
    return "failed";
}

// Does for part faults what outcome_kind_name does for outcomes. A part missing before and one
// missing after give the same word, so the word alone does not tell the side.
const char* part_fault_kind_name(part_fault fault) {
    switch (fault) {
        case part_fault::none: return "none";
        case part_fault::stopped: return "stopped";
        case part_fault::unopened: return "part_open_failed";
        case part_fault::unread: return "part_read_failed";
        case part_fault::no_archive: return "part_not_an_archive";
        case part_fault::damaged: return "part_damaged";
        case part_fault::cut: return "part_cut";
        case part_fault::not_split: return "not_split";
        case part_fault::not_first: return "not_first_part";
        case part_fault::foreign: return "foreign_part";
        case part_fault::out_of_order: return "part_out_of_order";
        case part_fault::missing_before:
        case part_fault::missing_after: return "part_missing";
        case part_fault::after_the_end: return "part_after_end";
    }
    return "failed";
}

std::string outcome_line(const walk_outcome& o, const archive_names& n, bool replacing) {
    // An image that was to be replaced and was not stays as it is.
    std::string kept = replacing ? "; " + n.image + " not replaced" : "";
    std::string line;
    switch (o.kind) {
        case outcome_kind::multi_part:
            // With first pass 1 and latest pass 3 the brackets hold "passes 1 to 3".
            return "first part of a split archive (" + pass_range(o) +
                   "), no disk of its own: expand it with the parts after it, in order, with --join";
        case outcome_kind::middle_part:
            // A part with passes 4 to 6 is to be joined after pass 3, which previous_pass works
            // out from the first pass alone.
            return "middle part of a split archive (" + pass_range(o) + "), no disk of its own: join it after pass " +
                   std::to_string(previous_pass(o)) + " with --join";
        case outcome_kind::later_part:
            return "last part of a split archive (" + pass_range(o) + "), no disk of its own: join it after pass " +
                   std::to_string(previous_pass(o)) + " with --join";
        case outcome_kind::stopped: return body(o, n);  // where the walk was is not told
        case outcome_kind::signalled: return std::string("stopped by a signal (") + signal_name(o.error) + ")";
        case outcome_kind::output_full:
            return std::string("the output takes no more (") + std::strerror(o.error) + "); the run stops";
        case outcome_kind::is_folder: return "is a folder";
        case outcome_kind::own_image: return "the archive is its own image " + n.image + "; nothing done";
        case outcome_kind::image_differs:
            // Sector 0 stands for the image's header here, not for "none" as it does for the
            // walk's own failures.
            return n.image + " differs from its archive (" +
                   (o.sector == 0 ? std::string("first in its header") : "first at sector " + std::to_string(o.sector)) +
                   "); not replaced";
        case outcome_kind::image_not_a_file: return n.image + " differs from its archive (it is not a file); not replaced";
        case outcome_kind::folder_unmade: return "I can't make the folder " + quoted(n.folder) + ": " + std::strerror(o.error);
        case outcome_kind::folder_unread: return "I can't read the folder: " + std::string(std::strerror(o.error));
        case outcome_kind::name_unchecked: return "cannot check it: " + std::string(std::strerror(o.error));
        case outcome_kind::same_image: return n.image + " is the image of an archive before it in this run; not made";
        case outcome_kind::checksum_failed: {
            // The outcome carries only the status in byte and libgcrypt's code in error. The
            // hasher is made just to hand that code to checksum_failure_message, which takes it
            // from there.
            image_hasher h;
            h.library_error = static_cast<unsigned>(o.error);
            return checksum_failure_message(h, static_cast<checksum_status>(o.byte));
        }
        case outcome_kind::file_differs: return n.image + " differs from the disk's file; not replaced";
        case outcome_kind::link_in_the_way:
            return "a link stands on the path of " + n.image + "; nothing is written through it";
        case outcome_kind::damaged_file: {
            std::string damage = dos2_damage_text(static_cast<dos2_damage>(o.byte));
            // The place is added only when it is known; sector 0 leaves the damage text as it is.
            if (o.sector != 0) damage += " at sector " + std::to_string(o.sector);
            return n.image + " is damaged on the disk (" + damage + "); not extracted";
        }
        case outcome_kind::image_exists:
        case outcome_kind::image_uncreated:
        // Only these three kinds tell that the old image was kept. Replacing disk.atr, a failed
        // write ends in "; disk.atr not replaced"; otherwise kept is empty and adds nothing.
        case outcome_kind::write_error: return body(o, n) + kept;
        case outcome_kind::empty_archive: return "empty file";
        case outcome_kind::atr_image: return "an ATR image, not an archive";
        case outcome_kind::image_unchecked: return "cannot check " + n.image + ": " + std::strerror(o.error);
        case outcome_kind::archive_unopened:
            // ENOMEM says nothing about this archive, so its name is left out; any other error
            // adds the system's reason, which body does not give for this kind.
            if (o.error == ENOMEM) return "out of memory";
            return "I couldn't open " + quoted(n.archive) + " for reading: " + std::strerror(o.error);
        // The only case that goes on past the switch, so the sector is added to these texts alone.
        default: line = body(o, n);
    }
    // How far the walk got in a damaged archive, where it got anywhere.
    if (o.sector != 0 && o.kind != outcome_kind::write_error) {
        // Takes off the full stop so the sentence can go on: early_end at sector 360 gives "EOF
        // before end block, after sector 360". The test for empty comes first because back() needs
        // a character.
        if (!line.empty() && line.back() == '.') line.pop_back();
        line += ", after sector " + std::to_string(o.sector);
    }
    return line;
}

std::string single_form_message(const walk_outcome& o, const archive_names& n) {
    std::string text = body(o, n);
    switch (o.kind) {
        // Needs its own case: the default would turn body's empty text into a lone line break.
        case outcome_kind::done: return "";
        case outcome_kind::multi_part:
            // Does not use body's text. /B makes COPY join the files as binary; without it,
            // joining treats them as text and stops reading a file at a 0x1A byte.
            return "\nMulti-part archive error.\n"
                   "To process these files, you must first combine the files into a single file.\n"
                   "\tCOPY /B file1.dcm+file2.dcm+file3.dcm newfile.dcm\n";
        case outcome_kind::stopped:
        case outcome_kind::early_end:
        // From here on the kinds differ only in what stands before the text: two spaces, one line
        // break, two line breaks or, by default, nothing.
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
