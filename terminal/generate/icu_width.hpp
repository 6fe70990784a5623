#pragma once
// The width of a character as ICU's character properties give it: the source of the width
// table that the build compiles into the layer, and the measure the tests check it against.
// Build time only: nothing the program runs links ICU.

#include <unicode/uchar.h>

#include "core/width_class.hpp"

namespace terminal::generate {

// Zero for control, non-spacing and enclosing marks; wide for East Asian wide and full-width;
// ambiguous for East Asian ambiguous; narrow for every other code point, unassigned ones
// included. Any code point in [0, 0x10ffff].
inline width_class icu_width_class(UChar32 code) {
  if ((U_GET_GC_MASK(code) & (U_GC_CC_MASK | U_GC_MN_MASK | U_GC_ME_MASK)) != 0) {
    return width_class::zero;
  }
  switch (u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
      return width_class::wide;
    case U_EA_AMBIGUOUS:
      return width_class::ambiguous;
    default:
      return width_class::narrow;
  }
}

}  // namespace terminal::generate
