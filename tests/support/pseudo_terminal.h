// Runs a program on a pseudo-terminal: its standard input, output and error
// are the terminal, as when a user starts it from a shell. A small stand-in
// for the shell leads the terminal's session, and the program runs as a job
// in a process group of its own, so the tests can move it between the
// foreground and the background as `fg` and `bg` do.
#pragma once

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "programs.h"

namespace testsupport {

struct pty_child {
    int master = -1;
    int slave = -1;     // kept open by the test so that the terminal's modes can be read after the child ends
    pid_t pid = -1;     // the program
    pid_t shell = -1;   // the program's parent, which leads the session
    int control = -1;   // commands to the shell
    int report = -1;    // from the shell: the program's pid, then its wait status
    std::string output; // everything read from the terminal so far
    ~pty_child();
};

struct pty_options {
    bool background = false;          // started as with `&`: the shell keeps the terminal
    bool stdout_broken_pipe = false;  // standard output a pipe whose reader has gone
    unsigned short columns = 0;       // the terminal's width; 0: not known
};

// Starts argv[0] with the given arguments in `cwd` on a new terminal in
// canonical mode with echo on (and without tostop). Throws on failure.
void pty_start(pty_child& c, const std::vector<std::string>& argv, const std::string& cwd,
               const pty_options& options = {});

// Gives the terminal to the program's process group (as `fg` does before it
// continues the job) or back to the shell (as after a stop, or for `bg`).
// Sends no signal; returns once the terminal's foreground group has changed.
void pty_set_foreground(pty_child& c, bool program);

// Waits until the program is stopped; false after `timeout` seconds.
bool pty_wait_stopped(pty_child& c, double timeout);

// Reads until `needle` has appeared in the output or `timeout` seconds pass.
bool pty_wait_for(pty_child& c, const std::string& needle, double timeout);

// Types bytes on the terminal's keyboard.
void pty_type(pty_child& c, const std::string& keys);

// Waits for the program to end, draining its output; returns its wait
// status, or -1 after killing it at the timeout.
int pty_wait_exit(pty_child& c, double timeout);

// The terminal's current modes.
termios pty_modes(const pty_child& c);

// The modes a user's shell works in: lines edited, echoed, and Ctrl-C a signal.
inline bool user_modes(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

}  // namespace testsupport
