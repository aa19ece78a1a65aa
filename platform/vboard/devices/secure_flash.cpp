// Secure-flash SMI handlers, the pending capsule and its installation at restart.
#include "secure_flash.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "../device_registry.h"
#include "../file_io.h"
#include "firmware/capsule.h"
#include "firmware/carry_over.h"
#include "firmware/flash_layout.h"
#include "../profile.h"
#include "../state_transaction.h"
#include "spi_flash.h"
#include "firmware/le_fields.h"

namespace vboard {

namespace {

// Takes a firmware capsule from the update library in chunks, judges it, and keeps an accepted one
// to be written to flash at restart. The library puts a request block in memory and raises an SMI;
// on_load() collects chunks in loaded_, on_verify() asks judge() and may make the buffer pending_,
// and install_pending() writes that to the flash. Order matters: a check in the call that loaded
// the chunks gives a verdict only, and the capsule becomes pending in a later call that loads
// nothing. loaded_ and pending_ can share one buffer, so writes go through own_loaded().
constexpr uint8_t kSmiLoad = 0x1D, kSmiInfo = 0x1E, kSmiVerify = 0x1F;
constexpr uint32_t kChunkMax = 0x10000;
constexpr uint32_t kCapsuleMax = 0x02000000;  // SMM buffer for capsules
constexpr const char* kPendingFile = "pending_capsule.bin";

// r[1] is the low half and r[2] the high half. The cast comes before the shift because shifting a
// 32-bit value by 32 is undefined.
uint64_t BlockAddress(const SmiRegisters& regs) {
  return static_cast<uint64_t>(regs.r[1]) | static_cast<uint64_t>(regs.r[2]) << 32;
}


// The header of the capsule in the first `size` bytes of `bytes`, as the library reads it.
std::optional<firmware::CapsuleHeader> HeaderOf(const SpillBuffer& bytes, uint64_t size) {
  uint8_t head[30];
  size_t n = size_t(std::min<uint64_t>(size, sizeof head));
  if (!bytes.read(0, head, n)) return std::nullopt;
  return firmware::ReadCapsuleHeader(head, n);
}

// A capsule the BIOS could install: the header as the library reads it, the ROM inside.
std::string CapsuleShapeProblem(const SpillBuffer& bytes, uint64_t size) {
  auto h = HeaderOf(bytes, size);
  if (!h || !h->guid_ok) return "not a capsule of this board (GUID)";
  if (h->header_size != firmware::kCapsuleHeaderSize) return "header size is not 0x1000";
  if (h->image_size != size) return "image size does not match the capsule";
  // Added in 64 bits, so an offset near 4 GiB cannot wrap to a small sum and pass.
  if (static_cast<uint64_t>(h->rom_offset) + firmware::kFlashSize > size)
    return "the ROM image runs past the capsule";
  return "";
}

}  // namespace

SecureFlash::SecureFlash(Board& board, Rule rule, std::string key)
    : board_(board), rule_(rule), key_(std::move(key)) {}

void SecureFlash::attach(Board& board) {
  // Each call of the update library starts by mapping the flash window: chunks loaded before
  // that belong to an earlier call.
  flash_->on_window_map([this] { fresh_load_ = false; });
  board.smi().on(kSmiLoad, [this](SmiRegisters& regs) { on_load(regs); });
  board.smi().on(kSmiInfo, [this](SmiRegisters& regs) { on_info(regs); });
  board.smi().on(kSmiVerify, [this](SmiRegisters& regs) { on_verify(regs); });
}

void SecureFlash::on_info(SmiRegisters& regs) {
  // Bytes 0 and 1 non-zero: the service is there. Then a version and the chunk size.
  uint8_t answer[8] = {'S', 'F', 1, 0, 0x00, 0x00, 0x01, 0x00};
  board_.memory().write(BlockAddress(regs), answer, sizeof answer);
}

void SecureFlash::on_load(SmiRegisters& regs) {
  // SECURE_LOAD_BLOCK: data buffer (64-bit), chunk offset, chunk size, status.
  uint64_t block = BlockAddress(regs);
  uint8_t b[17];
  if (!board_.memory().read(block, b, sizeof b)) return;
  uint64_t buffer = static_cast<uint64_t>(le::Get32(b)) | static_cast<uint64_t>(le::Get32(b + 4)) << 32;
  uint32_t offset = le::Get32(b + 8), size = le::Get32(b + 12);
  uint8_t status = 1;
  if (offset == 0) {
    // A verified capsule stays where it is: the new one is compared with it chunk by chunk
    // and written only from the first chunk that differs.
    verified_valid_.reset();
    if (tag_valid_ && !load_broken_) {
      verified_valid_ = tag_valid_;
      verified_size_ = loaded_size_;
      verified_problem_ = tag_problem_;
    }
    loaded_size_ = 0;
    if (!verified_valid_) own_loaded();
    tag_valid_.reset();
    load_broken_ = false;
    chunks_ = 0;
  }
  fresh_load_ = true;
  // Fault "secure_flash.load" (address: the chunk's offset): the BIOS refuses that chunk.
  const bool refused = board_.faults().should_fail("secure_flash.load", offset);
  if (!refused && !load_broken_ && size != 0 && size <= kChunkMax && offset == loaded_size_ &&
      offset + size <= kCapsuleMax) {
    chunk_.resize(size);
    if (board_.memory().read(buffer, chunk_.data(), size)) {
      if (verified_valid_ &&
          (offset + size > verified_size_ || !loaded_->equals(offset, chunk_.data(), size)))
        verified_valid_.reset();
      if (!verified_valid_) own_loaded().write(offset, chunk_.data(), size);
      loaded_size_ = offset + size;
      status = 0;
      ++chunks_;
      tag_valid_.reset();
    }
  }
  if (status) load_broken_ = true;
  board_.memory().write(block + 16, &status, 1);
}

// Gives a buffer that can be written to, holding exactly the first loaded_size_ bytes. A use count
// above 1 means that it is shared, so the prefix is copied and a pending capsule stays unchanged;
// otherwise leftover bytes are cut off.
SpillBuffer& SecureFlash::own_loaded() {
  if (loaded_.use_count() > 1)
    loaded_ = loaded_size_ ? std::shared_ptr<SpillBuffer>(loaded_->copy(loaded_size_)) : std::make_shared<SpillBuffer>();
  else if (loaded_->size() != loaded_size_)
    loaded_->resize(loaded_size_);
  return *loaded_;
}

// Returns the reason for a refusal, or an empty string to accept. kAcceptAll answers before the
// loaded bytes are looked at, so acceptance does not prove that a capsule exists; on_verify()
// checks that itself before keeping one.
std::string SecureFlash::judge(uint8_t operation, uint32_t value7, uint32_t size) {
  if (operation != 2 && operation != 4) return "unknown operation";
  if (value7 != 7) return "the request does not carry the value 7";
  if (rule_ == Rule::kRefuseAll) return "this BIOS refuses every capsule";
  if (rule_ == Rule::kAcceptAll) return "";
  if (loaded_size_ == 0 || load_broken_) return "no complete capsule was loaded";
  if (size != loaded_size_) return "the size does not match the loaded capsule";
  std::string shape = CapsuleShapeProblem(*loaded_, loaded_size_);
  if (!shape.empty()) return shape;
  return tag_problem();
}

std::string SecureFlash::tag_problem() {
  // Equal sizes are needed: a shorter capsule can match the old one chunk for chunk and still be
  // just its beginning, which the old verdict does not cover.
  if (!tag_valid_ && verified_valid_ && verified_size_ == loaded_size_) {
    // Every chunk of this capsule matched the verified one byte for byte.
    tag_valid_ = verified_valid_;
    tag_problem_ = verified_problem_;
  }
  verified_valid_.reset();
  if (!tag_valid_) {
    firmware::CapsuleTagStream stream(key_);
    loaded_->each_piece(0, loaded_size_, [&stream](const uint8_t* piece, size_t n) { stream.update(piece, n); });
    firmware::TagState tag = stream.check();
    tag_valid_ = tag == firmware::TagState::kValid;
    tag_problem_ = *tag_valid_ ? "" : std::string("integrity tag ") + firmware::TagStateName(tag);
    ++tag_computations_;
  }
  return tag_problem_;
}

// The request has the operation at byte 0, the value 7 at byte 1, the size at byte 21 and the
// status at byte 29. An unreadable block returns without a status.
void SecureFlash::on_verify(SmiRegisters& regs) {
  uint64_t block = BlockAddress(regs);
  uint8_t b[34];
  if (!board_.memory().read(block, b, sizeof b)) return;
  uint8_t operation = b[0];
  uint32_t size = le::Get32(b + 21);
  std::string reason = judge(operation, le::Get32(b + 1), size);
  bool accepted = reason.empty();
  // Operation 2 in a call that loaded nothing: the real update, which relies on the capsule
  // its check loaded. The BIOS takes over: the capsule waits for the next restart.
  bool keep = accepted && operation == 2 && !fresh_load_ && loaded_size_ != 0 && !load_broken_ &&
              size == loaded_size_ && CapsuleShapeProblem(*loaded_, loaded_size_).empty();
  if (keep) {
    // install_pending() and save() take the length from the buffer, so bytes left from a longer
    // earlier capsule would fail the image size check.
    if (loaded_->size() != loaded_size_) own_loaded();  // nothing past the capsule
    pending_ = loaded_;  // shared, not copied: a later chunk copies the loaded one first
    pending_this_run_ = true;
    pending_changed_ = true;
  }
  uint8_t status = accepted ? 0 : 1;
  board_.memory().write(block + 29, &status, 1);
  verifications_.push_back({operation, size, accepted, keep, reason});
  if (board_.trace().enabled())
    board_.trace().record("firmware", "secure_flash.verify",
                          {{"operation", operation}, {"size", HexText(size)}, {"pending", keep},
                           {"reason", reason}},
                          accepted);
}

// Drops a capsule made pending in this run. One read from the state directory stays, because
// load() clears pending_this_run_.
void SecureFlash::flash_written() {
  if (pending_this_run_) {
    pending_.reset();
    pending_this_run_ = false;
    pending_changed_ = true;
  }
}

SecureFlash::InstallReport SecureFlash::install_pending() {
  InstallReport report;
  if (!pending_) {
    report.detail = "no capsule is pending";
    return report;
  }
  SpiFlash* flash = flash_.get();
  if (!flash) {
    report.detail = "the board has no flash";
    return report;
  }
  // The capsule stays pending until it is installed: a power loss on the way leaves it for
  // the next restart, as a BIOS that resumes its update would.
  const SpillBuffer& capsule = *pending_;
  // Checked again because the capsule may come from the state file. One that fails is dropped, or
  // each restart would refuse it anew.
  std::string shape = CapsuleShapeProblem(capsule, capsule.size());
  if (!shape.empty()) {
    pending_.reset();
    pending_changed_ = true;
    report.detail = "the pending capsule was not installed: " + shape;
    return report;
  }
  std::vector<uint8_t> image(firmware::kFlashSize);
  capsule.read(HeaderOf(capsule, capsule.size())->rom_offset, image.data(), image.size());
  const uint8_t* installed = flash->data();
  // Both calls work from the installed flash contents, so they must run before the loop below
  // erases any sector.
  firmware::CarryOverBsa(installed, image.data());
  firmware::MergeRecordStore(installed, image.data());

  for (const firmware::FlashRegion& region : firmware::kRegions) {
    if (region.name == "ME" || region.kind == firmware::RegionKind::kNvram) continue;
    for (uint32_t at = region.offset; at < region.offset + region.size; at += firmware::kSectorSize) {
      const uint8_t* want = image.data() + at;
      bool done = false;
      for (int attempt = 0; attempt < 3 && !done; ++attempt) {
        // Sectors that already match are neither erased nor counted, so a resumed installation
        // skips what was done before. A sector gets up to three tries but is counted once.
        if (std::memcmp(flash->data() + at, want, firmware::kSectorSize) == 0) {
          done = true;
          break;
        }
        if (attempt == 0) ++report.sectors_written;
        flash->erase_sector(at);
        flash->program(at, want, firmware::kSectorSize);
        done = std::memcmp(flash->data() + at, want, firmware::kSectorSize) == 0;
      }
      if (!done) ++report.sectors_failed;
    }
  }
  pending_.reset();
  pending_this_run_ = false;
  pending_changed_ = true;
  report.installed = true;
  report.detail = "installed the pending capsule: " + std::to_string(report.sectors_written) +
                  " sector(s) written";
  if (report.sectors_failed)
    report.detail += ", " + std::to_string(report.sectors_failed) + " did not read back";
  return report;
}

void SecureFlash::load(const std::filesystem::path& state_dir) {
  std::filesystem::path file = state_dir / kPendingFile;
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) > kCapsuleMax)
    throw ProfileError(file.string() + ": larger than any capsule this BIOS takes");
  auto bytes = std::make_shared<SpillBuffer>();
  bool present = ReadStatePieces(file, kCapsuleMax, [&bytes](const uint8_t* piece, size_t n) {
    bytes->write(bytes->size(), piece, n);
  });
  pending_changed_ = false;
  pending_this_run_ = false;
  if (!present) return;
  pending_ = std::move(bytes);
}

// With nothing pending the file is removed; otherwise an installed capsule would come back at the
// next load.
void SecureFlash::save(const std::filesystem::path& state_dir) {
  if (!pending_changed_) return;
  std::filesystem::path file = state_dir / kPendingFile;
  if (pending_)
    WriteFileAtomic(file, [this](const ByteSink& sink) {
      pending_->each_piece(0, pending_->size(), [&sink](const uint8_t* piece, size_t n) { sink(piece, n); });
    });
  else
    RemoveStateFile(file);
  pending_changed_ = false;
}


// Asks the device first and then the profile, as a board with "present" false has no device but
// may still name a key.
std::string CapsuleKeyOf(Board& board) {
  if (SecureFlash* service = board.find<SecureFlash>()) return service->key();
  nlohmann::json key = board.setting("/secure_flash/key");
  return key.is_string() ? key.get<std::string>() : std::string(firmware::kDefaultCapsuleKey);
}

namespace {

SecureFlash::Rule RuleOf(const ProfileNode& node) {
  std::string text = node.text();
  if (text == "tag") return SecureFlash::Rule::kTag;
  if (text == "accept_all") return SecureFlash::Rule::kAcceptAll;
  if (text == "refuse_all") return SecureFlash::Rule::kRefuseAll;
  node.fail("expected \"tag\", \"accept_all\" or \"refuse_all\"");
}

void CheckSecureFlash(const ProfileNode& section) {
  section.expect_object({"present", "verify", "key"});
  section.boolean_or("present", true);
  if (section.has("verify")) RuleOf(section["verify"]);
  if (section.has("key") && section["key"].text().empty()) section["key"].fail("a key is not empty");
}

// Without the section the board still gets the service, with the tag rule and the default key;
// "present" set to false is what leaves it out.
std::unique_ptr<Device> MakeSecureFlash(Board& board) {
  const nlohmann::json& profile = board.profile();
  if (!profile.contains("secure_flash"))
    return std::make_unique<SecureFlash>(board, SecureFlash::Rule::kTag,
                                         std::string(firmware::kDefaultCapsuleKey));
  ProfileNode section(profile["secure_flash"], "/secure_flash");
  if (!section.boolean_or("present", true)) return nullptr;
  SecureFlash::Rule rule = section.has("verify") ? RuleOf(section["verify"]) : SecureFlash::Rule::kTag;
  return std::make_unique<SecureFlash>(board, rule,
                                       section.text_or("key", std::string(firmware::kDefaultCapsuleKey)));
}

}  // namespace

VBOARD_DEVICE_ENTRY(secure_flash) = {"secure_flash", &MakeSecureFlash, {"secure_flash"}, &CheckSecureFlash};

}  // namespace vboard
