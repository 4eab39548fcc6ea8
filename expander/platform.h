// What atrexpand needs from the system beyond standard C++: the keyboard,
// the console's buffering and the file tests.
#pragma once

#include <cstdio>
#include <string>

// Standard output unbuffered on a terminal, fully buffered otherwise; closed
// standard descriptors reserved so that no file of ours takes their place;
// SIGPIPE and SIGXFSZ ignored, so that their writes fail and are reported.
void console_setup();

// Keyboard: begin returns true when standard input is a terminal (and
// changes nothing); it returns false otherwise. poll returns the code of a
// waiting key, or -1 without waiting: while the program is in the
// foreground it holds the terminal in non-canonical, no-echo mode; in the
// background it neither reads nor changes the terminal. end restores the
// terminal; so do SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP, from the
// foreground.
bool keyboard_begin();
int keyboard_poll();
void keyboard_end();

// A file system entry of this name exists (also a dangling link, a directory
// or a file we cannot read).
bool name_exists(const std::string& name);

// Creates a new, empty file for binary writing; fails (errno set) if the name
// exists, a link included, so no existing file can be emptied.
std::FILE* create_new_file(const std::string& name);

// Single byte from a stream that only this thread uses.
int read_byte_unlocked(std::FILE* f);

// The separators at which a program's path is cut for its name.
bool is_path_separator(char c);
