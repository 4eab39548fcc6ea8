// Run-time state of atrexpand and the operations on it.
//
// The whole run lives in one `expander` value so that the walk can run
// in-process (tests, fuzzers); only main() ends the process.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

struct expander {
    // Console streams: the progress and success lines, and every message.
    std::FILE* console_out = stdout;
    std::FILE* console_err = stderr;
    bool keyboard = false;  // poll the keyboard for Escape in every cycle
    int console_errno = 0;  // first failed write to console_out; nothing more is printed there

    // Command line and files.
    std::int16_t verbose = 1;
    std::string program_name = "atrexpand";
    std::string in_name, out_name;
    std::FILE* in_file = nullptr;
    std::FILE* out_file = nullptr;
    std::uint8_t first_byte = 0;
    // The streams' buffers, given by open_files: the C library would take
    // only 4 KiB of its own, whatever size it is asked for. They must outlive
    // the streams, which close_files closes. Taken with malloc, whose failure
    // leaves the stream to the C library's own buffering.
    struct free_memory {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, free_memory> in_buffer, out_buffer;

    // The walk.
    std::uint16_t current_sector = 0;
    std::uint16_t sector_count = 0;
    std::uint16_t sector_size = 0;
    std::uint8_t density_code = 0;
    std::uint8_t last_pass = 0;
    std::uint8_t section_open = 0;
    std::uint8_t header_written = 0;
    std::uint8_t block_type = 0;
    bool done = false;
    std::uint8_t sector_buffer[256] = {};

    // Faults of the files, kept so the walk can stop cleanly after the block.
    int in_errno = 0;          // first read error on the archive (not its end)
    int out_errno = 0;         // first failed write, seek or close of the image
    std::uint32_t out_pos = 0; // byte position of out_file, saving seeks to where it already is

    // Test mode (-t): when set, nothing is written and write_sector marks
    // here the sectors it would write. passes counts the pass headers taken,
    // image_density is the density code the image would have (the first pass's).
    std::bitset<65536>* sectors_stored = nullptr;
    bool fill_by_length = false;
    unsigned passes = 0;
    std::uint8_t image_density = 0;
};

// What the command line asks for: the single form (one archive, names as in
// every earlier version), many archives (-m, --output-dir), the test form
// (-t), or the help or version text.
enum class command_form { single, many, test, help, version };

struct command_request {
    command_form form = command_form::single;
    bool into_folder = false;             // --output-dir=DIR given
    std::string output_dir;
    std::vector<const char*> archives;    // the many and test forms' file names, in argv
};

// Command line: switches, the archive's and the image's names. Prints the
// switch and usage messages and returns false when the run must end (exit 1).
// For the single form it sets e's names; for the others it fills `request`.
bool parse_command_line(expander& e, command_request& request, int argc, char** argv);

// --help and --version, on e.console_out.
void print_help(const expander& e);
void print_version(const expander& e);

// Opens the archive, tests its first byte, refuses an existing image and
// creates it. Returns false after printing the reason (exit 1).
bool open_files(expander& e);

// Tests the archive's first byte and leaves in_file at that byte again.
// Returns false after printing the reason.
bool check_first_byte(expander& e);

// The walk over the archive; returns the exit code (0 only after the last
// pass's end-of-pass block). Needs in_file at the first byte, out_file open
// on a new empty image and first_byte set.
int walk(expander& e);

// Closes whatever stream is still open; returns false if the image failed to close.
bool close_files(expander& e);

// Prints on console_out, or nothing once a write there has failed; the
// first failure is kept in console_errno. flush_console empties its buffer
// under the same rule.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print_console(expander& e, const char* format, ...);
void flush_console(expander& e);

// The one line for a failed allocation.
void print_out_of_memory(const expander& e);

// Archive walk pieces.
bool start_pass(expander& e);  // false after printing why the walk must stop
std::uint16_t read_sector_number(expander& e);

// Sector encodings.
std::int16_t read_count(expander& e);
void read_sector(expander& e);
void decode_reversed_head(expander& e);
void decode_runs(expander& e);
void decode_tail(expander& e);
void repeat_sector(expander& e);
void decode_raw(expander& e);

// Image writer.
void put_word(expander& e, std::uint16_t value);
void create_image(expander& e);
void seek_sector(expander& e, std::uint16_t s);
void write_sector(expander& e);

// One byte of the archive: 0-255, or -1 once it is exhausted or unreadable.
int next_byte(expander& e);
// The archive's end-of-file or error state is set.
bool archive_ended(const expander& e);
