#pragma once
// The line that reports a failed run to the user.

#include "core/result.hpp"

namespace terminal {

// Writes "Alas, there's been an error: " and the failure's text to standard output, with no
// line break after it, so that the shell's prompt follows on the same line. A write that fails
// is ignored: there is nowhere left to report it; an output that takes nothing more is waited
// for half a second at most (ending_bound). Call while a program lives, so that a closed
// output fails the write instead of ending the process.
void write_error_line(const error& failure);

}  // namespace terminal
