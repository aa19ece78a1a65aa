// Range-checked numbers typed by a person: option values such as `sensors --watch SECONDS`.
//
// A number is plain decimal text (digits, an optional fraction and exponent, a leading '-'
// only where negatives are allowed); hex floats, "inf", "nan", blanks and trailing text are
// refused, and so is any value outside the range, before it reaches arithmetic that could
// overflow. SecondsOption is the check for a CLI11 option of seconds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace tools_common {

// The number `text` says, when it is plain decimal text and lies in [min, max].
std::optional<double> ParseDecimal(std::string_view text, double min, double max);

// A CLI11 check: a number of seconds from 0 to `max_seconds`.
CLI::Validator SecondsOption(double max_seconds);

}  // namespace tools_common
