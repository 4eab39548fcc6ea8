// Runs a program on a pseudo-terminal: its standard input, output and error
// are the terminal, as when a user starts it from a shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

namespace testsupport {

struct pty_child {
    int master = -1;
    int slave = -1;     // kept open by the test so that the terminal's modes can be read after the child ends
    pid_t pid = -1;
    std::string output; // everything read from the terminal so far
    ~pty_child();
};

// Starts argv[0] with the given arguments in `cwd` on a new terminal in
// canonical mode with echo on. Throws on failure.
void pty_start(pty_child& c, const std::vector<std::string>& argv, const std::string& cwd);

// Reads until `needle` has appeared in the output or `timeout` seconds pass.
bool pty_wait_for(pty_child& c, const std::string& needle, double timeout);

// Types bytes on the terminal's keyboard.
void pty_type(pty_child& c, const std::string& keys);

// Waits for the child to end, draining its output; returns the wait status,
// or -1 after killing it at the timeout.
int pty_wait_exit(pty_child& c, double timeout);

// The terminal's current modes.
termios pty_modes(const pty_child& c);

}  // namespace testsupport
