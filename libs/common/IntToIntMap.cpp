#include "libs/common/IntToIntMap.h"

namespace Tq::Common {

int32_t IntToIntMap::Map(int32_t v, Range from, Range to) {
    const int64_t fromSpan = from.Difference();
    if (fromSpan == 0) {
        return to.Lower();
    }
    // Offset from the source's lower end, after clamping into the source range; the
    // proportion num / fromSpan is then rounded half away from zero exactly in integers.
    const int64_t offset = static_cast<int64_t>(from.Limit(v)) - from.Lower();
    const int64_t num = offset * to.Difference();
    const int64_t absNum = num < 0 ? -num : num;
    const int64_t absDen = fromSpan < 0 ? -fromSpan : fromSpan;
    int64_t q = (2 * absNum + absDen) / (2 * absDen);
    if ((num < 0) != (fromSpan < 0)) {
        q = -q;
    }
    return to.Limit(static_cast<int32_t>(to.Lower() + q));
}

}  // namespace Tq::Common
