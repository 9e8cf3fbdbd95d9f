#pragma once

#include <cstdint>

#include "libs/common/Range.h"

namespace Tq::Common {

// Maps integers of one range onto another in proportion, end to end: x.Lower() <-> f.Lower(),
// x.Upper() <-> f.Upper(). Inputs outside the source range are first clamped into it, results
// always lie inside the target range, and both directions never decrease for ranges given
// lower-first. The proportion is computed exactly in integers (no overflow for any pair of int32
// ranges) and rounded half away from zero, like General::Round; a source range of one value maps
// everything to the target's lower. Reversed ranges are allowed: ends still map to ends.
class IntToIntMap {
  public:
    IntToIntMap(Range x, Range f) : x_(x), f_(f) {}

    int32_t ThickXToF(int32_t x) const { return Map(x, x_, f_); }
    int32_t ThickFToX(int32_t f) const { return Map(f, f_, x_); }

  private:
    static int32_t Map(int32_t v, Range from, Range to);

    Range x_;
    Range f_;
};

}  // namespace Tq::Common
