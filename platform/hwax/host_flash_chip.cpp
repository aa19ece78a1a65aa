// FlashChipSession (host_flash_chip.h): the board opened alone, the programmer's mark, the
// chip's SPI pins.
#include "platform/hwax/host_flash_chip.h"

#include "platform/hwax/host_board.h"
#include "platform/vboard/board.h"
#include "platform/vboard/current_board.h"
#include "platform/vboard/devices/spi_flash.h"
#include "platform/vboard/devices/spi_flash_bus.h"
#include "platform/vboard/programmer_hold.h"
#include "platform/vboard/state_dir.h"

namespace hwax {

struct FlashChipSession::State {
  vboard::Board* board = nullptr;
  vboard::SpiFlash* flash = nullptr;
  std::unique_ptr<vboard::ProgrammerHold> hold;
};

std::unique_ptr<FlashChipSession> FlashChipSession::Open(const std::filesystem::path& dir) {
  auto state = std::make_unique<State>();
  try {
    state->board = &vboard::OpenDirectory(dir, vboard::Access::kWrite);
    state->hold = vboard::ProgrammerHold::Take(dir);
  } catch (const vboard::BoardLockError& e) {
    vboard::Close();
    throw BoardLockError(e.what());
  } catch (const vboard::ProfileError& e) {
    vboard::Close();
    throw BoardProfileError(e.what());
  }
  state->flash = state->board->find<vboard::SpiFlash>();
  if (!state->flash) {
    vboard::Close();
    throw BoardProfileError(dir.string() + ": the board has no flash chip");
  }
  // A power loss halts the board (which saves itself as it stands); the session goes on
  // answering from a chip without power.
  state->board->set_halt_handler([](const vboard::BoardHalt&) {});
  return std::unique_ptr<FlashChipSession>(new FlashChipSession(std::move(state)));
}

FlashChipSession::FlashChipSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

FlashChipSession::~FlashChipSession() {
  // The mark goes before the board's lock, so that no run finds the board free but marked.
  state_->hold.reset();
  vboard::Close();
}

void FlashChipSession::transfer(const uint8_t* out, size_t out_length, uint8_t* in, size_t in_length) {
  state_->flash->bus().transfer(out, out_length, in, in_length);
}

void FlashChipSession::pass(uint64_t ns) { state_->flash->bus().pass(ns); }

FlashChipSummary FlashChipSession::summary() const {
  const vboard::SpiFlash::Counters& c = state_->flash->counters();
  return {c.erases, c.programs, c.bytes_programmed, c.failures, state_->flash->bus().chip_time_ns()};
}

std::string FlashChipSession::halt_detail() const {
  const auto& halted = state_->board->halted();
  return halted ? halted->detail : std::string();
}

void FlashChipSession::save() {
  try {
    state_->board->save();
  } catch (const std::exception& e) {
    throw BoardSaveError(e.what());
  }
}

}  // namespace hwax
