// Range-checked numbers typed by a person: option values such as `sensors --watch SECONDS`.
//
// A number is plain decimal text (digits, an optional fraction and exponent, a leading '-'
// only where negatives are allowed); hex floats, "inf", "nan", blanks and trailing text are
// refused, and so is any value outside the range, before it reaches arithmetic that could
// overflow. (Durations have their own form: duration.h.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tools_common {

// The number `text` says, when it is plain decimal text and lies in [min, max].
std::optional<double> ParseDecimal(std::string_view text, double min, double max);

}  // namespace tools_common
