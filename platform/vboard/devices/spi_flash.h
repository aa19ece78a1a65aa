// The board's 16 MiB SPI NOR flash chip.
//
// NOR rules: an erase sets a whole 4 KiB sector to 0xFF, a program can only clear bits (the
// chip ANDs the data into the array), so a block programmed without its erase reads back
// wrong, as on the real part. The chip is memory-mapped read-only at physical 0xFF000000 to
// 0xFFFFFFFF: the window is a device region over the array itself (no second copy), so a
// read always sees the cells, and a write through it reaches no cell. A mapping of the
// window is a copy-on-write alias of the cells (aliased_bytes.h): no copy is made, the
// mapping shows every later erase and program, and what the caller writes into it stays
// there. Where aliases are not available the mapping is a view whose writes the window
// drops at unmap.
//
// The contents start as the installed firmware the profile's "spi_flash/firmware" describes
// (firmware/firmware_image.h) and are kept in the state directory as flash.bin. The cells
// are made only when something first touches the window or the chip: a run that never does
// (an item that reads a sensor) never reads flash.bin, and a board opened from a state
// directory with a flash.bin never builds the firmware image. A save writes flash.bin only
// when an operation or a replace changed the cells, and then only the 4 KiB sectors that
// changed, as a patch inside the board's state transaction (state_transaction.h). The BIOS's
// flash services (flash_service, secure_flash) erase and program through this class; it
// counts erases, programs and bytes and logs every operation.
//
// Fault rules (faults.h), addresses are flash offsets:
//   {"op": "flash.erase", "address": "0x6D0000"}          the sector keeps its contents
//   {"op": "flash.stuck_bits", "address": "0x6D0010", "params": {"mask": "0x01", "value": 0}}
//        the masked bits of that byte stay at `value` whatever is erased or programmed
//   {"op": "flash.erase_status", "address": ...}, {"op": "flash.program_status", ...}
//        the operation is carried out but the chip reports failure
//   {"op": "flash.power_loss", "nth": 40}
//        the board loses power right after the 40th erase or program: the board halts
//        (Board::halt), its state directory saved as it stands; the chip carries out nothing
//        after that, and the host decides what to do (the flash tool ends with status 3)
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../aliased_bytes.h"
#include "../board.h"

namespace vboard {

class SpiFlashBus;

class SpiFlash : public Device {
 public:
  static constexpr const char* kName = "spi_flash";

  struct Counters {
    uint64_t erases = 0;            // sectors
    uint64_t programs = 0;          // program operations
    uint64_t bytes_erased = 0;
    uint64_t bytes_programmed = 0;
    uint64_t failures = 0;          // operations whose status reported failure
  };
  struct Operation {
    enum Kind : uint8_t { kErase, kProgram } kind;
    uint32_t offset;
    uint32_t length;
    bool ok;  // the status the chip reported
  };

  // `image` makes the installed firmware when no saved flash.bin replaces it (the bytes it
  // refers to are read at once, not kept).
  SpiFlash(Board& board, std::function<const std::vector<uint8_t>&()> image, uint32_t jedec_id = 0xEF4018);
  ~SpiFlash() override;

  void attach(Board& board) override;
  void load(const std::filesystem::path& state_dir) override;
  void save(const std::filesystem::path& state_dir) override;

  // A copy of the cells (tests, tools); data() is the cells themselves.
  std::vector<uint8_t> contents() const { return {data(), data() + firmware_size_}; }
  const uint8_t* data() const { return cells().data(); }
  // The whole array as a copy-on-write alias (aliased_bytes.h): it shows every later erase
  // and program, costs no copy, and its pages are the cells' own. Null where aliases are
  // not available.
  AliasedBytes::Alias view() const { return cells().alias(0, firmware_size_); }
  uint32_t size() const { return firmware_size_; }

  // Chip operations. Each erase of a sector and each program is one flash operation (for
  // the counters, the log and power loss). False when the chip reports failure; an
  // operation outside the chip, or on a halted board, does nothing and reports failure.
  bool erase_sector(uint32_t offset);  // the sector containing `offset`
  bool program(uint32_t offset, const uint8_t* data, uint32_t length);
  bool read(uint32_t offset, uint8_t* out, uint32_t length) const;

  // Board-side replacement of the whole array (tests, tools): no counting, no faults.
  void replace(const std::vector<uint8_t>& image);

  // Called whenever someone maps the window (the update library does so at the start of
  // every call, to read the ROM-id).
  void on_window_map(std::function<void()> listener) { map_listeners_.push_back(std::move(listener)); }

  void describe(nlohmann::json& state) const override;

  // The chip's SPI pins, as an external programmer reaches them (spi_flash_bus.h); made on
  // first use, with its status registers and busy time fresh.
  SpiFlashBus& bus();

  const Counters& counters() const { return counters_; }
  const std::vector<Operation>& operations() const { return log_; }
  void clear_counters();

 private:
  // The read-only window at 0xFF000000 over the cells.
  class Window : public MemoryHandler {
   public:
    explicit Window(SpiFlash& flash) : flash_(flash) {}
    uint64_t read(uint64_t offset, uint32_t size) override;
    void write(uint64_t offset, uint64_t value, uint32_t size) override;
    bool read_block(uint64_t offset, uint8_t* out, uint64_t length) override;
    AliasedBytes::Alias alias(uint64_t offset, uint64_t length) override;

   private:
    SpiFlash& flash_;
  };

  // The array, made on first use from flash.bin (when load() found one) or the firmware image.
  AliasedBytes& cells() const;
  void fill_cells() const;
  void mark(uint32_t offset, uint32_t length);  // sectors that differ from flash.bin
  void apply_stuck_bits(uint32_t offset, uint32_t length);
  void after_operation();

  Board& board_;
  std::function<const std::vector<uint8_t>&()> image_;
  uint32_t firmware_size_;
  mutable std::unique_ptr<AliasedBytes> cells_;
  mutable bool ready_ = false;
  std::filesystem::path saved_file_;  // the flash.bin the cells were (or will be) read from
  bool changed_ = true;  // differs from the saved flash.bin (true until one is loaded)
  // With a saved_file_: the sectors written since, which a save patches into it.
  std::vector<bool> dirty_;
  uint32_t dirty_count_ = 0;
  Window window_{*this};
  Counters counters_;
  std::vector<Operation> log_;
  std::vector<std::function<void()>> map_listeners_;
  uint32_t jedec_id_;
  std::unique_ptr<SpiFlashBus> bus_;
};


}  // namespace vboard
