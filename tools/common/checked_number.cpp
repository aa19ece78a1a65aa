#include "checked_number.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tools_common {

std::optional<double> ParseDecimal(std::string_view text, double min, double max) {
  size_t i = 0, digits = 0;
  // With min 0 the '-' is not skipped, so even "-0" ends with no digits counted and is refused.
  if (i < text.size() && text[i] == '-' && min < 0) ++i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
  // Digits on both sides of the point count together: "5." and ".5" pass, "." does not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminating null, which a string_view does not promise.
  const std::string copy(text);
  const double value = std::strtod(copy.c_str(), nullptr);  // an overflow is HUGE_VAL, out of range below
  if (!std::isfinite(value) || value < min || value > max) return std::nullopt;
  return value;
}

CLI::Validator WholeNumber(uint64_t min, uint64_t max, bool hex) {
  const std::string expected = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, hex, expected](std::string& text) -> std::string {
        const bool is_hex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const size_t start = is_hex ? 2 : 0;
        bool ok = text.size() > start && text.size() - start <= 20;
        uint64_t value = 0;
        for (size_t i = start; ok && i < text.size(); ++i) {
          const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
          const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                            : is_hex && c >= 'a' && c <= 'f'       ? c - 'a' + 10
                                                                    : -1;
          const uint64_t base = is_hex ? 16 : 10;
          ok = digit >= 0 && value <= (UINT64_MAX - uint64_t(digit)) / base;
          if (ok) value = value * base + uint64_t(digit);
        }
        ok = ok && value >= min && value <= max;
        return ok ? std::string() : "\"" + text + "\" is not " + expected;
      },
      "");  // no description: CLI11 would append it to the type name in the help
}

}  // namespace tools_common
