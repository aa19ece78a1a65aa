// The export surface: data objects, the version query, caller admission, the flag word of
// caller id 0, fresh statics per load.
#include <gtest/gtest.h>

#include <cstring>

#include "updater_harness.h"

namespace {

using testsupport::UpdaterHarness;

TEST(Exports, VersionQueryAnswersFourBeforeAnythingElse) {
  UpdaterHarness flup;
  EXPECT_EQ(flup.sw_version(), 4u);
  EXPECT_TRUE(flup.board().trace().events().empty());
}

}  // namespace
