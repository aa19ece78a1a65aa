// Durations as both tools take them: a number with an optional unit, exact to the
// millisecond, and the reason for each refusal.
#include <gtest/gtest.h>

#include "duration.h"

namespace {

TEST(Duration, ANumberWithAnOptionalUnitInWholeMilliseconds) {
  struct Case {
    const char* text;
    uint64_t max_ms;
    std::optional<uint64_t> ms;
    const char* why;  // part of the reason, when refused
  };
  const Case cases[] = {
      {"500ms", 1u << 31, 500, ""},       {"2", 1u << 31, 2000, ""},         {"1.5s", 1u << 31, 1500, ""},
      {"0.25m", 1u << 31, 15000, ""},     {"1h", 1u << 31, 3600000, ""},     {"5.", 1u << 31, 5000, ""},
      {".5", 1u << 31, 500, ""},          {"0.3s", 1u << 31, 300, ""},       {"0", 1u << 31, 0, ""},
      {"0.0015m", 1u << 31, 90, ""},      {"1.0000000000000000000000s", 1u << 31, 1000, ""},
      // At the limit and one past it, however it is written.
      {"4294967295ms", 0xFFFFFFFF, 0xFFFFFFFFull, ""},
      {"4294967296ms", 0xFFFFFFFF, {}, "is too long; at most 4294967295 ms (49 days 17 h 2 min 47.295 s)"},
      {"1000000000000ms", 0xFFFFFFFF, {}, "is too long"},
      {"99999999999999999999999h", 0xFFFFFFFF, {}, "is too long"},
      {"1193.1h", 0xFFFFFFFF, {}, "is too long"},
      {"0.5h", 1000, {}, "is too long; at most 1000 ms (1 s)"},
      {"0.0001s", 1u << 31, {}, "finer than a millisecond"},
      {"1.5ms", 1u << 31, {}, "finer than a millisecond"},
      {"soon", 1u << 31, {}, "is not a duration; write a number with ms, s, m or h"},
      {"", 1u << 31, {}, "is not a duration"},
      {"-1s", 1u << 31, {}, "is not a duration"},
      {"1e3", 1u << 31, {}, "is not a duration"},
      {"2 s", 1u << 31, {}, "is not a duration"},
      {"2S", 1u << 31, {}, "is not a duration"},
      {"s", 1u << 31, {}, "is not a duration"},
      {".", 1u << 31, {}, "is not a duration"},
  };
  for (const Case& c : cases) {
    const tools_common::DurationResult d = tools_common::ParseDuration(c.text, c.max_ms);
    EXPECT_EQ(d.ms, c.ms) << c.text;
    EXPECT_NE(d.why.find(c.why), std::string::npos) << c.text << ": " << d.why;
  }
  EXPECT_EQ(tools_common::DurationText(86400000), "1 day");
  EXPECT_EQ(tools_common::DurationText(90500), "1 min 30.5 s");
  EXPECT_EQ(tools_common::DurationText(0), "0 s");
}

}  // namespace
