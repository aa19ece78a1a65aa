// Board, library and output of one flashtool run.
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "board_link.h"
#include "command_line.h"
#include "errors.h"
#include "flup_codes.h"
#include "output_file.h"
#include "plan_report.h"
#include "progress_bar.h"

namespace flashtool {

Session::Session(GlobalOptions options, Console console) : options_(std::move(options)), console_(console) {
  // Given as '' it is a mistake, not the default.
  if (options_.caller_id) caller_id_ = ParseNumber(*options_.caller_id, "caller id");
  // The trace file is checked before any work is done, like every output.
  if (options_.trace) CheckOutput(*options_.trace, options_.force);
}

namespace {

// The run whose board may halt (one board, one run at a time).
Session* g_running = nullptr;

}  // namespace

Session::~Session() {
  // The board outlives the run (tests run many in one process): its halt must not call back
  // into a Session that is gone.
  if (g_running == this) {
    board::OnHalt(nullptr);
    g_running = nullptr;
  }
}

std::filesystem::path Session::board_dir() const { return options_.board ? *options_.board : board::DefaultDir(); }

void Session::open_board_to_read() {
  to_read_ = true;
  open_board();
}

void Session::open_board() {
  if (board_open_) return;
  if (options_.board)
    if (const std::optional<std::string> missing = tools_common::MissingBoardParent(*options_.board))
      throw UsageError(*missing);
  board::Open(board_dir(), to_read_);
  board_open_ = true;
  board::SetTrace(options_.trace.has_value());
  g_running = this;
  board::OnHalt(&Session::Halted);
}

namespace {

// What a person needs after a power loss in text mode: what was erased and written, and what
// to do next (JSON carries the same counts).
std::string PowerLossAdvice(const std::string& command, const std::string& stage, bool saved) {
  std::string text = "flashtool: " + command + " stopped by the power loss" + (stage.empty() ? "" : " in its " + stage);
  const ProgressBar* bar = ProgressBar::Active();
  if (!bar) return text + "; the flash was not being written\n";
  const WriteTally& t = bar->tally();
  std::string regions;
  for (const std::string& r : t.regions()) regions += (regions.empty() ? "" : ", ") + r;
  text += ": " + std::to_string(t.erases()) + " blocks of 4 KiB erased, " + std::to_string(t.programs()) +
          " programs, " + Size(t.bytes_programmed()) + " written before it" +
          (regions.empty() ? "" : " (" + regions + ")") + ".\n";
  if (t.erases() + t.programs() == 0) return text + "The flash is as it was.\n";
  return text + "The flash may hold part of the new firmware and part of the old" +
         (saved ? std::string(", saved so in the board's state") : std::string()) +
         ". Run the same update again; 'flashtool verify CAPSULE' then tells whether the firmware is whole "
         "(an image saved with --backup can be put back the same way, as a capsule).\n";
}

}  // namespace

// A power loss (or a reset) halts the board inside the library, its state directory saved
// as it stood: the trace and the run's one object are written here, and the run ends with
// status 3 (1 when the state could not be saved).
void BK_CDECL Session::Halted(int, const char* detail) {
  Session& s = *g_running;
  const std::string save_error = board::HaltSaveError();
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
    j["error"] = std::string(detail) + (save_error.empty() ? "; the board's state is saved as the power loss left it"
                                                           : "; saving the board's state failed: " + save_error);
    if (const ProgressBar* bar = ProgressBar::Active()) {
      j["erased_blocks"] = bar->tally().erases();
      j["programs"] = bar->tally().programs();
      j["bytes_written"] = bar->tally().bytes_programmed();
      j["regions_touched"] = bar->tally().regions();
    }
    s.Emit(j);
  }
  if (!save_error.empty()) s.err() << "virtual board: saving the state at power loss failed: " << save_error << '\n';
  s.err() << "virtual board: " << detail << '\n';
  if (!s.json()) s.err() << PowerLossAdvice(s.command_, s.stage_, save_error.empty());
  s.out() << std::flush;
  s.err() << std::flush;
  std::fflush(nullptr);
  std::_Exit(save_error.empty() ? kExitPowerLoss : kExitFailureStatus);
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
  AgentLibrary& l = library();
  if (const std::optional<std::string> error = SaveBoard()) {
    // The run fails (exit status 2), whatever the library answered: the one object says so.
    fields["board_saved"] = false;
    fields["save_error"] = *error;
    fields["error"] = *error;
  }
  if (json()) {
    Json j;
    j["command"] = command;
    j["status"] = status;
    j["status_name"] = StatusName(status);
    j["message"] = message ? *message : l.message();
    j["block_count"] = l.block_count();
    PutHex(j, "caller_id", caller_id_);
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

std::optional<std::string> Session::SaveBoard() {
  if (!board_open_ || !library_ || saved_) return save_error_;
  saved_ = true;
  try {
    board::Save();
  } catch (const std::exception& e) {
    save_error_ = e.what();
  }
  return save_error_;
}

void Session::Finish() {
  if (finished_) return;
  finished_ = true;
  if (!board_open_) return;
  if (std::optional<std::string> error = SaveBoard()) throw std::runtime_error(*error);
  if (options_.trace) WriteOutput(*options_.trace, board::TraceJson(), options_.force);
}

}  // namespace flashtool
