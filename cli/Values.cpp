/*
 * Turns option values from text into numbers and back into text for messages. The parsers take the
 * whole string or nothing: an empty optional means malformed text, and trailing characters count
 * as malformed. Well-formed signed numbers that are too large are not refused but pinned to an
 * extreme, while sizes that overflow are refused. The functions share no state, so they can be
 * called in any order.
 */
#include "cli/Values.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "cli/Messages.h"

namespace Tq::Application::Cli {

namespace {

// std::from_chars accepts no leading '+', so one is dropped here; the callers refuse a second, as
// in "++5".
std::string_view StripPlus(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    return s;
}

}  // namespace

std::string Quote(std::string_view s) {
    std::string quoted;
    quoted.reserve(s.size() + 2);
    quoted += '\'';
    quoted += s;
    quoted += '\'';
    return quoted;
}

std::string Number(int32_t v) {
    return std::to_string(v);
}

std::string Number(double v) {
    char buffer[64];
    // Gives the shortest digits that read back as the same double, whatever the locale, so 0.1
    // stays "0.1". No terminating null is written, hence the length taken from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    return std::string(buffer, result.ptr);
}

std::string BoundsText(Range r) {
    return Tr("from %1 to %2", {Number(r.Lower()), Number(r.Upper())});
}

std::string BoundsText(RangeD r) {
    return Tr("from %1 to %2", {Number(r.Lower()), Number(r.Upper())});
}

std::optional<int32_t> ParseInt(std::string_view text) {
    const std::string_view s = StripPlus(text);
    if (s.empty() || s.front() == '+') {
        return std::nullopt;
    }
    int64_t v = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
    // Must come before the range check: on overflow ptr still stands after the last digit, so
    // "99999999999999999999x" is refused here, not clamped.
    if (result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        v = s.front() == '-' ? std::numeric_limits<int64_t>::min()
                             : std::numeric_limits<int64_t>::max();
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    constexpr int64_t hi = std::numeric_limits<int32_t>::max();
    // Clamps in 64 bits before narrowing, so "3000000000" gives 2147483647 instead of wrapping to
    // a negative number.
    return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

std::optional<double> ParseReal(std::string_view text) {
    const std::string_view s = StripPlus(text);
    if (s.empty() || s.front() == '+') {
        return std::nullopt;
    }
    double v = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), v);
    if (result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small in magnitude: either way it is outside every bound.
        v = s.front() == '-' ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return v;
}

std::optional<Range> ParseRange(std::string_view text) {
    // Splits at the first colon; in "1:2:3" the upper part is "2:3", which ParseInt refuses, as it
    // does an empty side.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto lower = ParseInt(text.substr(0, colon));
    const auto upper = ParseInt(text.substr(colon + 1));
    if (!lower || !upper) {
        return std::nullopt;
    }
    return Range{*lower, *upper};
}

std::optional<uint64_t> ParseSize(std::string_view text) {
    uint64_t shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k':
            case 'K':
                shift = 10;
                break;
            case 'm':
            case 'M':
                shift = 20;
                break;
            case 'g':
            case 'G':
                shift = 30;
                break;
            default:
                break;
        }
    }
    if (shift != 0) {
        text.remove_suffix(1);
    }
    uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // A lone "k" is empty by now and refused, as is zero. The last test keeps the shift from
    // losing high bits; "4k" gives 4 << 10 = 4096.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || n == 0 ||
        n > (std::numeric_limits<uint64_t>::max() >> shift)) {
        return std::nullopt;
    }
    return n << shift;
}

std::string SizeText(uint64_t bytes) {
    for (const auto& [shift, unit] : {std::pair{30, 'G'}, std::pair{20, 'M'}, std::pair{10, 'K'}}) {
        // Largest unit first, and only when it divides exactly: 2048 gives "2K", 1536 stays
        // "1536". Zero divides by every unit, so it is excluded to print as "0".
        if (bytes != 0 && bytes % (uint64_t{1} << shift) == 0) {
            return std::to_string(bytes >> shift) + unit;
        }
    }
    return std::to_string(bytes);
}

}  // namespace Tq::Application::Cli
