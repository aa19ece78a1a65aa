// The firmware's side of the ACPI global lock, and the PM1 event block that goes with it.
//
// The lock word is at offset 16 of the FACS that FIRMWARE_CTRL of the FADT in memory names:
// bit 1 Owned, bit 0 Pending. A FIRMWARE_CTRL that points at something other than a FACS
// (into another table) still holds the word there, and the board warns about it. From the profile's "global_lock" section the firmware can own the
// lock when the board starts, for "firmware_hold" milliseconds of the virtual clock or
// "forever". When its hold ends it gives the lock back; if a waiter had set Pending it
// raises GBL_STS in PM1_STS, which is how the waiter's SCI is signalled.
//
// The PM1a event block at the FADT's PM1a_EVT_BLK: PM1_STS (16 bits, write 1 to clear) and
// PM1_EN (16 bits) behind it; a 32-bit read at the block sees both, PM1_EN in the high half.
// PM1_STS starts as "pm1_sts" says (other events already pending), GBL_EN (PM1_EN bit 5)
// starts as "gbl_en" says and, with "gbl_en_after_ms", the firmware
// sets it once the clock gets there. At block + 0x30 sits the chipset register whose bit 7
// is the BIOS-release bit: writing it 1 is the release signal the lock's owner sends when a
// waiter set Pending. The firmware sees it (traced as "firmware" "global_lock" event
// "release signal"); the bit itself reads back 0, the register's other bits keep what was
// written.
#include <cstring>

#include "../blocks/register_ports.h"
#include "../board.h"
#include "../device_registry.h"
#include "../profile.h"
#include "acpi_tables.h"
#include "global_lock.h"

namespace vboard {

namespace {

constexpr uint32_t kFacsLockOffset = 16;
constexpr uint32_t kOwned = 0x2, kPending = 0x1;
constexpr uint8_t kGblBit = 0x20;  // GBL_STS in PM1_STS, GBL_EN in PM1_EN (low bytes)
constexpr uint16_t kReleaseRegister = 0x30;
constexpr uint8_t kBiosReleaseBit = 0x80;

struct LockSettings {
  bool gbl_en = true;
  std::optional<uint64_t> gbl_en_after_ms;
  uint64_t hold_ms = 0;  // 0: the firmware does not hold the lock
  bool hold_forever = false;
  uint32_t release_register = 0;
  uint16_t pm1_sts = 0;  // PM1_STS at the board's start: events already pending
};

LockSettings ReadSettings(const ProfileNode& n) {
  n.expect_object({"gbl_en", "gbl_en_after_ms", "firmware_hold", "release_register", "pm1_sts"});
  LockSettings s;
  s.gbl_en = n.boolean_or("gbl_en", true);
  if (n.has("gbl_en_after_ms")) s.gbl_en_after_ms = n["gbl_en_after_ms"].unsigned_value();
  if (n.has("firmware_hold")) {
    ProfileNode hold = n["firmware_hold"];
    if (hold.json().is_string() && hold.text() == "forever")
      s.hold_forever = true;
    else
      s.hold_ms = hold.unsigned_value();
  }
  s.release_register = static_cast<uint32_t>(n.unsigned_or("release_register", 0, 0xFFFFFFFF));
  s.pm1_sts = static_cast<uint16_t>(n.unsigned_or("pm1_sts", 0, 0xFFFF));
  return s;
}

void CheckGlobalLock(const ProfileNode& n) { ReadSettings(n); }

// The PM1a event block and the release register are byte registers behind two register
// windows: bank 0 is PM1_STS (bytes 0-1, write 1 to clear) and PM1_EN (bytes 2-3), bank 1
// the chipset register at block + 0x30.
constexpr uint16_t kEventBlock = 0, kRelease = 1;

class GlobalLock : public Device, public GlobalLockApi {
 public:
  GlobalLock(Board& board, LockSettings s) : board_(board), s_(s) {}

  void attach(Board& board) override {
    const AcpiTablesApi* acpi = acpi_.get();
    const uint32_t facs = acpi->fadt_firmware_ctrl();
    lock_word_ = facs != 0 ? facs + kFacsLockOffset : 0;
    if (lock_word_ && !board.memory().pointer(lock_word_, 4)) lock_word_ = 0;
    char signature[4] = {};
    if (lock_word_ && (!board.memory().read(facs, signature, 4) || std::memcmp(signature, "FACS", 4) != 0))
      board.warn("global_lock: the FADT's FIRMWARE_CTRL " + HexText(facs) + " points at \"" +
                 std::string(signature, 4) + "\", not at a FACS; the firmware keeps its lock word at " +
                 HexText(lock_word_) + " inside whatever is there");
    const uint16_t port = static_cast<uint16_t>(acpi->fadt_pm1a_event_block());
    DefineRegisters();
    if (port != 0) {
      block_ = std::make_unique<RegisterWindow>("global_lock", port, 4, regs_, kEventBlock);
      release_ = std::make_unique<RegisterWindow>("global_lock", uint16_t(port + kReleaseRegister), 4, regs_, kRelease);
      block_->attach(board.ports(), board.trace());
      release_->attach(board.ports(), board.trace());
    }
    start_ms_ = board.clock().now();
    if (lock_word_ && (s_.hold_forever || s_.hold_ms > 0)) {
      holding_ = true;
      Store(kOwned);
    }
    board.clock().watch([this](uint64_t now) { Tick(now); });
    Tick(start_ms_);
  }

  void describe(nlohmann::json& state) const override {
    state["lock_word"] = HexText(Load());
    state["firmware_holds"] = holding_;
    state["pm1_sts"] = HexText(regs_.value(kEventBlock, 0) | regs_.value(kEventBlock, 1) << 8);
    state["pm1_en"] = HexText(regs_.value(kEventBlock, 2) | regs_.value(kEventBlock, 3) << 8);
  }

  std::optional<uint32_t> lock_word() const override {
    uint32_t w = 0;
    if (!lock_word_ || !board_.memory().read(lock_word_, &w, 4)) return std::nullopt;
    return w;
  }

 private:
  void DefineRegisters() {
    for (uint8_t lane = 0; lane < 2; ++lane) {
      // PM1_STS: a write sets nothing and clears the bits written as 1.
      regs_.define(kEventBlock, lane, uint8_t(s_.pm1_sts >> (8 * lane)), 0x00).on_write =
          [](RegisterFile::Register& r, uint8_t written) {
        r.value = uint8_t(r.value & ~written);
      };
      regs_.define(kEventBlock, uint8_t(2 + lane), uint8_t(lane == 0 && s_.gbl_en ? kGblBit : 0));
    }
    const uint32_t initial = s_.release_register & ~kBiosReleaseBit;
    for (uint8_t lane = 0; lane < 4; ++lane)
      regs_.define(kRelease, lane, uint8_t(initial >> (8 * lane)), lane == 0 ? uint8_t(~kBiosReleaseBit) : 0xFF);
    regs_.find(kRelease, 0)->on_write = [this](RegisterFile::Register&, uint8_t written) {
      if (written & kBiosReleaseBit) Event("release signal", {{"lock_word", HexText(Load())}});
    };
  }

  bool gbl_en() const { return regs_.value(kEventBlock, 2) & kGblBit; }

  uint32_t Load() const {
    uint32_t w = 0;
    if (lock_word_) board_.memory().read(lock_word_, &w, 4);
    return w;
  }
  void Store(uint32_t w) {
    if (lock_word_) board_.memory().write(lock_word_, &w, 4);
  }

  void Tick(uint64_t now) {
    if (s_.gbl_en_after_ms && !gbl_en() && now >= start_ms_ + *s_.gbl_en_after_ms) {
      regs_.set(kEventBlock, 2, uint8_t(regs_.value(kEventBlock, 2) | kGblBit));
      Event("gbl_en set", {});
    }
    if (holding_ && !s_.hold_forever && now >= start_ms_ + s_.hold_ms) {
      holding_ = false;
      const uint32_t word = Load();
      Store(word & ~(kOwned | kPending));
      // A waiter set Pending: tell it through GBL_STS (the SCI).
      if (word & kPending) regs_.set(kEventBlock, 0, uint8_t(regs_.value(kEventBlock, 0) | kGblBit));
      Event("firmware released", {{"pending", (word & kPending) != 0}});
    }
  }

  void Event(const char* what, nlohmann::json args) {
    if (!board_.trace().enabled()) return;
    args["event"] = what;
    board_.trace().record("firmware", "global_lock", std::move(args));
  }

  Board& board_;
  LockSettings s_;
  Link<AcpiTablesApi> acpi_{this, "acpi"};
  uint64_t lock_word_ = 0;
  RegisterFile regs_;
  std::unique_ptr<RegisterWindow> block_, release_;
  uint64_t start_ms_ = 0;
  bool holding_ = false;
};

std::unique_ptr<Device> MakeGlobalLock(Board& board) {
  nlohmann::json none = nlohmann::json::object();
  const nlohmann::json& section = board.profile().contains("global_lock") ? board.profile()["global_lock"] : none;
  return std::make_unique<GlobalLock>(board, ReadSettings(ProfileNode(section, "/global_lock")));
}

}  // namespace

VBOARD_DEVICE_ENTRY(global_lock) = {"global_lock", &MakeGlobalLock, {"global_lock"}, &CheckGlobalLock};

}  // namespace vboard
