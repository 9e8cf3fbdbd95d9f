#pragma once

// The small parsers and printers of option values, shared by the option table and the checks
// that need every option.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/Range.h"

namespace Tq::Application::Cli {

using Tq::Common::Range;
using Tq::Common::RangeD;

// 'text', for messages. Built by appending: GCC 12 warns falsely (-Wrestrict) on
// "'" + std::string(s) + "'".
std::string Quote(std::string_view s);

std::string Number(int32_t v);
// Shortest text that reads back as the same double ("0.7", "5", "1.25").
std::string Number(double v);

// Bounds in the language of the messages: "from 1 to 20".
std::string BoundsText(Range r);
std::string BoundsText(RangeD r);

// A whole number, a leading '+' allowed; values beyond int32 saturate so that the bounds check,
// not the parser, names them as out of bounds.
std::optional<int32_t> ParseInt(std::string_view text);
// A real number; one too large or too small in magnitude becomes an infinity.
std::optional<double> ParseReal(std::string_view text);
// "LOWER:UPPER" of two whole numbers.
std::optional<Range> ParseRange(std::string_view text);
// A size in bytes: a whole number, then optionally K, M or G (either case) for powers of 1024.
// Empty for anything else, zero, or a size beyond 64 bits.
std::optional<uint64_t> ParseSize(std::string_view text);
// A size as ParseSize reads it, in the largest unit that divides it exactly ("4G", "1500").
std::string SizeText(uint64_t bytes);

}  // namespace Tq::Application::Cli
