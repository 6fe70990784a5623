#pragma once
// The line that reports a failed run to the user.

#include <unistd.h>

#include <string_view>

#include <mvuterm/core/result.hpp>

namespace terminal {

// Writes "Alas, there's been an error: " and the failure's text to `fd`, then `after`: by
// default to standard output with no line break, so that the shell's prompt follows on the same
// line. A write that fails
// is ignored: there is nowhere left to report it; an output that takes nothing more is waited
// for half a second at most (ending_bound). Call while a program lives, so that a closed
// output fails the write instead of ending the process.
void write_error_line(const error& failure, int fd = STDOUT_FILENO, std::string_view after = "");

}  // namespace terminal
