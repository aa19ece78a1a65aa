// boardctl board advance DURATION: let virtual time pass on the board ("500ms", "1.5s", "2m",
// "1h"; a bare number is seconds, duration.h).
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
#include "duration.h"
#include "errors.h"
#include "item_text.h"
#include "session.h"

namespace boardctl {

namespace {

constexpr uint64_t kMaxAdvanceMs = 0xFFFFFFFFull;  // about 49 days, the clock's sleep unit

struct AdvanceOptions {
  std::string duration;
};

int RunAdvance(Session& s, const AdvanceOptions& o) {
  const tools_common::DurationResult duration = tools_common::ParseDuration(o.duration, kMaxAdvanceMs);
  if (!duration.ms) throw UsageError("DURATION " + duration.why);
  const std::optional<uint64_t> ms = duration.ms;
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
  CLI::App* sub = parent.add_subcommand("advance", "Let virtual time pass on the board (500ms, 1.5s, 2m, 1h)");
  sub->add_option("DURATION", o->duration, "How long: a number with ms, s, m or h (seconds when none)")->required()->type_name("");
  Choose(sub, selection, [o](Session& s) { return RunAdvance(s, *o); });
}

}  // namespace boardctl
