// Loads a fresh copy of the firmware-update library on a board the test describes.
//
//   testsupport::UpdaterHarness flup({{"spi_flash", {...}}});   // default profile + patch
//   flup.set_caller_id(0x0102);
//   auto capsule = testsupport::CapsuleOf(flup.flash());
//   EXPECT_EQ(flup.check(capsule), 0u);
//   EXPECT_EQ(flup.block_count(), 2773u);
//
// The constructor opens a new in-memory board (the built-in profile with the test's JSON
// merge patch), then dlopen()s FlashAgentX64.so, so that every test starts on the library's
// load-time statics. The destructor dlclose()s it and checks that it left the process.
// reload() does the same in the middle of a test.
//
// The board side is read through the board itself: the flash through the window, the SMIs
// (with their register words) and the side-port bytes from the trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/vboard/board.h"

namespace testsupport {

const std::string& FlashAgentPath();

// One software SMI raised through SetPortValReg: the byte written and the seven words.
struct SmiCall {
  uint16_t port = 0;
  uint8_t command = 0;
  uint32_t r[7] = {};
};

// One byte written with SetPortVal.
struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
  bool operator==(const PortWrite&) const = default;
};

// The capsule of a 16 MiB ROM image, tagged with the built-in board's key.
std::vector<uint8_t> CapsuleOf(const std::vector<uint8_t>& rom);
// The ROM image inside a capsule (a copy).
std::vector<uint8_t> RomOf(const std::vector<uint8_t>& capsule);

class UpdaterHarness {
 public:
  explicit UpdaterHarness(const nlohmann::json& profile_patch = nlohmann::json::object());
  ~UpdaterHarness();
  UpdaterHarness(const UpdaterHarness&) = delete;
  UpdaterHarness& operator=(const UpdaterHarness&) = delete;

  vboard::Board& board() { return *board_; }
  // Unloads and loads the library again (fresh statics), on the same board.
  void reload();

  // dlsym in the loaded library (null when absent or not exported).
  void* symbol(const char* name) const;
  template <class T>
  T& object(const char* name) const {
    return *static_cast<T*>(Required(name));
  }

  void set_caller_id(uint32_t id) { object<uint32_t>("FLUP_caller_id") = id; }
  uint32_t caller_id() const { return object<uint32_t>("FLUP_caller_id"); }
  uint32_t block_count() const { return object<uint32_t>("FLUP_block_count"); }
  std::string message() const;

  uint32_t sw_version();
  uint32_t check(std::vector<uint8_t>& capsule, uint32_t flags = 0, uintptr_t callback = 0);
  uint32_t update(std::vector<uint8_t>& capsule, uint32_t flags = 0, uintptr_t callback = 0);
  // Raw pointer forms, for null or foreign buffers.
  uint32_t check_raw(void* image, uint32_t flags, uintptr_t callback = 0);
  uint32_t update_raw(void* image, uint32_t flags, uintptr_t callback = 0);
  uint32_t get_image(void* buffer, uint32_t* length);
  uint32_t pre_check(uint32_t type, uint32_t* result);

  // The 16 MiB flash as the window at 0xFF000000 shows it.
  std::vector<uint8_t> flash() const;
  // SMIs on port 0xB2 since the trace was last cleared, in order.
  std::vector<SmiCall> smis() const;
  std::vector<uint8_t> smi_commands() const;
  // Bytes written with SetPortVal to `port`, or to any of the side ports (0x70, 0x71, 0x80,
  // 0xE0) in order when port is 0.
  std::vector<PortWrite> port_writes(uint16_t port = 0) const;
  void clear_trace() { board_->trace().clear(); }
  void trace_enabled(bool on) { board_->trace().set_enabled(on); }

 private:
  void* Required(const char* name) const;
  void load();
  void unload();

  vboard::Board* board_;
  void* handle_ = nullptr;
};

}  // namespace testsupport
