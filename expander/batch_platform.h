// What the many and test forms need from the system: images that appear
// under their name only when complete, removal of a temporary file when a
// signal ends the run, console lines written whole, and the file-name rules.
#pragma once

#include <cstdio>
#include <string>

// An image being written: an unnamed file in the image's folder where the
// system has them, else a file under a temporary name there. `file` is the
// stream the walk writes and closes; the file itself lives until
// pending_publish or pending_discard.
struct pending_image {
    std::FILE* file = nullptr;
    long long keep = -1;     // the descriptor (POSIX) or handle (Windows) that keeps the file
    std::string temp_name;   // empty for an unnamed file
};

// Creates the pending image in `folder` (a prefix ending in a separator, or
// empty for the current folder) with the given mode bits. With
// allow_unnamed false it always takes a temporary name. Returns 0 or the
// errno value of the failure.
int pending_create(pending_image& p, const std::string& folder, unsigned mode, bool allow_unnamed);

// Gives the complete image its name; never replaces an entry of that name
// (EEXIST then). Call after `file` is closed. Returns 0 or an errno value;
// on failure the pending file is gone.
int pending_publish(pending_image& p, const std::string& image);

// Closes `file` if still open and removes the pending file.
void pending_discard(pending_image& p);

// While active, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE first remove
// the temporary name of the pending image, then act as before (a handler
// that was there runs next; an ignored signal stays ignored).
void temp_cleanup_begin();
void temp_cleanup_end();

// 0666 less the process's umask: the mode the single form's images get.
unsigned new_file_mode();

// 0 when `path` is a folder, else the errno value that says why not.
int folder_check(const std::string& path);

// Writes `line` in one write where the stream is a descriptor, so that
// programs sharing a pipe never mix inside a line. False on failure.
bool put_line(std::FILE* f, const std::string& line);

bool is_terminal(std::FILE* f);

// Sets the length of a file open for writing; the bytes it gains read as zero.
bool set_file_length(std::FILE* f, unsigned long length);

// Where a file name begins: after the last of these characters.
bool is_folder_separator(char c);
// Put between a folder given by the user and a file name.
extern const char folder_separator;

// A stream that collects what is written to it: the messages of a walk.
struct message_capture {
    std::FILE* stream = nullptr;
    char* data = nullptr;
    std::size_t size = 0;
};
bool capture_open(message_capture& c);
std::string capture_take(message_capture& c);  // what was written since the last take
void capture_close(message_capture& c);
