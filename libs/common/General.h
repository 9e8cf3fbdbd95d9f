#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace Tq::Common {

// Lists the members of an enumeration for IsEnumMember; each enumeration that is checked
// specialises it with `static constexpr E members[] = {...};`.
template <class E>
struct EnumMembers;

struct General {
    General() = delete;

    // The int32 nearest to v. Halves round away from zero (2.5 -> 3, -2.5 -> -3); NaN gives 0;
    // values beyond the int32 range saturate. Every rounding in the program goes through here.
    static constexpr int32_t Round(double v) {
        if (!(v == v)) {
            return 0;
        }
        if (v >= 2147483647.0) {
            return INT32_MAX;
        }
        if (v <= -2147483648.0) {
            return INT32_MIN;
        }
        // |v| + 0.5 is below 2^31 + 1, so its truncation fits int64.
        const double magnitude = v < 0 ? -v : v;
        const auto whole = static_cast<int64_t>(magnitude + 0.5);
        // The sum itself can round up in float64 for values just below a half
        // (0.49999999999999994 + 0.5 == 1.0). whole - 0.5 is exact, so this comparison is too;
        // (whole - magnitude > 0.5 would not be: it rounds to 0.5 for that very value).
        const int64_t fixed = (static_cast<double>(whole) - 0.5 > magnitude) ? whole - 1 : whole;
        const int64_t r = v < 0 ? -fixed : fixed;
        return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
    }

    // The folder that holds the running executable, without a trailing separator.
    static std::string GetExecutingPath();

    template <class E>
    static constexpr bool IsEnumMember(int32_t value) {
        for (E m : EnumMembers<E>::members) {
            if (static_cast<int32_t>(m) == value) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace Tq::Common
