// Writes the width table that the layer compiles in: one row per run of code points of one
// width class other than narrow, as "{first, last, class}," lines for a C++ array, in order,
// the class named as core/width_class.hpp names it.
// Run by the build, so that the program measures widths as ICU does without linking ICU.
//
//   width_table <output file>

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstdio>

#include "generate/icu_width.hpp"

namespace {

using terminal::width_class;

const char* name_of(width_class kind) {
  switch (kind) {
    case width_class::zero:
      return "zero";
    case width_class::wide:
      return "wide";
    case width_class::ambiguous:
      return "ambiguous";
    case width_class::narrow:
      break;
  }
  return "narrow";
}

void write_row(std::FILE* out, UChar32 first, UChar32 last, width_class kind) {
  if (kind != width_class::narrow) {
    std::fprintf(out, "{0x%04x, 0x%04x, width_class::%s},\n", static_cast<unsigned>(first),
                 static_cast<unsigned>(last), name_of(kind));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: width_table <output file>\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  UVersionInfo unicode;
  u_getUnicodeVersion(unicode);
  std::fprintf(out, "// Written by the build from ICU %s (Unicode %d.%d): do not edit.\n",
               U_ICU_VERSION, unicode[0], unicode[1]);

  UChar32 first = 0;
  width_class kind = terminal::generate::icu_width_class(0);
  for (UChar32 code = 1; code <= UCHAR_MAX_VALUE; ++code) {
    const width_class next = terminal::generate::icu_width_class(code);
    if (next == kind) continue;
    write_row(out, first, code - 1, kind);
    first = code;
    kind = next;
  }
  write_row(out, first, UCHAR_MAX_VALUE, kind);

  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
