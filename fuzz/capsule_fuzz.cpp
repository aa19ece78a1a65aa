// The capsule through FLUP_check_bios_image and FLUP_update_bios_firmware, on an in-memory
// board whose BIOS accepts every capsule it verifies ("secure_flash/verify": "accept_all"),
// so that inputs reach the library's own checks instead of stopping at the integrity tag.
//
// Input: the flag word, the caller id, a call byte (bit 0: check first, bit 1: then the
// real update; neither: the real update alone), 64 bytes XORed into the capsule header (zero
// keeps this board's header), then patches "area, offset, length, bytes" written into one of
// the areas below, in the capsule's ROM image or in the installed flash. Everything an
// input changed is put back before the next one.
//
// Checked after every input: no mapping open beyond the library's lasting ones, a refused
// call programmed nothing (but the write failure, which stops an update at a block that does
// not read back), and an update that wrote the flash counted its blocks down to 0.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_board.h"
#include "platform/vboard/devices/spi_flash.h"
#include "firmware/capsule.h"
#include "firmware/firmware_image.h"
#include "updater/flup_exports.h"
#include "updater/status_codes.h"

namespace {

using fuzzsupport::InputReader;

constexpr uint32_t kHeaderOverlay = 64;

// Where patches go: what the library parses in the image and in the installed firmware.
struct PatchArea {
  bool installed;  // the board's flash rather than the capsule's ROM image
  uint32_t base;
  uint32_t span;
};
constexpr PatchArea kAreas[] = {
    {false, 0xFFE000, 0x200},   // ROM-id: its GUID and "$BOOTEFI$" (FirmwareSpec default)
    {true, 0xFFE000, 0x200},
    {false, 0x690000, 0x1200},  // FV_US_MAIN: volume header and the "BSA_" block at +0x1000
    {true, 0x690000, 0x1200},
    {false, 0x564000, 0x4000},  // the record store
    {true, 0x564000, 0x4000},
    {false, 0x6D0000, 0x100},   // FV_MAIN's volume header (the read-back's header skip)
    {true, 0x500000, 0x100},    // NVRAM's volume header (the intact check)
};

struct Fixture {
  vboard::Board* board;
  vboard::SpiFlash* flash;
  std::vector<uint8_t> installed;  // the board's firmware as built
  std::vector<uint8_t> pristine;   // the capsule as built
  std::vector<uint8_t> capsule;    // what the library gets, put back after every input
  size_t lasting_mappings = SIZE_MAX;
};

Fixture& Board() {
  static Fixture f = [] {
    Fixture f;
    f.board = &fuzzsupport::OpenQuietBoard({{"secure_flash", {{"verify", "accept_all"}}}});
    f.flash = f.board->find<vboard::SpiFlash>();
    if (f.flash == nullptr) std::abort();
    f.installed = f.flash->contents();
    f.pristine = firmware::BuildCapsule(f.installed, firmware::kDefaultCapsuleKey);
    f.capsule = f.pristine;
    return f;
  }();
  return f;
}

void Restore(std::vector<uint8_t>& to, const std::vector<uint8_t>& from, size_t at, size_t n) {
  std::copy_n(from.begin() + at, n, to.begin() + at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = Board();
  InputReader in(data, size);
  const uint32_t flags = in.u32();
  FLUP_caller_id = in.u32();
  const uint8_t call = in.u8();

  uint8_t* capsule = f.capsule.data();
  for (uint32_t i = 0; i < kHeaderOverlay; ++i) capsule[i] ^= in.u8();
  const uint32_t rom_at = firmware::kCapsuleHeaderSize;  // the ROM of the built capsule
  bool installed_changed = false;
  std::vector<uint8_t> installed;
  while (in.left() >= 4) {
    const PatchArea& area = kAreas[in.u8() % std::size(kAreas)];
    const uint32_t offset = area.base + in.u16() % area.span;
    size_t n = 0;
    const uint8_t* bytes = in.bytes(std::min<uint32_t>(in.u8(), area.base + area.span - offset), &n);
    if (area.installed) {
      if (!installed_changed) installed = f.installed;
      installed_changed = true;
      std::memcpy(installed.data() + offset, bytes, n);
    } else {
      std::memcpy(capsule + rom_at + offset, bytes, n);
    }
  }
  if (installed_changed) f.flash->replace(installed);
  f.flash->clear_counters();

  uint32_t status = 0;
  if (call & 1) status = FLUP_check_bios_image(capsule, 0, flags);
  if (!(call & 1) || ((call & 2) && status == 0)) status = FLUP_update_bios_firmware(capsule, 0, flags);

  const auto& ops = f.flash->operations();
  if ((status & 0x80000000u) != 0 && status != STATUS_FLASH_WRITE_FAILED && !ops.empty()) {
    std::fprintf(stderr, "status 0x%08X, yet %zu flash operations were made\n", status, ops.size());
    std::abort();
  }
  if (status == 0 && !ops.empty() && FLUP_block_count != 0) {
    std::fprintf(stderr, "an update that wrote the flash left FLUP_block_count at %u\n", FLUP_block_count);
    std::abort();
  }
  // The secure-flash buffers and the mailbox record stay mapped from the first open on.
  const size_t open = f.board->memory().open_mappings().size();
  if (f.lasting_mappings == SIZE_MAX && open != 0) f.lasting_mappings = open;
  fuzzsupport::RequireReleased(*f.board, f.lasting_mappings == SIZE_MAX ? 0 : f.lasting_mappings,
                               "a capsule call");

  // Put back the header, every patchable area and the two areas the library rewrites in
  // place (the record store and FV_US_MAIN, whose signature and "BSA_" data it changes).
  Restore(f.capsule, f.pristine, 0, kHeaderOverlay);
  for (const PatchArea& area : kAreas)
    if (!area.installed) Restore(f.capsule, f.pristine, rom_at + area.base, area.span);
  Restore(f.capsule, f.pristine, rom_at + 0x690000, 0x40000);
  if (installed_changed || !ops.empty()) f.flash->replace(f.installed);
  return 0;
}
