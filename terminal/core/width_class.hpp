#pragma once
// The width classes of a character, named once: the build's width table is written in these
// names by the program that reads ICU, and read in them by the layer. Pure: no system call.

namespace terminal {

// How many terminal cells a code point takes: none, one, two, or (ambiguous) one or two as the
// locale's rules say.
enum class width_class { zero, narrow, wide, ambiguous };

}  // namespace terminal
