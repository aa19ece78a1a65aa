// ZORVA keeps registrations in order for the host.
#include <gtest/gtest.h>

#include "platform/zorva/zorva.h"

namespace {

// The bodies are empty because the test never calls them; it only compares their addresses.
void BK_CDECL InfoA(void*) {}
void BK_CDECL GetA(void*) {}
void BK_CDECL SetA(void*) {}
void BK_CDECL InfoB(void*) {}

TEST(Zorva, KeepsEveryRegistrationInOrderUntilReset) {
  ZorvaReset();
  EXPECT_EQ(Register(InfoA, GetA, SetA), 1);
  // A repeated get callback and a null set callback are both kept as given.
  Register(InfoB, GetA, nullptr);
  ASSERT_EQ(ZorvaCount(), 2u);
  ZORVA_CALLBACK info = nullptr, get = nullptr, set = nullptr;
  ASSERT_EQ(ZorvaGet(0, &info, &get, &set), 1);
  EXPECT_EQ(info, &InfoA);
  EXPECT_EQ(get, &GetA);
  EXPECT_EQ(set, &SetA);
  ASSERT_EQ(ZorvaGet(1, &info, &get, &set), 1);
  EXPECT_EQ(info, &InfoB);
  EXPECT_EQ(set, nullptr);
  // Valid indexes are 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(ZorvaGet(2, &info, &get, &set), 0);
  ZorvaReset();
  EXPECT_EQ(ZorvaCount(), 0u);
}

}  // namespace
