// Board, library and output of one flashtool run.
#include "session.h"

#include <ostream>

#include "board_link.h"
#include "errors.h"
#include "flup_codes.h"
#include "output_file.h"
#include "progress_bar.h"

namespace flashtool {

Session::Session(GlobalOptions options, Console console) : options_(std::move(options)), console_(console) {
  if (!options_.caller_id.empty()) caller_id_ = ParseNumber(options_.caller_id, "caller id");
  // The trace file is checked before any work is done, like every output.
  if (options_.trace) CheckOutput(*options_.trace, options_.force);
}

Session::~Session() {
  // The board outlives the run (tests run many in one process): it must not call back into
  // a Session that is gone.
  if (board_open_) board::OnPowerLoss(nullptr, nullptr);
}

std::filesystem::path Session::board_dir() const { return options_.board ? *options_.board : board::DefaultDir(); }

void Session::open_board() {
  if (board_open_) return;
  board::Open(board_dir());
  board_open_ = true;
  board::SetTrace(options_.trace.has_value());
  board::OnPowerLoss(&Session::PowerLoss, this);
}

// The board has saved its state; the run may end when this returns.
void Session::PowerLoss(void* context) {
  Session& s = *static_cast<Session*>(context);
  s.power_lost_ = true;
  if (s.options_.trace) {
    try {
      WriteOutput(*s.options_.trace, board::TraceJson(), s.options_.force);
    } catch (const std::exception& e) {
      s.err() << "flashtool: " << e.what() << '\n';
    }
  }
  if (s.json()) {
    Json j;
    j["command"] = s.command_;
    j["stage"] = s.stage_.empty() ? Json(nullptr) : Json(s.stage_);
    j["power_lost"] = true;
    j["error"] = "the board lost power inside the library; its state is saved as the power loss left it";
    if (const ProgressBar* bar = ProgressBar::Active()) {
      j["erased_blocks"] = bar->tally().erases();
      j["programs"] = bar->tally().programs();
      j["bytes_written"] = bar->tally().bytes_programmed();
      j["regions_touched"] = bar->tally().regions();
    }
    s.Emit(j);
  }
  s.out() << std::flush;
  s.err() << std::flush;
}

AgentLibrary& Session::library() {
  if (!library_) {
    open_board();
    library_ = AgentLibrary::Load(options_.library ? *options_.library : DefaultLibraryPath());
    library_->caller_id() = caller_id_;
  }
  return *library_;
}

void Session::Emit(const Json& j) {
  if (emitted_) return;
  emitted_ = true;
  out() << j.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

int Session::Outcome(const std::string& command, uint32_t status, Json fields, const std::string& text,
                     const std::optional<std::string>& message) {
  if (power_lost_) return kExitPowerLoss;  // the power-loss object was the run's report
  AgentLibrary& l = library();
  if (json()) {
    Json j;
    j["command"] = command;
    j["status"] = status;
    j["status_name"] = StatusName(status);
    j["message"] = message ? *message : l.message();
    j["block_count"] = l.block_count();
    j["caller_id"] = Hex32(caller_id_);
    for (auto& [key, value] : fields.items()) j[key] = value;
    Emit(j);
  } else if (status == 0) {
    out() << text;
  } else {
    err() << "flashtool: " << command << " failed: " << Hex32(status) << ' ' << StatusName(status) << ": \""
          << (message ? *message : l.message()) << "\"\n";
  }
  return status == 0 ? kExitOk : kExitFailureStatus;
}

int Session::Done(const std::string& command, Json fields, const std::string& text) {
  if (json()) {
    Json j;
    j["command"] = command;
    j["status"] = 0;
    j["status_name"] = StatusName(0);
    j["message"] = nullptr;  // the library was not called
    j["block_count"] = nullptr;
    for (auto& [key, value] : fields.items()) j[key] = value;
    Emit(j);
  } else {
    out() << text;
  }
  return kExitOk;
}

void Session::EmitError(const std::string& command, const std::string& message, Json fields) {
  Json j;
  j["command"] = command;
  j["error"] = message;
  for (auto& [key, value] : fields.items()) j[key] = value;
  Emit(j);
}

void Session::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!board_open_) return;
  // After a power loss the board saved itself as the loss left it.
  if (library_ && !power_lost_) board::Save();
  if (options_.trace && !power_lost_) WriteOutput(*options_.trace, board::TraceJson(), options_.force);
}

}  // namespace flashtool
