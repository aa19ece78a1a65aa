// Checked reading of profile values, and the nesting check of profile and state text.
#include "profile.h"

#include <cstdio>

#include "board_errors.h"

namespace vboard {

// Turns JSON values into checked C++ values and reports a bad one together with its JSON pointer.
// A ProfileNode borrows a value, so the parsed tree must outlive it; operator[] and at() step to a
// child and extend the pointer, and the typed reads check the JSON type before converting.
// Failures leave as SettingError, and under() lets an enclosing value prepend its own path.
// CheckJsonNesting works on raw text instead and has to run before the parse it protects.
SettingError::SettingError(std::string pointer_, std::string problem_)
    : std::invalid_argument((pointer_.empty() ? "/" : pointer_) + ": " + problem_),
      pointer(std::move(pointer_)),
      problem(std::move(problem_)) {}

SettingError SettingError::under(const std::string& prefix) const {
  // Building a new error, not editing a copy, makes what() carry the longer path as well.
  return SettingError(prefix + pointer, problem);
}

uint64_t ParseUnsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    // Reached by values built in C++ from a signed int; the JSON parser stores non-negative
    // integers as unsigned.
    if (value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    throw std::invalid_argument("must not be negative");
  }
  // The stored type decides, so 178.0 is refused although its value is whole.
  if (value.is_number_float()) throw std::invalid_argument(value.dump() + " is not a whole number");
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    // A bare "0x" does not count as hex: it is read as decimal and fails at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t start = hex ? 2 : 0;
    // 16 hex digits fill 64 bits and UINT64_MAX has 20 decimal digits. Leading zeros count towards
    // the limit, and empty text fails here.
    if (text.size() > start && text.size() - start <= (hex ? 16u : 20u)) {
      uint64_t result = 0;
      bool ok = true;
      for (size_t i = start; i < text.size() && ok; ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else { ok = false; break; }
        uint64_t base = hex ? 16 : 10;
        // Tested before multiplying, since unsigned overflow would wrap silently. For
        // "18446744073709551616" the last step has result 1844674407370955161 and digit 6; the
        // bound is 1844674407370955160, so it is refused. With a final 5 the bound is one higher
        // and the text passes as UINT64_MAX.
        if (result > (UINT64_MAX - digit) / base) ok = false;
        else result = result * base + digit;
      }
      if (ok) return result;
    }
    throw std::invalid_argument("\"" + text + "\" is not a number (write 178 or \"0xB2\")");
  }
  throw std::invalid_argument("expected a number or hex text such as \"0xB2\", found " +
                              std::string(value.type_name()));
}

std::string HexText(uint64_t value) {
  // The longest text is "0x", 16 digits and the terminator: 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string HexByteText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

void ProfileNode::fail(const std::string& problem) const { throw SettingError(pointer_, problem); }

void ProfileNode::expect_object() const {
  if (!value_->is_object()) fail(std::string("expected an object, found ") + value_->type_name());
}

void ProfileNode::expect_object(std::initializer_list<const char*> allowed) const {
  expect_object();
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    bool known = false;
    for (const char* key : allowed) known = known || it.key() == key;
    // The error points at the unknown key itself, not at the object around it.
    if (!known) ProfileNode(*it, pointer_ + "/" + it.key()).fail("unknown key");
  }
}

void ProfileNode::expect_array() const {
  if (!value_->is_array()) fail(std::string("expected an array, found ") + value_->type_name());
}

ProfileNode ProfileNode::operator[](const char* key) const {
  // Without this check find() on a non-object would give end(), and a wrong type would be reported
  // as "missing".
  expect_object();
  std::string pointer = pointer_ + "/" + key;
  auto it = value_->find(key);
  if (it == value_->end()) throw SettingError(pointer, "missing");
  return ProfileNode(*it, pointer);
}

ProfileNode ProfileNode::at(size_t index) const {
  expect_array();
  // The const operator[] of the JSON array does no bounds check of its own.
  if (index >= value_->size()) fail("has no element " + std::to_string(index));
  return ProfileNode((*value_)[index], pointer_ + "/" + std::to_string(index));
}

uint64_t ProfileNode::unsigned_value(uint64_t max) const {
  uint64_t result = 0;
  try {
    result = ParseUnsigned(*value_);
  } catch (const std::invalid_argument& e) {
    // ParseUnsigned does not know where the value sits; fail() adds the pointer to its reason.
    fail(e.what());
  }
  if (result > max) fail(HexText(result) + " is out of range (at most " + HexText(max) + ")");
  return result;
}

bool ProfileNode::boolean() const {
  if (!value_->is_boolean()) fail(std::string("expected true or false, found ") + value_->type_name());
  return value_->get<bool>();
}

std::string ProfileNode::text() const {
  if (!value_->is_string()) fail(std::string("expected text, found ") + value_->type_name());
  return value_->get<std::string>();
}

std::vector<uint8_t> ProfileNode::hex_bytes() const {
  // A board's state files hold tens of kilobytes of these: one pass, a nibble at a time.
  const std::string& digits = text();
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  int high = -1;  // the first digit of a byte, until its second comes
  for (char c : digits) {
    // Spaces may fall anywhere, even inside a byte: "5 2" reads as 0x52. Tabs and newlines are
    // refused.
    if (c == ' ') continue;
    int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (nibble < 0) fail(std::string("'") + c + "' is not a hex digit");
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | nibble));
      high = -1;
    }
  }
  // "52 5" ends with the 5 still waiting. Empty text passes and gives no bytes.
  if (high >= 0) fail("odd number of hex digits");
  return bytes;
}

uint64_t ProfileNode::unsigned_or(const char* key, uint64_t fallback, uint64_t max) const {
  // Only an absent key gives the fallback, which is not checked against max. A key that is present
  // with a bad value, null included, still fails.
  return has(key) ? (*this)[key].unsigned_value(max) : fallback;
}

bool ProfileNode::boolean_or(const char* key, bool fallback) const {
  return has(key) ? (*this)[key].boolean() : fallback;
}

std::string ProfileNode::text_or(const char* key, const std::string& fallback) const {
  return has(key) ? (*this)[key].text() : fallback;
}

// --- profile text ----------------------------------------------------------------------------

void CheckJsonNesting(const std::string& text, const std::string& source) {
  // Column starts at 0 because it is raised before each character is looked at; it counts bytes.
  size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    // Brackets inside a string are not nesting, and an escaped quote does not end the string.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        throw ProfileError(source + ":" + std::to_string(line) + ":" + std::to_string(column) +
                           ": nested deeper than " + std::to_string(kMaxJsonDepth) +
                           " levels; a board profile or state file never needs that many");
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A surplus closing bracket is ignored, as the unsigned depth would wrap below zero; the
      // parser reports it.
      --depth;
    }
  }
}

}  // namespace vboard
