// The board behind the web view: one Session kept for the life of the server (the board
// open, the plug-in loaded once, as a tuning application keeps it), the board's lock taken
// for each request only (HostBoard::Lease: shared for reads, exclusive for writes), and
// every API request run as the boardctl command line it stands for, through the same
// command table and runners as the CLI, so that the server's documents are the CLI's.
//
// The board's time follows the wall clock while the server runs: each request first lets the
// virtual time pass that passed on the wall clock since the last (as `sensors --watch`
// does), and the clock is saved when the server stops. A run beside it that saves the board
// (boardctl, flashtool, a Windows program) is seen by the next request, which re-reads the
// board first.
//
// The page's live document is refreshed by a sampler thread while a page asks for it, so
// that the page is answered at once even while another run holds the board for a long time
// (a flash update): it then shows the last reading and how long the board has kept it
// waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "backend.h"
#include "command.h"
#include "session.h"

namespace boardctl::serve {

class BoardService : public Backend {
 public:
  explicit BoardService(GlobalOptions options);
  ~BoardService() override;

  // Opens the board and loads the plug-in (under the exclusive lock for that moment), takes
  // the flash's first image, and starts the sampler. Throws UsageError as the CLI would.
  void Start();
  // Stops the sampler and saves the board's clock.
  void Stop();

  std::filesystem::path board_dir() const { return session_.board_dir(); }

  CommandAnswer Run(const std::vector<std::string>& words, bool write) override;
  std::string Live() override;
  std::string ItemsView() override;
  std::string FlashSvg() override;
  std::string Metrics() override;

 private:
  using Clock = std::chrono::steady_clock;

  std::unique_ptr<hwax::HostBoard::Lease> TakeLease(bool write);  // with board_mutex_ held
  void FollowWallClock();
  CommandAnswer RunLeased(const std::vector<std::string>& words, bool write);
  CommandAnswer RunUnderLease(const std::vector<std::string>& words, bool write);
  std::string BuildLive();
  void KeepLog(const std::vector<std::string>& lines);
  void SamplerLoop();

  std::ostringstream out_, err_;
  Session session_;
  CLI::App parser_{"A request of the web view: one boardctl command", "boardctl"};
  Selection selection_;

  std::mutex board_mutex_;  // one request on the board at a time
  Clock::time_point followed_{};
  uint64_t carried_us_ = 0;  // wall time not yet passed on to the board (under 1 ms)
  uint64_t saved_ms_ = 0;    // the board's clock as the state directory last had it
  uint64_t shown_ms_ = 0;    // the board's clock as the last request saw it
  uint64_t generation_ = 0;  // moves on whenever the board changed (a write, another run's save)
  std::deque<std::pair<uint64_t, std::string>> log_;  // the plug-in's debug lines, numbered
  uint64_t log_count_ = 0;
  std::vector<uint8_t> flash_seen_;  // the flash as last compared
  std::vector<uint32_t> flash_written_;
  uint64_t flash_generation_ = UINT64_MAX;
  std::string flash_svg_;
  std::string started_text_;

  std::mutex live_mutex_;
  std::condition_variable live_wake_;
  std::string live_;                       // the last live document
  Clock::time_point live_asked_{};         // when a page last asked for it
  Clock::time_point sampling_since_{};     // when the sampler began waiting for the board
  bool sampling_ = false;
  bool stopping_ = false;
  std::thread sampler_;
};

}  // namespace boardctl::serve
