// The fuzz harnesses' shared board (fuzz_board.h): the one quiet in-memory board of the
// process and the checks every input ends with.
#include "fuzz_board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzzsupport {

vboard::Board& OpenQuietBoard(const nlohmann::json& patch) {
  nlohmann::json profile = vboard::DefaultProfile();
  // Objects merge key by key, so {"secure_flash": {"verify": "accept_all"}} replaces that one
  // setting and keeps its siblings; a null would remove a key.
  profile.merge_patch(patch);
  vboard::Board& board = vboard::Open(std::make_unique<vboard::Board>(profile, "fuzz profile"));
  // Recording stops before the clear, so what opening the board traced is dropped and nothing new
  // follows it.
  board.trace().set_enabled(false);
  board.trace().clear();
  return board;
}

void RequireReleased(vboard::Board& board, size_t allowed, const char* after) {
  const vboard::PhysicalMemory& memory = board.memory();
  // `allowed` is an upper bound: with 2, one or two open mappings pass and three abort. A single
  // unmap or free error fails whatever `allowed` is.
  if (memory.open_mappings().size() <= allowed && memory.unmap_errors() == 0 &&
      memory.free_errors() == 0)
    return;
  std::fprintf(stderr, "after %s: %zu mappings open (%zu expected), %u unmap errors, %u free errors\n",
               after, memory.open_mappings().size(), allowed, memory.unmap_errors(),
               memory.free_errors());
  for (const std::string& e : memory.unmap_error_log()) std::fprintf(stderr, "  unmap: %s\n", e.c_str());
  for (const std::string& e : memory.free_error_log()) std::fprintf(stderr, "  free: %s\n", e.c_str());
  std::abort();
}

}  // namespace fuzzsupport
