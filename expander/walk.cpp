// Opening the files and the walk over the archive's framing: pass headers,
// sector blocks handed to their decoders, sector numbers, end-of-pass blocks,
// and the rules for the archive's end.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "expander.h"
#include "platform.h"

namespace {

void print_read_error(const expander& e) {
    std::fprintf(e.console_err, "\nI couldn't read \"%s\": %s\n", e.in_name.c_str(), std::strerror(e.in_errno));
}

void print_write_error(const expander& e) {
    std::fprintf(e.console_err, "\nI couldn't write \"%s\": %s\n", e.out_name.c_str(), std::strerror(e.out_errno));
}

// Keeps the first failure of console_out.
void note_console_failure(expander& e) {
    if (e.console_errno == 0 && std::ferror(e.console_out)) e.console_errno = errno ? errno : EIO;
}

}  // namespace

void print_console(expander& e, const char* format, ...) {
    if (e.console_errno) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(e.console_out, format, args);
    va_end(args);
    note_console_failure(e);
}

void flush_console(expander& e) {
    if (e.console_errno) return;
    std::fflush(e.console_out);
    note_console_failure(e);
}

void print_out_of_memory(const expander& e) {
    std::fprintf(e.console_err, "%s: out of memory\n", e.program_name.c_str());
}

int next_byte(expander& e) {
    int c = read_byte_unlocked(e.in_file);
    if (c == EOF && e.in_errno == 0 && std::ferror(e.in_file)) e.in_errno = errno ? errno : EIO;
    return c;
}

bool archive_ended(const expander& e) { return std::feof(e.in_file) || std::ferror(e.in_file); }

bool check_first_byte(expander& e) {
    int c = next_byte(e);
    e.first_byte = static_cast<std::uint8_t>(c);
    if (e.in_errno) {
        std::fprintf(e.console_err, "I couldn't read \"%s\": %s\n", e.in_name.c_str(), std::strerror(e.in_errno));
        return false;
    }
    if (e.first_byte != 0xF9 && e.first_byte != 0xFA) {
        std::fprintf(e.console_err, "0x%02X is not a known header block.\n", e.first_byte);
        return false;
    }
    // Put the byte back instead of rewinding: the walk reads it again as its
    // first type byte, and a pipe, which cannot be rewound, works as well.
    std::ungetc(c, e.in_file);
    return true;
}

namespace {

// Reads of the archive and runs of sectors between seeks go through buffers
// this large: a whole archive of a sparse disk is one read, and the zero fill
// of an image a few writes.
constexpr std::size_t stream_buffer_size = 1 << 16;

// Without the memory the stream keeps the C library's own buffering, which
// is slower but reads and writes the same bytes.
void give_buffer(std::FILE* f, std::unique_ptr<char, expander::free_memory>& buffer) {
    buffer.reset(static_cast<char*>(std::malloc(stream_buffer_size)));
    if (buffer) std::setvbuf(f, buffer.get(), _IOFBF, stream_buffer_size);
}

}  // namespace

bool open_files(expander& e) {
    e.in_file = std::fopen(e.in_name.c_str(), "rb");
    if (!e.in_file) {
        if (errno == ENOMEM)
            print_out_of_memory(e);
        else
            std::fprintf(e.console_err, "I couldn't open \"%s\" for reading.\n", e.in_name.c_str());
        return false;
    }
    give_buffer(e.in_file, e.in_buffer);
    if (!check_first_byte(e)) return false;
    // Any entry of that name counts, also one we cannot read; the exclusive
    // creation below closes the gap between this test and the creation.
    if (name_exists(e.out_name)) {
        std::fprintf(e.console_err, "I can't use \"%s\" for output, it already exists.\n", e.out_name.c_str());
        return false;
    }
    e.out_file = create_new_file(e.out_name);
    if (!e.out_file) {
        int err = errno;
        if (err == EEXIST)
            std::fprintf(e.console_err, "I can't use \"%s\" for output, it already exists.\n", e.out_name.c_str());
        else if (err == ENOMEM)
            print_out_of_memory(e);
        else
            std::fprintf(e.console_err, "I couldn't create \"%s\" for output: %s\n", e.out_name.c_str(), std::strerror(err));
        return false;
    }
    // Sectors are written in runs between seeks; a large buffer keeps the
    // zero fill and those runs to a few system calls.
    give_buffer(e.out_file, e.out_buffer);
    e.out_pos = 0;
    return true;
}

bool close_files(expander& e) {
    if (e.in_file) std::fclose(e.in_file);
    e.in_file = nullptr;
    if (!e.out_file) return true;
    bool ok = std::fclose(e.out_file) == 0;
    if (!ok && e.out_errno == 0) e.out_errno = errno ? errno : EIO;
    e.out_file = nullptr;
    return ok;
}

std::uint16_t read_sector_number(expander& e) {
    int low = next_byte(e);
    int high = next_byte(e);
    return static_cast<std::uint16_t>(low + 256 * high);
}

bool start_pass(expander& e) {
    if (e.section_open) {
        std::fprintf(e.console_err, "\nTrying to start section but last section never had an end section block.\n");
        return false;
    }
    std::uint8_t info = static_cast<std::uint8_t>(next_byte(e));
    e.density_code = static_cast<std::uint8_t>((info & 0x70) >> 4);
    e.last_pass = info >> 7;
    switch (e.density_code) {
        case 0: e.sector_count = 720; e.sector_size = 128; break;
        case 2: e.sector_count = 720; e.sector_size = 256; break;
        case 4: e.sector_count = 1040; e.sector_size = 128; break;
        default:
            std::fprintf(e.console_err, "  Density type is unknown, density type=%u\n", e.density_code);
            return false;
    }
    ++e.passes;
    create_image(e);
    e.current_sector = read_sector_number(e);
    seek_sector(e, e.current_sector);
    e.section_open = 1;
    return true;
}

int walk(expander& e) {
    e.block_type = e.first_byte;
    for (;;) {
        if (e.verbose) print_console(e, "\rCurrent sector: %4u", e.current_sector);

        if (e.keyboard && keyboard_poll() == 27) {
            std::fprintf(e.console_err, "  Processing terminated by user.\n");
            return 1;
        }

        if (archive_ended(e)) {
            flush_console(e);
            if (e.in_errno)
                print_read_error(e);
            else if (e.last_pass == 0 && e.block_type == 0x45 && e.first_byte == 0xF9)
                std::fprintf(e.console_err,
                             "\nMulti-part archive error.\n"
                             "To process these files, you must first combine the files into a single file.\n"
                             "\tCOPY /B file1.dcm+file2.dcm+file3.dcm newfile.dcm\n");
            else
                std::fprintf(e.console_err, "  EOF before end block.\n");
            return 1;
        }

        int c = next_byte(e);
        if (c == EOF) continue;  // the next cycle reports the end
        e.block_type = static_cast<std::uint8_t>(c);

        switch (e.block_type) {
            case 0x41: case 0xC1: decode_reversed_head(e); break;
            case 0x43: case 0xC3: decode_runs(e); break;
            case 0x44: case 0xC4: decode_tail(e); break;
            case 0x46: case 0xC6: repeat_sector(e); break;
            case 0x47: case 0xC7: decode_raw(e); break;
            case 0xF9: case 0xFA:
                if (!start_pass(e)) return 1;
                break;
            case 0x45:
                e.section_open = 0;
                if (e.last_pass) {
                    // The image is closed before the success line, so that a
                    // failed final write is never reported as success.
                    if (!close_files(e)) {
                        print_write_error(e);
                        return 1;
                    }
                    if (e.verbose) print_console(e, "\r%s has been successfully decompressed.\n", e.out_name.c_str());
                    e.done = true;
                }
                break;
            default:
                std::fprintf(e.console_err, "\n\n0x%02X is not a known block type.  File may be corrupt.\n", e.block_type);
                return 1;
        }

        if (e.block_type != 0x45 && e.block_type != 0xF9 && e.block_type != 0xFA) {
            if (e.block_type & 0x80) {
                ++e.current_sector;
            } else {
                e.current_sector = read_sector_number(e);
                seek_sector(e, e.current_sector);
            }
        }

        if (e.out_errno) {
            print_write_error(e);
            return 1;
        }
        if (e.done) return 0;
    }
}
