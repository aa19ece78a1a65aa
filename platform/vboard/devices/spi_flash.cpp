// The SPI NOR flash chip: its array, the read-only window at 0xFF000000 and flash.bin.
//   "spi_flash": {"firmware": {...}}   the installed firmware (firmware_image.h); optional
#include "spi_flash.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "../device_registry.h"
#include "../file_io.h"
#include "../profile.h"
#include "firmware/firmware_image.h"
#include "firmware/flash_layout.h"
#include "firmware_profile.h"
#include "../state_transaction.h"
#include "spi_flash_bus.h"

namespace vboard {

namespace {

// Load and save both build their paths from this name. The comparison in save that decides on
// patching relies on the two agreeing.
constexpr const char* kFlashStateFile = "flash.bin";

// Gives `fallback` when `params` is not an object or lacks the key. A larger number keeps its low
// 8 bits: 0x1A5 becomes 0xA5.
uint8_t ParamByte(const nlohmann::json& params, const char* key, uint8_t fallback) {
  if (!params.is_object() || !params.contains(key)) return fallback;
  return static_cast<uint8_t>(ParseUnsigned(params[key]) & 0xFF);
}

}  // namespace

// Only stores the image provider. The firmware is built when fill_cells() first calls it, so a
// board that reads flash.bin need not build one.
SpiFlash::SpiFlash(Board& board, std::function<const std::vector<uint8_t>&()> image, uint32_t jedec_id)
    : board_(board), image_(std::move(image)), firmware_size_(firmware::kFlashSize), jedec_id_(jedec_id) {}

SpiFlash::~SpiFlash() = default;

SpiFlashBus& SpiFlash::bus() {
  if (!bus_) bus_ = std::make_unique<SpiFlashBus>(board_, *this, jedec_id_);
  return *bus_;
}

// Every access to the array goes through here, because the cells are filled on first use, even
// from const readers such as read().
AliasedBytes& SpiFlash::cells() const {
  if (!ready_) fill_cells();
  return *cells_;
}

// The cells are written past their own mapping (AliasedBytes::store): a run that reads the
// flash only through window mappings then holds one copy of the pages it read, not two.
void SpiFlash::fill_cells() const {
  // A refill after load() reuses the same object, so references handed out by cells() earlier stay
  // valid.
  if (!cells_) cells_ = std::make_unique<AliasedBytes>(firmware_size_);
  ready_ = true;
  // An empty saved_file_ means no flash.bin backs the cells, so they come from the installed
  // firmware image. An image longer than the chip is cut at firmware_size_.
  if (saved_file_.empty()) {
    const std::vector<uint8_t>& image = image_();
    cells_->store(0, image.data(), std::min<size_t>(image.size(), firmware_size_));
    return;
  }
  std::FILE* in = std::fopen(saved_file_.string().c_str(), "rb");
  const bool failed = !in || !cells_->store_file(in);
  if (in) std::fclose(in);
  if (failed) {
    // Cleared again so that the next access retries the file instead of serving partly read cells.
    ready_ = false;
    throw ProfileError(saved_file_.string() + ": cannot read");
  }
}

// Records a change for save(). Sector flags are kept only while a saved file backs the cells,
// since only then can a save patch. A zero length returns early because `offset + length - 1`
// would wrap at offset 0. Two bytes straddling a sector boundary flag both sectors.
void SpiFlash::mark(uint32_t offset, uint32_t length) {
  changed_ = true;
  if (saved_file_.empty() || length == 0) return;
  for (uint32_t s = offset / firmware::kSectorSize; s <= (offset + length - 1) / firmware::kSectorSize; ++s)
    if (!dirty_[s]) {
      // Set and counted together, so dirty_count_ stays the number of flagged sectors however
      // often one is written.
      dirty_[s] = true;
      ++dirty_count_;
    }
}

void SpiFlash::attach(Board& board) {
  MemoryRegion& window = board.memory().add_device_region(kName, firmware::kFlashWindowBase, firmware_size_, window_);
  // Runs each listener whenever the window is mapped, which lets other devices notice the start of
  // a new access to the flash.
  window.on_map = [this](uint64_t, uint64_t) {
    for (const auto& listener : map_listeners_) listener();
  };
  // A board opened from a state directory reads flash.bin instead (load()).
  if (!board.loads_state()) cells();
}

// Assembles the bytes little-endian: cells 0x11 0x22 read with size 2 give 0x2211.
uint64_t SpiFlash::Window::read(uint64_t offset, uint32_t size) {
  uint64_t v = 0;
  const uint8_t* cells = flash_.cells().data();
  for (uint32_t i = 0; i < size; ++i) v |= uint64_t{cells[offset + i]} << (8 * i);
  return v;
}

// The window is read-only: the write reaches no cell, and the trace says so.
void SpiFlash::Window::write(uint64_t offset, uint64_t value, uint32_t size) {
  Trace& trace = flash_.board_.trace();
  if (trace.enabled())
    trace.record("spi_flash", "window write ignored",
                 {{"offset", HexText(offset)}, {"size", size}, {"value", HexText(value)}});
}

bool SpiFlash::Window::read_block(uint64_t offset, uint8_t* out, uint64_t length) {
  std::copy_n(flash_.cells().data() + offset, length, out);
  return true;
}

AliasedBytes::Alias SpiFlash::Window::alias(uint64_t offset, uint64_t length) {
  return flash_.cells().alias(offset, length);
}

// Checks flash.bin and remembers its path, but leaves the contents to fill_cells() unless the
// cells are already in use.
void SpiFlash::load(const std::filesystem::path& state_dir) {
  std::filesystem::path file = state_dir / kFlashStateFile;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (!std::filesystem::exists(status)) return;  // never saved: the installed firmware
  // Tested before anything opens the file: opening a FIFO for reading could block until a writer
  // appears.
  if (!std::filesystem::is_regular_file(status))
    throw ProfileError(file.string() + ": not a regular file" +
                       (std::filesystem::is_directory(status) ? " (a directory)"
                        : std::filesystem::is_fifo(status)    ? " (a FIFO)"
                                                              : "") +
                       "; a board keeps its state in plain files");
  uint64_t on_disk = std::filesystem::file_size(file, ec);
  if (ec) throw ProfileError(file.string() + ": cannot read");
  if (on_disk != firmware_size_)
    throw ProfileError(file.string() + ": holds " + std::to_string(on_disk) + " bytes, the flash has " +
                       std::to_string(firmware_size_));
  saved_file_ = file;
  changed_ = false;
  // The cells will equal the file, so every sector starts clean.
  dirty_.assign(firmware_size_ / firmware::kSectorSize, false);
  dirty_count_ = 0;
  // Read when first touched; a board that already shows its cells reads them again now.
  if (ready_) {
    fill_cells();
    board_.memory().refresh_views(firmware::kFlashWindowBase, firmware_size_);
  }
}

// An unchanged flash returns before cells() is called, so saving does not force a read of a file
// nobody touched.
void SpiFlash::save(const std::filesystem::path& state_dir) {
  if (!changed_) return;
  const uint8_t* c = cells().data();
  const std::filesystem::path file = state_dir / kFlashStateFile;
  // Patching needs an active transaction, this save going to its staging directory, cells that
  // came from the file being replaced, and fewer than half the sectors dirty. Of 100 sectors, 49
  // dirty ones are patched, while 50 cause a whole write.
  StateTransaction* transaction = StateTransaction::Active();
  // Patch the flash.bin the cells came from when that is the one this save replaces and
  // most of it stays; otherwise write it whole.
  if (transaction && !saved_file_.empty() && state_dir == transaction->staging() &&
      saved_file_ == transaction->dir() / kFlashStateFile && dirty_count_ < dirty_.size() / 2) {
    // Neighbouring dirty sectors merge into one range: sectors 3, 4 and 7 give two ranges, 3 to 4
    // and 7. The ranges point into the cells and hold no copy.
    std::vector<StateTransaction::Range> ranges;
    for (uint32_t s = 0; s < dirty_.size(); ++s) {
      if (!dirty_[s]) continue;
      const uint64_t at = uint64_t(s) * firmware::kSectorSize;
      if (!ranges.empty() && ranges.back().offset + ranges.back().size == at)
        ranges.back().size += firmware::kSectorSize;
      else
        ranges.push_back({at, c + at, firmware::kSectorSize});
    }
    transaction->patch(kFlashStateFile, ranges);
  } else {
    WriteFileAtomic(file, c, firmware_size_);
  }
  changed_ = false;
  if (!transaction || state_dir != transaction->staging()) return;
  // Once committed, flash.bin in the state directory is these cells.
  const std::filesystem::path saved = transaction->dir() / kFlashStateFile;
  // Deferred to the commit because until then the old flash.bin is still the file the dirty flags
  // are measured against. If the commit never comes, path and flags still describe that old file.
  transaction->on_commit([this, saved] {
    saved_file_ = saved;
    dirty_.assign(firmware_size_ / firmware::kSectorSize, false);
    dirty_count_ = 0;
  });
}

// Overwrites the array directly, without the erase and program rules: bits may go from 0 to 1, and
// no fault, counter or log entry is involved.
void SpiFlash::replace(const std::vector<uint8_t>& image) {
  if (image.size() != firmware_size_) throw std::invalid_argument("a flash image is 16 MiB");
  AliasedBytes& c = cells();
  std::copy(image.begin(), image.end(), c.data());
  mark(0, firmware_size_);
  board_.memory().refresh_views(firmware::kFlashWindowBase, firmware_size_);
}

bool SpiFlash::read(uint32_t offset, uint8_t* out, uint32_t length) const {
  // Compares against the space left, since `offset + length` can wrap: offset 1 with length
  // 0xFFFFFFFF sums to 0. Length 0 at the very end is accepted.
  if (offset > firmware_size_ || length > firmware_size_ - offset) return false;
  std::copy_n(cells().data() + offset, length, out);
  return true;
}

// Forces the cells named by "flash.stuck_bits" rules inside the range to their stuck value. Rules
// without an address are skipped. Callers run it after changing cells, so the stuck bits win.
void SpiFlash::apply_stuck_bits(uint32_t offset, uint32_t length) {
  for (const FaultRule& rule : board_.faults().rules()) {
    if (rule.op != "flash.stuck_bits" || !rule.address) continue;
    uint64_t at = *rule.address;
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (at < offset || at - offset >= length) continue;
    // Only bits in `mask` are stuck: mask 0x0F with value 0x05 turns 0xFF into 0xF5. With neither
    // given, the whole byte sticks at 0.
    uint8_t mask = ParamByte(rule.extra, "mask", 0xFF);
    uint8_t value = ParamByte(rule.extra, "value", 0x00);
    uint8_t* cell = cells().data() + at;
    *cell = static_cast<uint8_t>((*cell & ~mask) | (value & mask));
  }
}

// Erases the whole sector containing `offset`, which need not be aligned. A refused call, out of
// range or on a halted board, is neither counted nor logged.
bool SpiFlash::erase_sector(uint32_t offset) {
  if (offset >= firmware_size_ || board_.halted()) return false;
  uint32_t sector = offset & ~(firmware::kSectorSize - 1);
  mark(sector, firmware::kSectorSize);
  // This fault leaves the old contents yet does not affect the result, so the caller sees success
  // and finds out only by reading back.
  if (!board_.faults().should_fail("flash.erase", sector))
    std::fill_n(cells().data() + sector, firmware::kSectorSize, 0xFF);
  apply_stuck_bits(sector, firmware::kSectorSize);
  board_.memory().refresh_views(firmware::kFlashWindowBase + sector, firmware::kSectorSize);
  // The opposite case: the sector has been processed as usual, but the operation reports failure.
  bool ok = !board_.faults().should_fail("flash.erase_status", sector);
  ++counters_.erases;
  counters_.bytes_erased += firmware::kSectorSize;
  counters_.failures += !ok;
  log_.push_back({Operation::kErase, sector, firmware::kSectorSize, ok});
  if (board_.trace().enabled())
    board_.trace().record("firmware", "flash.erase",
                          {{"offset", HexText(sector)}, {"length", HexText(firmware::kSectorSize)}}, ok);
  // Comes last because it reads the counters and log entry just added, and may halt the board.
  after_operation();
  return ok;
}

// Programs any range within the chip; it need not be sector-aligned, and a refused call changes
// nothing.
bool SpiFlash::program(uint32_t offset, const uint8_t* data, uint32_t length) {
  if (offset > firmware_size_ || length > firmware_size_ - offset || board_.halted()) return false;
  mark(offset, length);
  uint8_t* cells = this->cells().data() + offset;
  // Programming can only clear bits: 0xF0 programmed with 0x3C becomes 0x30. Getting a 1 back
  // takes an erase.
  for (uint32_t i = 0; i < length; ++i) cells[i] &= data[i];
  apply_stuck_bits(offset, length);
  board_.memory().refresh_views(firmware::kFlashWindowBase + offset, length);
  bool ok = !board_.faults().should_fail("flash.program_status", offset);
  ++counters_.programs;
  counters_.bytes_programmed += length;
  counters_.failures += !ok;
  log_.push_back({Operation::kProgram, offset, length, ok});
  if (board_.trace().enabled())
    board_.trace().record("firmware", "flash.program",
                          {{"offset", HexText(offset)}, {"length", HexText(length)}}, ok);
  after_operation();
  return ok;
}

// Also restarts the operation number that after_operation() reports on a power loss.
void SpiFlash::clear_counters() {
  counters_ = {};
  log_.clear();
}

// Needs a non-empty log, so it is called only after an entry is pushed. Failed operations count
// too: two erases and one program make n 3.
void SpiFlash::after_operation() {
  uint64_t n = counters_.erases + counters_.programs;
  const Operation& last = log_.back();
  if (!board_.faults().should_fail("flash.power_loss", last.offset)) return;
  if (board_.trace().enabled())
    board_.trace().record("firmware", "power_loss", {{"operation", n}, {"offset", HexText(last.offset)}});
  char detail[96];
  std::snprintf(detail, sizeof detail, "power lost after flash operation %llu (%s at 0x%06X)",
                static_cast<unsigned long long>(n), last.kind == Operation::kErase ? "erase" : "program",
                last.offset);
  board_.halt(BoardHalt::kPowerLoss, detail);
}

// Reads no cells, so describing a board does not trigger the deferred fill.
void SpiFlash::describe(nlohmann::json& state) const {
  state["size"] = HexText(firmware_size_);
  state["window"] = HexText(firmware::kFlashWindowBase);
  state["erases"] = counters_.erases;
  state["programs"] = counters_.programs;
  state["failures"] = counters_.failures;
}


namespace {

firmware::FirmwareSpec SpecOf(const nlohmann::json& profile) {
  if (!profile.contains("spi_flash") || !profile["spi_flash"].contains("firmware")) return {};
  return FirmwareSpecFromJson(ProfileNode(profile["spi_flash"]["firmware"], "/spi_flash/firmware"));
}

// The parsed values are discarded; the calls are made for the errors they raise. The JEDEC id is
// limited to 24 bits.
void CheckSpiFlash(const ProfileNode& section) {
  section.expect_object({"firmware", "jedec_id"});
  if (section.has("firmware")) FirmwareSpecFromJson(section["firmware"]);
  section.unsigned_or("jedec_id", SpiFlashBus::kDefaultJedecId, 0xFFFFFF);
}

// In-memory boards are built often (every test); most use the same firmware. The image is
// handed out by reference, valid until the next call for another firmware.
const std::vector<uint8_t>& ImageFor(const firmware::FirmwareSpec& spec, const std::string& key) {
  // One entry, shared by all boards in the process. A hit is decided by `key` alone, so callers
  // must pass a key that changes whenever the spec does.
  static std::string cached_key;
  static std::vector<uint8_t> cached_image;
  if (cached_image.empty() || key != cached_key) {
    try {
      cached_image = firmware::BuildFirmwareImage(spec);
    } catch (const SettingError&) {
      throw;
    } catch (const std::invalid_argument& e) {
      throw SettingError("/spi_flash/firmware", e.what());
    }
    // Set only after a successful build, so a failed one leaves the earlier image and its key
    // paired.
    cached_key = key;
  }
  return cached_image;
}

std::unique_ptr<Device> MakeSpiFlash(Board& board) {
  // The section was checked; the image is built only when no saved flash.bin replaces it.
  const nlohmann::json& profile = board.profile();
  firmware::FirmwareSpec spec = SpecOf(profile);
  // The key is the text of the whole section, so a different jedec_id also rebuilds the image.
  std::string key = profile.contains("spi_flash") ? profile["spi_flash"].dump() : "";
  const auto jedec_id = uint32_t(board.number("/spi_flash/jedec_id", SpiFlashBus::kDefaultJedecId));
  // Captures copies, because the device calls this after the function has returned.
  return std::make_unique<SpiFlash>(board, [spec, key]() -> const std::vector<uint8_t>& { return ImageFor(spec, key); },
                                    jedec_id);
}

}  // namespace

// The fault names must match the strings the erase, program and power-loss code tests for.
VBOARD_DEVICE_ENTRY(spi_flash) = {"spi_flash", &MakeSpiFlash, {"spi_flash"}, &CheckSpiFlash,
                                   {"flash.erase", "flash.stuck_bits", "flash.erase_status",
                                    "flash.program_status", "flash.power_loss"}};

}  // namespace vboard
