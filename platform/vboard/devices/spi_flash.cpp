// The SPI NOR flash chip: its array, the read-only window at 0xFF000000 and flash.bin.
//   "spi_flash": {"firmware": {...}}   the installed firmware (firmware_image.h); optional
#include "spi_flash.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "../device_registry.h"
#include "../firmware/firmware_image.h"
#include "../firmware/flash_layout.h"
#include "../profile.h"

namespace vboard {

namespace {

constexpr const char* kStateFile = "flash.bin";

uint8_t ParamByte(const nlohmann::json& params, const char* key, uint8_t fallback) {
  if (!params.is_object() || !params.contains(key)) return fallback;
  return static_cast<uint8_t>(ParseUnsigned(params[key]) & 0xFF);
}

}  // namespace

SpiFlash::SpiFlash(Board& board, std::vector<uint8_t> image)
    : board_(board), cells_(std::move(image)) {}

void SpiFlash::attach(Board& board) {
  MemoryRegion& window = board.memory().add_device_region(kName, firmware::kFlashWindowBase, cells_.size(), window_);
  window.on_map = [this](uint64_t, uint64_t) {
    for (const auto& listener : map_listeners_) listener();
  };
}

uint64_t SpiFlash::Window::read(uint64_t offset, uint32_t size) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < size; ++i) v |= uint64_t{flash_.cells_[offset + i]} << (8 * i);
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
  std::copy_n(flash_.cells_.begin() + static_cast<ptrdiff_t>(offset), length, out);
  return true;
}

void SpiFlash::load(const std::filesystem::path& state_dir) {
  std::filesystem::path file = state_dir / kStateFile;
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != cells_.size())
    throw ProfileError(file.string() + ": holds " + std::to_string(bytes.size()) +
                       " bytes, the flash has " + std::to_string(cells_.size()));
  replace(bytes);
}

void SpiFlash::save(const std::filesystem::path& state_dir) {
  WriteFileAtomic(state_dir / kStateFile, std::string(cells_.begin(), cells_.end()));
}

void SpiFlash::replace(const std::vector<uint8_t>& image) {
  if (image.size() != cells_.size()) throw std::invalid_argument("a flash image is 16 MiB");
  cells_ = image;
  board_.memory().refresh_views(firmware::kFlashWindowBase, cells_.size());
}

bool SpiFlash::read(uint32_t offset, uint8_t* out, uint32_t length) const {
  if (offset > cells_.size() || length > cells_.size() - offset) return false;
  std::copy_n(cells_.begin() + offset, length, out);
  return true;
}

void SpiFlash::apply_stuck_bits(uint32_t offset, uint32_t length) {
  for (const FaultRule& rule : board_.faults().rules()) {
    if (rule.op != "flash.stuck_bits" || !rule.address) continue;
    uint64_t at = *rule.address;
    if (at < offset || at - offset >= length) continue;
    uint8_t mask = ParamByte(rule.extra, "mask", 0xFF);
    uint8_t value = ParamByte(rule.extra, "value", 0x00);
    cells_[at] = static_cast<uint8_t>((cells_[at] & ~mask) | (value & mask));
  }
}

bool SpiFlash::erase_sector(uint32_t offset) {
  if (offset >= cells_.size() || board_.halted()) return false;
  uint32_t sector = offset & ~(firmware::kSectorSize - 1);
  if (!board_.faults().should_fail("flash.erase", sector))
    std::fill_n(cells_.begin() + sector, firmware::kSectorSize, 0xFF);
  apply_stuck_bits(sector, firmware::kSectorSize);
  board_.memory().refresh_views(firmware::kFlashWindowBase + sector, firmware::kSectorSize);
  bool ok = !board_.faults().should_fail("flash.erase_status", sector);
  ++counters_.erases;
  counters_.bytes_erased += firmware::kSectorSize;
  counters_.failures += !ok;
  log_.push_back({Operation::kErase, sector, firmware::kSectorSize, ok});
  if (board_.trace().enabled())
    board_.trace().record("firmware", "flash.erase",
                          {{"offset", HexText(sector)}, {"length", HexText(firmware::kSectorSize)}}, ok);
  after_operation();
  return ok;
}

bool SpiFlash::program(uint32_t offset, const uint8_t* data, uint32_t length) {
  if (offset > cells_.size() || length > cells_.size() - offset || board_.halted()) return false;
  for (uint32_t i = 0; i < length; ++i) cells_[offset + i] &= data[i];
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

void SpiFlash::clear_counters() {
  counters_ = {};
  log_.clear();
}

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

void SpiFlash::describe(nlohmann::json& state) const {
  state["size"] = HexText(cells_.size());
  state["window"] = HexText(firmware::kFlashWindowBase);
  state["erases"] = counters_.erases;
  state["programs"] = counters_.programs;
  state["failures"] = counters_.failures;
}

SpiFlash* SpiFlashOf(Board& board) { return board.device_as<SpiFlash>(SpiFlash::kName); }

namespace {

firmware::FirmwareSpec SpecOf(const nlohmann::json& profile) {
  if (!profile.contains("spi_flash") || !profile["spi_flash"].contains("firmware")) return {};
  return firmware::FirmwareSpecFromJson(ProfileNode(profile["spi_flash"]["firmware"], "/spi_flash/firmware"));
}

void CheckSpiFlash(const ProfileNode& section) {
  section.expect_object({"firmware"});
  if (section.has("firmware")) firmware::FirmwareSpecFromJson(section["firmware"]);
}

// Boards are built often (every test, every tool run); most use the same firmware.
std::vector<uint8_t> ImageFor(const nlohmann::json& profile) {
  static std::string cached_key;
  static std::vector<uint8_t> cached_image;
  std::string key = profile.contains("spi_flash") ? profile["spi_flash"].dump() : "";
  if (cached_image.empty() || key != cached_key) {
    try {
      cached_image = firmware::BuildFirmwareImage(SpecOf(profile));
    } catch (const SettingError&) {
      throw;
    } catch (const std::invalid_argument& e) {
      throw SettingError("/spi_flash/firmware", e.what());
    }
    cached_key = key;
  }
  return cached_image;
}

std::unique_ptr<Device> MakeSpiFlash(Board& board) {
  return std::make_unique<SpiFlash>(board, ImageFor(board.profile()));
}

}  // namespace

VBOARD_DEVICE_ENTRY(spi_flash) = {"spi_flash", &MakeSpiFlash, {"spi_flash"}, &CheckSpiFlash,
                                   {"flash.erase", "flash.stuck_bits", "flash.erase_status",
                                    "flash.program_status", "flash.power_loss"}};

}  // namespace vboard
