// Durations as people type them (duration.h).
#include "duration.h"

#include <cctype>
#include <cstdio>

namespace tools_common {

namespace {

struct Unit {
  std::string_view name;
  uint64_t ms;
};
constexpr Unit kUnits[] = {{"ms", 1}, {"s", 1000}, {"m", 60000}, {"h", 3600000}, {"", 1000}};

constexpr const char* kForm =
    "write a number with ms, s, m or h (seconds when there is none), such as 500ms, 1.5s or 2m";

}  // namespace

DurationResult ParseDuration(std::string_view text, uint64_t max_ms) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(from, i - from);
  };
  const std::string_view whole = digits();
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    ++i;
    fraction = digits();
  }
  const std::string_view unit_name = text.substr(i);
  const Unit* unit = nullptr;
  for (const Unit& u : kUnits)
    if (u.name == unit_name) unit = &u;
  if ((whole.empty() && fraction.empty()) || !unit) return {{}, quoted + " is not a duration; " + kForm};

  // Exact arithmetic on the digits: whole × unit + fraction × unit / 10^digits. Anything
  // beyond the limit is too long, however many digits it has.
  const std::string too_long =
      quoted + " is too long; at most " + std::to_string(max_ms) + " ms (" + DurationText(max_ms) + ")";
  uint64_t ms = 0;
  for (char c : whole) {
    ms = ms * 10 + uint64_t(c - '0');
    if (ms > max_ms) return {{}, too_long};
  }
  if (ms > max_ms / unit->ms) return {{}, too_long};
  ms *= unit->ms;
  // The fraction in units of 10^-digits of the unit; at most 18 digits keep it in 64 bits.
  uint64_t part = 0, scale = 1;
  for (char c : fraction) {
    if (scale >= 1000000000000000000ull) {
      if (c != '0') return {{}, quoted + " is finer than a millisecond; the board's clock counts whole milliseconds"};
      continue;
    }
    part = part * 10 + uint64_t(c - '0');
    scale *= 10;
  }
  // part × unit / scale, without overflow: unit ≤ 3.6e6 and part < scale ≤ 1e18.
  const unsigned __int128 scaled = (unsigned __int128)part * unit->ms;
  if (scaled % scale != 0)
    return {{}, quoted + " is finer than a millisecond; the board's clock counts whole milliseconds"};
  const uint64_t extra = uint64_t(scaled / scale);
  if (extra > max_ms || ms > max_ms - extra) return {{}, too_long};
  return {ms + extra, ""};
}

std::string DurationText(uint64_t ms) {
  const struct {
    uint64_t ms;
    const char* name;
  } parts[] = {{86400000, " days"}, {3600000, " h"}, {60000, " min"}};
  std::string out;
  for (const auto& p : parts) {
    if (ms < p.ms) continue;
    out +=
        (out.empty() ? "" : " ") + std::to_string(ms / p.ms) + (ms / p.ms == 1 && p.ms == 86400000 ? " day" : p.name);
    ms %= p.ms;
  }
  if (ms || out.empty()) {
    std::string s = std::to_string(ms / 1000);
    if (ms % 1000) {
      char frac[8];
      std::snprintf(frac, sizeof frac, ".%03u", unsigned(ms % 1000));
      s += frac;
      while (s.back() == '0') s.pop_back();
    }
    out += (out.empty() ? "" : " ") + s + " s";
  }
  return out;
}

CLI::Validator DurationOption(uint64_t max_ms) {
  return CLI::Validator(
      [max_ms](std::string& text) -> std::string {
        const DurationResult d = ParseDuration(text, max_ms);
        return d.ms ? std::string() : d.why;
      },
      "");  // the option's own type name says DURATION
}

}  // namespace tools_common
