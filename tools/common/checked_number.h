// Range-checked numbers typed by a person: option values such as `get --fan N`.
//
// A number is plain decimal text (digits, an optional fraction and exponent, a leading '-'
// only where negatives are allowed); hex floats, "inf", "nan", blanks and trailing text are
// refused, and so is any value outside the range, before it reaches arithmetic that could
// overflow. (Durations have their own form: duration.h.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace tools_common {

// The number `text` says, when it is plain decimal text and lies in [min, max].
std::optional<double> ParseDecimal(std::string_view text, double min, double max);

// A CLI11 check: a whole number from `min` to `max` in decimal (or 0x hex when `hex`); its
// message names the range ("--fan: \"-1\" is not a whole number from 0 to 255").
CLI::Validator WholeNumber(uint64_t min, uint64_t max, bool hex = false);

}  // namespace tools_common
