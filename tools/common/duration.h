// Durations typed by a person, one form for every option and argument that takes one
// (`sensors --watch`, `board advance`): a number with an optional unit, ms, s, m or h, seconds
// when there is none; a fraction is allowed ("1.5s", "0.25h", "2"). The result is whole
// milliseconds of board time, computed exactly from the digits (no binary rounding).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools_common {

struct DurationResult {
  std::optional<uint64_t> ms;
  std::string why;  // when `ms` is empty: what is wrong with the text, and what to write
};

// `text` as a duration of at most `max_ms` milliseconds.
DurationResult ParseDuration(std::string_view text, uint64_t max_ms);

// "49 days 17 h 2 min 47.295 s" for a limit in messages, largest unit first.
std::string DurationText(uint64_t ms);

// A CLI11 check for an option taking a duration of at most `max_ms`.
CLI::Validator DurationOption(uint64_t max_ms);

}  // namespace tools_common
