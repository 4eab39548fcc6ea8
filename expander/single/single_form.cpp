#include "single/single_form.h"

#include <cerrno>
#include <cstring>

#include "archive_format.h"
#include "platform/platform.h"
#include "decoding/walk.h"

namespace atrexpand {

using namespace dcm;

std::string image_exists_text(const std::string& image) {
    return "I can't use \"" + image + "\" for output, it already exists.";
}

std::string open_failure_text(const std::string& archive) { return "I couldn't open \"" + archive + "\" for reading."; }

std::string create_failure_text(const std::string& image, int err) {
    return "I couldn't create \"" + image + "\" for output: " + std::strerror(err);
}

namespace {

void print_line(expander& e, const std::string& text) { print(e.console_err, "%s\n", text.c_str()); }

}  // namespace

bool check_first_byte(expander& e) {
    // Looked at, not taken: the walk reads it again as its first type byte.
    e.first_byte = static_cast<std::uint8_t>(peek_byte(e.reader));
    if (e.reader.error) {
        print(e.console_err, "I couldn't read \"%s\": %s\n", e.archive_name.c_str(), std::strerror(e.reader.error));
        return false;
    }
    if (e.first_byte != multi_part_header && e.first_byte != pass_header) {
        print(e.console_err, "0x%02X is not a known header block.\n", e.first_byte);
        return false;
    }
    return true;
}

bool open_files(expander& e) {
    take_buffer(e.reader);
    take_buffer(e.writer);
    int in = open_for_reading(e.archive_name);
    if (in < 0) {
        if (errno == ENOMEM)
            print_out_of_memory(e.console_err, e.program_name);
        else
            print_line(e, open_failure_text(e.archive_name));
        return false;
    }
    read_from_descriptor(e.reader, in);
    if (!check_first_byte(e)) return false;
    // Any entry of that name counts, also one we cannot read; the exclusive
    // creation below closes the gap between this test and the creation.
    int check = name_check(e.image_name);
    if (check == 0) {
        print_line(e, image_exists_text(e.image_name));
        return false;
    }
    if (check != ENOENT) {
        print(e.console_err, "I can't check \"%s\" for output: %s.\n", e.image_name.c_str(), std::strerror(check));
        return false;
    }
    int out = create_new_file(e.image_name);
    if (out < 0) {
        int err = errno;
        if (err == EEXIST)
            print_line(e, image_exists_text(e.image_name));
        else if (err == ENOMEM)
            print_out_of_memory(e.console_err, e.program_name);
        else
            print_line(e, create_failure_text(e.image_name, err));
        return false;
    }
    write_to_descriptor(e.writer, out);
    return true;
}

bool close_files(expander& e) {
    close_archive(e.reader);
    return close_image(e.writer);
}

int expand_open_files(expander& e) {
    int code = check_first_byte(e) ? walk(e) : 1;
    close_files(e);
    return code;
}

}  // namespace atrexpand
