// Fresh virtual boards for tests (board_setup.h): the default profile with the test's
// changes.
#include "board_setup.h"

#include <memory>

#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"
#include "platform/zorva/zorva.h"

namespace testsupport {

vboard::Board& OpenFreshBoard(const nlohmann::json& patch) {
  nlohmann::json profile = vboard::DefaultProfile();
  profile.merge_patch(patch);
  vboard::Board& board = vboard::Open(std::make_unique<vboard::Board>(profile, "test profile"));
  board.trace().clear();
  ZorvaReset();
  return board;
}

}  // namespace testsupport
