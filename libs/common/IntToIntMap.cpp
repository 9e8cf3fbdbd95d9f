#include "libs/common/IntToIntMap.h"

#include <algorithm>

namespace Tq::Common {

namespace {

uint64_t Magnitude(int64_t v) {
    return v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : uint64_t(v);
}

}  // namespace

int32_t IntToIntMap::Map(int32_t v, Range from, Range to) {
    const int64_t fromSpan = from.Difference();
    if (fromSpan == 0) {
        return to.Lower();
    }
    // Offset from the source's lower end after clamping into the source range; it has the
    // sign of fromSpan, so the proportion below is never negative. Each factor is below 2^32,
    // so the product fits in 64 unsigned bits (not in 63: extreme ranges would overflow int64).
    const int64_t offset = static_cast<int64_t>(from.Limit(v)) - from.Lower();
    const int64_t toSpan = to.Difference();
    const uint64_t num = Magnitude(offset) * Magnitude(toSpan);
    const uint64_t den = Magnitude(fromSpan);
    uint64_t steps = num / den;
    const uint64_t rest = num % den;
    if (rest >= den - rest) {
        ++steps;  // half away from the lower end, like General::Round
    }
    // steps <= |toSpan|, so the result lies between the target's ends.
    const int64_t signedSteps =
        toSpan < 0 ? -static_cast<int64_t>(steps) : static_cast<int64_t>(steps);
    const int64_t result = std::clamp<int64_t>(to.Lower() + signedSteps, INT32_MIN, INT32_MAX);
    return to.Limit(static_cast<int32_t>(result));
}

}  // namespace Tq::Common
