/*
 * Turns the result of a check of split-archive parts into one sentence for the user. The fault
 * picks the wording, and the check's other fields (passes, byte, errno value, walk outcome) fill
 * it in as that fault needs. Small helpers keep passes and bytes worded alike across the messages.
 * Nothing is printed or kept here: the caller gets the string.
 */
#include "many/join_text.h"

#include <cstdio>
#include <cstring>

#include "archive_format.h"

#include "decoding/walk.h"
#include "expansion/file_names.h"
#include "expansion/outcome_text.h"
#include "many/report_lines.h"

namespace atrexpand {

namespace {

std::string pass(int number) { return "pass " + std::to_string(number); }

std::string hex_byte(std::uint8_t b) {
    // Holds four characters and the terminating zero: 10 gives 0x0A.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

std::string begins_with(const part_check& c) {
    return "it begins with " + pass(c.found_pass) + ", expected " + pass(c.expected_pass);
}

}  // namespace

std::string part_fault_line(const part_check& c, const std::vector<std::string>& parts) {
    // Looked up before the fault is known, so c.part must be a valid index into parts even when
    // there is no fault.
    std::string part = shown(parts[c.part]);
    // The line begins with the first part's name.
    std::string subject = c.part == 0 ? "it" : part;
    switch (c.fault) {
        case part_fault::none:
        case part_fault::stopped: break;
        case part_fault::unopened:
            return "I couldn't open the part " + quoted(part) + " for reading: " + std::strerror(c.error);
        case part_fault::unread: return "I couldn't read the part " + quoted(part) + ": " + std::strerror(c.error);
        case part_fault::no_archive:
            return subject + " is no part of a split archive (" + hex_byte(c.byte) + " is not a known header block)";
        case part_fault::damaged: {
            archive_names n;
            n.archive = part;
            return subject + " is damaged: " + outcome_line(c.outcome, n);
        }
        case part_fault::cut:
            return subject + " is cut: it ends inside " + pass(c.found_pass) + ", expected the end of that pass";
        case part_fault::not_split:
            if (c.byte == dcm::multi_part_header) return subject + " is a whole archive, not the first part of a split one";
            return subject + " does not begin a split archive: its first byte is " + hex_byte(c.byte) +
                   ", expected 0xF9";
        case part_fault::not_first: return subject + " is not a split archive's first part: " + begins_with(c);
        case part_fault::foreign:
            // One fault with two causes: a part whose pass begins a disk is told by that pass,
            // otherwise the density is what differs.
            if (begins_disk(c.found_pass)) return subject + " is another archive's: it begins a disk of its own, expected " + pass(c.expected_pass);
            return subject + " is another archive's: its density differs from the first part's";
        case part_fault::out_of_order: return subject + " is out of order or given twice: " + begins_with(c);
        // The part is named even when it is the first, since the gap lies beside it.
        case part_fault::missing_before: return "a part is missing before " + part + ": " + begins_with(c);
        case part_fault::after_the_end:
            // Names the part before this one, so c.part must be at least 1 here.
            return subject + " comes after the disk's last pass (" + pass(c.found_pass) + ", in " +
                   shown(parts[c.part - 1]) + ")";
        case part_fault::missing_after:
            return "a part is missing after " + part + ": it ends with " + pass(c.found_pass) +
                   ", which is not the disk's last; expected " + pass(c.expected_pass) + " next";
    }
    // Reached for none and stopped, which have no fault to tell.
    return "";
}

}  // namespace atrexpand
