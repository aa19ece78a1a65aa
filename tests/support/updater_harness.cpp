// UpdaterHarness (updater_harness.h): a fresh load of the firmware-update library on a
// board the test describes.
#include "updater_harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "firmware/capsule.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/profile_source.h"

namespace testsupport {

namespace {

using CheckFn = uint32_t (*)(void*, uintptr_t, uint32_t);
using VersionFn = uint32_t (*)();
using GetImageFn = uint32_t (*)(void*, uint32_t*);
using PreCheckFn = uint32_t (*)(uint32_t, uint32_t*);

// Drives the firmware-update library through its exported FLUP_ symbols and reads the results from
// the simulated board. Each wrapper looks its symbol up by name in the current handle, so it works
// again after a reload. Flash content comes from the memory window, while SMIs and port writes are
// rebuilt from trace events, so those need the trace enabled and not yet cleared. Number takes
// event arguments as JSON numbers or as strings in C notation ("0xB2" gives 178) and turns other
// JSON types into 0.
uint64_t Number(const nlohmann::json& v) {
  if (v.is_number()) return v.get<uint64_t>();
  if (v.is_string()) return std::stoull(v.get<std::string>(), nullptr, 0);
  return 0;
}

}  // namespace

const std::string& FlashAgentPath() {
  static const std::string path = BOARDKIT_FLASHAGENT_PATH;
  return path;
}

std::vector<uint8_t> CapsuleOf(const std::vector<uint8_t>& rom) {
  return firmware::BuildCapsule(rom, firmware::kDefaultCapsuleKey);
}

// Bytes 28 and 29 hold the ROM's offset, low byte first: 0x00, 0x10 give 0x1000. The capsule must
// hold 16 MiB from there on, as neither the header nor the range is checked here.
std::vector<uint8_t> RomOf(const std::vector<uint8_t>& capsule) {
  const uint32_t offset = capsule[28] | capsule[29] << 8;
  return {capsule.begin() + offset, capsule.begin() + offset + 0x01000000};
}

UpdaterHarness::UpdaterHarness(const nlohmann::json& profile_patch) {
  nlohmann::json profile = vboard::DefaultProfile();
  profile.merge_patch(profile_patch);
  board_ = &vboard::Open(std::make_unique<vboard::Board>(profile, "test profile"));
  // Clearing comes before load(), so the trace drops the board's set-up but keeps what the library
  // does while it loads.
  board_->trace().clear();
  load();
}

UpdaterHarness::~UpdaterHarness() { unload(); }

void UpdaterHarness::load() {
  if (dlopen(FlashAgentPath().c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr)
    throw std::logic_error(FlashAgentPath() + " is already loaded; only one harness may hold it");
  handle_ = dlopen(FlashAgentPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

void UpdaterHarness::unload() {
  // handle_ is already null when the load inside reload() threw; the destructor then has nothing
  // to close.
  if (handle_ == nullptr) return;
  dlclose(handle_);
  handle_ = nullptr;
  if (void* still = dlopen(FlashAgentPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    ADD_FAILURE() << FlashAgentPath() << " stayed loaded after dlclose; the next load would "
                  << "not start on fresh statics";
    dlclose(still);
    dlclose(still);
  }
}

// The board stays as it is, flash and trace included, while library variables such as the caller
// id return to their load-time values and have to be set again.
void UpdaterHarness::reload() {
  unload();
  load();
}

void* UpdaterHarness::symbol(const char* name) const { return dlsym(handle_, name); }

void* UpdaterHarness::Required(const char* name) const {
  void* p = symbol(name);
  if (p == nullptr) throw std::runtime_error(std::string("not exported: ") + name);
  return p;
}

std::string UpdaterHarness::message() const {
  return std::string(static_cast<const char*>(Required("FLUP_message")));
}

uint32_t UpdaterHarness::sw_version() {
  return reinterpret_cast<VersionFn>(Required("FLUP_check_bios_sw_version"))();
}

// The library takes the callback before the flags, the reverse of this wrapper's order.
uint32_t UpdaterHarness::check_raw(void* image, uint32_t flags, uintptr_t callback) {
  return reinterpret_cast<CheckFn>(Required("FLUP_check_bios_image"))(image, callback, flags);
}

uint32_t UpdaterHarness::update_raw(void* image, uint32_t flags, uintptr_t callback) {
  return reinterpret_cast<CheckFn>(Required("FLUP_update_bios_firmware"))(image, callback, flags);
}

// The buffer is not const because the library may rewrite it: a check can merge the record store
// in place.
uint32_t UpdaterHarness::check(std::vector<uint8_t>& capsule, uint32_t flags, uintptr_t callback) {
  return check_raw(capsule.data(), flags, callback);
}

uint32_t UpdaterHarness::update(std::vector<uint8_t>& capsule, uint32_t flags, uintptr_t callback) {
  return update_raw(capsule.data(), flags, callback);
}

uint32_t UpdaterHarness::get_image(void* buffer, uint32_t* length) {
  return reinterpret_cast<GetImageFn>(Required("FLUP_get_bios_image"))(buffer, length);
}

uint32_t UpdaterHarness::pre_check(uint32_t type, uint32_t* result) {
  return reinterpret_cast<PreCheckFn>(Required("FLUP_platform_specific_update_pre_check"))(type,
                                                                                           result);
}

std::vector<uint8_t> UpdaterHarness::flash() const {
  std::vector<uint8_t> bytes(0x01000000);
  // 16 MiB from 0xFF000000 ends exactly at 4 GiB; flash offset 0x564000 is read at 0xFF564000.
  if (!board_->memory().read(0xFF000000, bytes.data(), bytes.size()))
    throw std::runtime_error("the board has no flash at 0xFF000000");
  return bytes;
}

std::vector<SmiCall> UpdaterHarness::smis() const {
  std::vector<SmiCall> calls;
  for (const vboard::TraceEvent& e : board_->trace().of("SetPortValReg")) {
    SmiCall call;
    call.port = uint16_t(Number(e.args["port"]));
    call.command = uint8_t(Number(e.args["value"]));
    for (int i = 0; i < 7; ++i) call.r[i] = uint32_t(Number(e.args["r" + std::to_string(i)]));
    if (call.port == 0xB2) calls.push_back(call);
  }
  return calls;
}

std::vector<uint8_t> UpdaterHarness::smi_commands() const {
  std::vector<uint8_t> commands;
  for (const SmiCall& c : smis()) commands.push_back(c.command);
  return commands;
}

std::vector<PortWrite> UpdaterHarness::port_writes(uint16_t port) const {
  std::vector<PortWrite> writes;
  for (const vboard::TraceEvent& e : board_->trace().of("SetPortVal")) {
    const uint16_t p = uint16_t(Number(e.args["port"]));
    const bool side = p == 0x70 || p == 0x71 || p == 0x80 || p == 0xE0;
    // Port 0 selects the four side ports, so writes to port 0 itself cannot be asked for.
    if (port == 0 ? side : p == port) writes.push_back({p, uint8_t(Number(e.args["value"]))});
  }
  return writes;
}

}  // namespace testsupport
