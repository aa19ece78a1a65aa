// The BIOS's secure-flash service: software SMIs 0x1D (take a capsule chunk), 0x1E (say the
// service is there) and 0x1F (verify the loaded capsule), with the request blocks' physical
// address in registers 1 (low half) and 2 (high half).
//
// Loading: chunks of at most 64 KiB arrive in order from offset 0; a chunk at offset 0
// starts a new capsule, a gap or an overlap refuses the chunk (status stays non-zero), and
// so does a fault rule "secure_flash.load" whose address is the chunk's offset.
// Verification accepts when the verify block carries the value 7 and operation 2 or 4, the
// size equals what was loaded, and the capsule passes the profile's rule:
//   "secure_flash": {"present": true, "verify": "tag", "key": "..."}
//     present  false: no handler answers 0x1D-0x1F (the service is not there)
//     verify   "tag" (default): the capsule must carry this board's integrity tag under
//              `key` (firmware/capsule.h) and a well-formed header; "accept_all",
//              "refuse_all": every verification answers so
// The loaded capsule stays in SMM memory for the life of the board object (one copy, kept out
// of the process's resident memory in a spill buffer; the pending capsule shares it until a
// chunk would change it), so a real update may verify the
// capsule its preceding check loaded. The integrity tag of a loaded capsule is computed
// once, reading the capsule in pieces: a second verification of the same bytes reuses the
// verdict. When a capsule is loaded again over a verified one, each chunk is compared with
// the verified bytes at its offset (nothing is written while they match), and the verdict
// is kept only if every byte and the size match.
//
// The BIOS-flash path: a real update sends the verification without loading (it relies on
// the capsule its check loaded), a check loads first. The BIOS tells the calls apart by the
// flash window, which the library maps at the start of every call: a capsule accepted with
// operation 2 when no chunk was loaded since the window was last mapped is a real update's.
// The BIOS keeps that capsule as pending (pending_capsule.bin in the state directory) and
// installs it at the board's next restart (install_pending, `boardctl board reboot`). If
// the library then enables flash access in the same run (a direct-flash caller, whether or
// not it goes on to erase or program anything), the pending capsule is dropped: the
// library's own write supersedes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../board.h"
#include "../spill_buffer.h"
#include "spi_flash.h"

namespace vboard {

class SecureFlash : public Device {
 public:
  static constexpr const char* kName = "secure_flash";
  enum class Rule { kTag, kAcceptAll, kRefuseAll };

  struct Verification {
    uint8_t operation;
    uint32_t size;
    bool accepted;
    bool pending;  // the capsule was kept for the next restart
    std::string reason;
  };

  struct InstallReport {
    bool installed = false;
    uint32_t sectors_written = 0;
    uint32_t sectors_failed = 0;  // did not read back as the image after 3 tries
    std::string detail;
  };

  SecureFlash(Board& board, Rule rule, std::string key);

  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;

  const std::string& key() const { return key_; }
  // The bytes of the capsule loaded are the first loaded_size() bytes of loaded().
  const SpillBuffer& loaded() const { return *loaded_; }
  uint64_t loaded_size() const { return loaded_size_; }
  const std::vector<Verification>& verifications() const { return verifications_; }
  uint32_t chunks_loaded() const { return chunks_; }
  // How often the integrity tag was computed (a verdict reused does not count).
  uint32_t tag_computations() const { return tag_computations_; }
  bool has_pending() const { return pending_ != nullptr; }
  const SpillBuffer* pending() const { return pending_.get(); }

  // Called by the flash service when flash access is enabled, or the flash erased or
  // programmed, through it.
  void flash_written();

  // The restart: writes the pending capsule's ROM image into the flash (all regions but ME,
  // NVRAM and NVRAM_BACKUP, sector by sector where they differ), keeping the installed
  // "BSA_" data and records (firmware/carry_over.h), then forgets the capsule.
  InstallReport install_pending();

 private:
  void on_load(SmiRegisters& regs);
  void on_info(SmiRegisters& regs);
  void on_verify(SmiRegisters& regs);
  std::string judge(uint8_t operation, uint32_t value7, uint32_t size);
  std::string tag_problem();
  // loaded_ holding exactly the capsule loaded so far, copied first if something shares it.
  SpillBuffer& own_loaded();

  Board& board_;
  Link<SpiFlash> flash_{this, "flash"};
  Rule rule_;
  std::string key_;
  // The capsule loaded is the first loaded_size_ bytes of loaded_; past them, while a
  // capsule is loaded over a verified one, lie the rest of the verified bytes.
  std::shared_ptr<SpillBuffer> loaded_ = std::make_shared<SpillBuffer>();
  uint64_t loaded_size_ = 0;
  // The tag verdict for the capsule loaded as it stands, and while a capsule is loaded over
  // a verified one with every chunk so far the same, the verified capsule's size and verdict
  // (dropped at the first chunk that differs).
  std::optional<bool> tag_valid_;
  std::string tag_problem_;
  std::optional<bool> verified_valid_;
  uint64_t verified_size_ = 0;
  std::string verified_problem_;
  std::vector<uint8_t> chunk_;  // a chunk on its way in
  bool pending_changed_ = false;  // pending_ differs from what the state directory holds
  bool load_broken_ = false;     // a chunk was refused: the capsule is incomplete
  bool fresh_load_ = false;      // chunks arrived since the flash window was last mapped
  uint32_t chunks_ = 0;
  uint32_t tag_computations_ = 0;
  std::shared_ptr<const SpillBuffer> pending_;
  bool pending_this_run_ = false;
  std::vector<Verification> verifications_;
};

// The key this board's BIOS checks capsule tags with (what `flashtool capsule build` signs
// with), also when the service is left out.
std::string CapsuleKeyOf(Board& board);

}  // namespace vboard
