// boardctl board advance DURATION: let virtual time pass on the board ("500ms", "10s", "2m").
//
// The board's clock position is saved with its state, so time moves only while boardctl
// runs; this moves it on a saved board, as if the board had been left running. What counts
// down on the clock acts as it passes: a watchdog started in an earlier run that runs out
// meanwhile restarts the board, which is reported here and shown by `board show`.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "command.h"
#include "errors.h"
#include "item_text.h"
#include "session.h"

namespace boardctl {

namespace {

constexpr uint64_t kMaxAdvanceMs = 0xFFFFFFFFull;  // about 49 days, the clock's sleep unit

struct AdvanceOptions {
  std::string duration;
};

}  // namespace

// "500ms", "10s", "2m" in milliseconds; nullopt for anything else.
std::optional<uint64_t> ParseDuration(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 12) return std::nullopt;
  const uint64_t n = std::stoull(text.substr(0, digits));
  const std::string unit = text.substr(digits);
  if (unit == "ms") return n;
  if (unit == "s") return n * 1000;
  if (unit == "m") return n * 60000;
  return std::nullopt;
}

namespace {

int RunAdvance(Session& s, const AdvanceOptions& o) {
  const std::optional<uint64_t> ms = ParseDuration(o.duration);
  if (!ms) throw UsageError("DURATION \"" + o.duration + "\" is not a duration; write it as 500ms, 10s or 2m");
  if (*ms > kMaxAdvanceMs) throw UsageError("DURATION \"" + o.duration + "\" is too long; advance at most 49 days at once");
  hwax::HostBoard& board = s.board();
  const std::optional<hwax::WatchdogState> before = board.watchdog();
  const size_t resets_before = before ? before->reset_times.size() : 0;
  const uint64_t from = board.now_ms();
  board.advance(uint32_t(*ms));
  const uint64_t to = board.now_ms();

  std::vector<uint64_t> resets;
  if (const std::optional<hwax::WatchdogState> after = board.watchdog())
    resets.assign(after->reset_times.begin() + std::ptrdiff_t(resets_before), after->reset_times.end());
  if (s.json()) {
    Json j;
    j["board"] = s.board_dir().string();
    j["from_ms"] = from;
    j["to_ms"] = to;
    j["watchdog_resets"] = resets;
    s.Emit(j);
  } else {
    s.out() << "board " << s.board_dir().string() << ": virtual time " << from << " ms -> " << to << " ms\n";
    for (uint64_t at : resets) s.out() << "  the watchdog ran out at " << at << " ms and restarted the board\n";
  }
  return kExitOk;
}

}  // namespace

void AddBoardAdvanceCommand(CLI::App& parent, Selection& selection) {
  auto o = std::make_shared<AdvanceOptions>();
  CLI::App* sub = parent.add_subcommand("advance", "Let virtual time pass on the board (500ms, 10s, 2m)");
  sub->add_option("DURATION", o->duration, "How long: a number with ms, s or m")->required()->type_name("");
  Choose(sub, selection, [o](Session& s) { return RunAdvance(s, *o); });
}

}  // namespace boardctl
